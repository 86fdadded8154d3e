/*
 * Hosts the till for the signed-in shop and, while the shell reports the tab as active, publishes
 * a freshly built row of title-bar actions (sync sign, refresh button, actions menu) through the
 * shell's callback. The constructor builds the till once through the till factory, which hands
 * back the till's reset function, and registers the wrapper with the shell after the first
 * event-loop turn. Busy state from a refresh or a forced sync is kept in two flags and shown by
 * rebuilding the whole row, so each change goes through setBusy() and _updateHeaderActions(). Menu
 * entries are routed by their value string to the cancel, drawer, sync and settings handlers; the
 * asynchronous ones are coroutines that check the wrapper still exists after each wait.
 */
#include "features/main/pos_wrapper.h"

#include "core/providers/auth_provider.h"
#include "core/services/sync_service.h"
#include "core/theme/app_colors.h"
#include "core/theme/app_text_styles.h"
#include "core/theme/material_icon.h"
#include "core/theme/responsive_utils.h"
#include "core/utils/localization.h"
#include "shared/widgets/adaptive_sheet.h"
#include "shared/widgets/custom_button.h"
#include "shared/widgets/dialog_card.h"
#include "shared/widgets/toggle_switch.h"
#include "shared/widgets/top_notification.h"
#include "shared/widgets/widget_theme.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

namespace mirevo {

namespace {

using wt::iconLabel;

// A round title-bar button with a Material icon; shows a small spinner while busy.
class HeaderIconButton : public QToolButton
{
public:
    HeaderIconButton(const QString &icon, const QString &tooltip, QWidget *parent)
        : QToolButton(parent)
        , m_icon(icon)
    {
        setToolTip(tooltip);
        setCursor(Qt::PointingHandCursor);
        setAutoRaise(true);
        setFixedSize(40, 40);
        // Each 80 ms tick turns the arc by 30 degrees, so one full turn takes 12 ticks, 960 ms;
        // the modulo keeps m_angle between 0 and 330.
        m_spin.setInterval(80);
        connect(&m_spin, &QTimer::timeout, this, [this] {
            m_angle = (m_angle + 30) % 360;
            update();
        });
    }
    // Keeps the busy flag as the dynamic property "busy" that paintEvent() reads, and disables the
    // button while busy so its clicked signal cannot start a second refresh during the spin.
    void setBusy(bool busy)
    {
        setProperty("busy", busy);
        setEnabled(!busy);
        if (busy)
            m_spin.start();
        else
            m_spin.stop();
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The hover disc is drawn only when the button is enabled, so a busy button never shows
        // it.
        if (underMouse() && isEnabled()) {
            p.setPen(Qt::NoPen);
            p.setBrush(AppColors::lightPrimary());
            p.drawEllipse(rect().adjusted(2, 2, -2, -2));
        }
        // While busy the spinner replaces the icon, and the early return also skips the focus
        // ring.
        if (property("busy").toBool()) {
            QPen pen(AppColors::primary(), 2.2);
            pen.setCapStyle(Qt::RoundCap);
            p.setPen(pen);
            const QRectF r(width() / 2.0 - 9, height() / 2.0 - 9, 18, 18);
            // Qt arc angles are in sixteenths of a degree and positive values run
            // counter-clockwise, so a start of -m_angle moves the 270-degree arc clockwise as
            // m_angle grows.
            p.drawArc(r, -m_angle * 16, 270 * 16);
            return;
        }
        // The 24 px icon is centred in the 40 px button, leaving 8 px on each side.
        MaterialIcon::paint(&p, QRectF(width() / 2.0 - 12, height() / 2.0 - 12, 24, 24), m_icon, AppColors::ink());
        if (wt::showsFocusRing(this))
            wt::drawFocusRing(p, QRectF(rect()), width() / 2.0);
    }
    void keyPressEvent(QKeyEvent *event) override
    {
        // When wt::clickOnReturn() reports the key as handled, the default QToolButton handling is
        // skipped; otherwise the event goes on to it.
        if (!wt::clickOnReturn(this, event))
            QToolButton::keyPressEvent(event);
    }
    void focusInEvent(QFocusEvent *event) override
    {
        wt::noteFocusIn(this, event);
        QToolButton::focusInEvent(event);
    }

private:
    QString m_icon;
    // Owned by the button, so the timer stops and is destroyed together with it.
    QTimer m_spin;
    int m_angle = 0;
};

// One row of the actions menu: the value routed by _handlePOSAction(), a Material icon name and a
// translation key for the label.
struct MenuEntry
{
    const char *value;
    const char *icon;
    const char *labelKey;
};

// Array order is menu order; the entry with all three strings empty becomes a separator in
// buildMenu() and an empty string in menuValues().
const MenuEntry kEntries[] = {
    {"cancel_transaction", "cancel", "pos.cancelTransaction"},
    {"open_cash_drawer", "inbox", "pos.openCashDrawer"},
    {"", "", ""},
    {"force_sync", "sync", "pos.forceSync"},
    {"sync_settings", "sync_alt", "pos.syncSettings"},
};

// Room for the whole label and the button's padding; its own size hint cuts longer labels.
void fitLabel(QWidget *button)
{
    // The cast requires every widget passed here to be a QAbstractButton; fitLabel() is only
    // called from dialogCard().
    const QString text = static_cast<QAbstractButton *>(button)->text();
    // Width is the label's advance in the strong label font plus 80 px, so a label 120 px wide
    // gets a minimum width of 200 px.
    button->setMinimumWidth(QFontMetrics(AppTextStyles::labelStrong().font()).horizontalAdvance(text) + 80);
}

// A dialog card: title, content and a right-aligned row of buttons.
DialogCard *dialogCard(const QString &title, QWidget *body, const QList<QWidget *> &buttons)
{
    auto *card = new DialogCard(title);
    // 440 px keeps the dialog from shrinking to its buttons; each button is then widened to its
    // label before it is added.
    card->setMinimumWidth(440);
    card->addContent(body);
    for (QWidget *b : buttons) {
        fitLabel(b);
        card->addAction(b);
    }
    return card;
}

} // namespace

POSWrapper::POSWrapper(AuthProvider &auth, HeaderActionsFn onHeaderActions, RegisterFn onRegister, Options options,
                       QWidget *parent)
    : QWidget(parent)
    , m_auth(auth)
    , m_onHeaderActions(std::move(onHeaderActions))
    , m_onRegister(std::move(onRegister))
    , m_options(std::move(options))
{
    setObjectName(QStringLiteral("posWrapper"));
    // The shop does not change while the shell is shown (it is chosen outside it), so the
    // till is built once; later notifications of the session leave its open sale alone.
    const auto shop = m_auth.currentShopId();
    // Without a current shop the till is built for the shop id "1".
    const QString shopId = shop ? QString::number(*shop) : QStringLiteral("1");
    // An empty tillFactory option falls back to defaultTillFactory().
    const TillFactory factory = m_options.tillFactory ? m_options.tillFactory : defaultTillFactory();
    // The reset function may be handed over at any later time, so the lambda holds a guarded
    // pointer and drops the function once the wrapper is gone.
    QPointer<POSWrapper> self(this);
    m_till = factory(QVariantMap(), shopId, false, [self](TillResetFn reset) {
        if (self)
            self->registerResetCallback(std::move(reset));
    });
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // A factory that returns null leaves an empty layout; the header actions are still published.
    if (m_till)
        layout->addWidget(m_till);

    // Single-shot: each refresh click starts one pause of kRefreshMs (1000 ms) that ends in
    // _refreshDone().
    m_refreshTimer.setSingleShot(true);
    m_refreshTimer.setInterval(kRefreshMs);
    connect(&m_refreshTimer, &QTimer::timeout, this, &POSWrapper::_refreshDone);

    // After the first frame the wrapper hands itself to the shell, which activates it
    // when the till tab is the selected one.
    QTimer::singleShot(0, this, [self] {
        if (self && self->m_onRegister)
            self->m_onRegister(self);
    });
}

POSWrapper::~POSWrapper()
{
    // The published row holds buttons and a menu wired to this wrapper, so the shell is told to
    // drop them before the wrapper goes.
    if (m_onHeaderActions)
        m_onHeaderActions(nullptr);
}

QStringList POSWrapper::menuValues()
{
    QStringList values;
    // Reads kEntries directly, so the list matches buildMenu() entry for entry, including "" for
    // the separator.
    for (const auto &e : kEntries)
        values << QString::fromLatin1(e.value);
    return values;
}

void POSWrapper::registerResetCallback(TillResetFn reset)
{
    // Replaces any earlier reset function; the last one registered is the one the cancel action
    // uses.
    _resetCallback = std::move(reset);
}

void POSWrapper::_onBecameActive()
{
    // Each activation publishes a new row, so it reflects the busy flags and the screen width as
    // they are at that moment.
    _isActive = true;
    _updateHeaderActions();
}

void POSWrapper::_onBecameInactive()
{
    // Only the title bar is cleared; a running refresh pause or sync goes on, and its busy flags
    // show again on the next activation.
    _isActive = false;
    if (m_onHeaderActions)
        m_onHeaderActions(nullptr);
}

QMenu *POSWrapper::buildMenu(QWidget *parent)
{
    // Parented to the more button, so the menu is deleted together with the published row.
    auto *menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("posActionsMenu"));
    // %2, the card border colour, is used twice: for the menu frame and for the separator line.
    menu->setStyleSheet(QStringLiteral("QMenu { background: %1; border: 1px solid %2; border-radius: 8px; padding: 4px 0; }"
                                       "QMenu::item { min-height: 48px; padding: 0 24px 0 12px; color: %3; }"
                                       "QMenu::item:selected { background: %4; }"
                                       "QMenu::icon { padding-left: 12px; }"
                                       "QMenu::separator { height: 1px; background: %2; margin: 4px 0; }")
                            .arg(AppColors::css(AppColors::surface()), AppColors::css(AppColors::cardBorder()),
                                 AppColors::css(AppColors::ink()), AppColors::css(AppColors::lightPrimary())));
    QPointer<POSWrapper> self(this);
    for (const auto &e : kEntries) {
        const QString value = QString::fromLatin1(e.value);
        // An empty value marks the divider between the till actions and the sync actions.
        if (value.isEmpty()) {
            menu->addSeparator();
            continue;
        }
        QAction *a = menu->addAction(MaterialIcon::icon(QString::fromLatin1(e.icon), AppColors::primary()),
                                     t(QString::fromLatin1(e.labelKey)));
        // The value is kept both as data and as object name so each action can be found by its
        // value.
        a->setData(value);
        a->setObjectName(value);
        // The guarded pointer keeps a late trigger from reaching a destroyed wrapper.
        connect(a, &QAction::triggered, this, [self, value] {
            if (self)
                self->_handlePOSAction(value);
        });
    }
    return menu;
}

void POSWrapper::_updateHeaderActions()
{
    // An inactive tab publishes nothing, so setBusy() on a hidden tab only changes the flags.
    if (!_isActive)
        return;
    // Taken when the actions are built; a later resize alone does not rebuild them.
    const bool compact = ResponsiveUtils::getScreenWidth(this) < kCompactWidth;

    // Built without a parent: ownership passes to the shell through m_onHeaderActions, or the box
    // is deleted below when no callback is set.
    auto *box = new QWidget;
    box->setObjectName(QStringLiteral("posHeaderActions"));
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);

    auto *sign = iconLabel(QStringLiteral("cloud_done"), 22, AppColors::primary(), box);
    sign->setObjectName(QStringLiteral("posSyncSign"));
    row->addWidget(sign);
    row->addSpacing(4);

    // Below kCompactWidth (768 px) the refresh button is left out; the sync sign and the actions
    // menu stay.
    if (!compact) {
        auto *refresh = new HeaderIconButton(QStringLiteral("refresh"), t(QStringLiteral("pos.refresh")), box);
        refresh->setObjectName(QStringLiteral("posRefreshButton"));
        // Refresh and sync both feed this one spinner; either flag makes the new button busy.
        refresh->setBusy(_isRefreshing || _isSyncing);
        connect(refresh, &QToolButton::clicked, this, &POSWrapper::_refreshPOSData);
        row->addWidget(refresh);
    }

    auto *more = new HeaderIconButton(QStringLiteral("more_vert"), t(QStringLiteral("pos.actions")), box);
    more->setObjectName(QStringLiteral("posActionsButton"));
    QMenu *menu = buildMenu(more);
    // m_menu is a guarded pointer, so it becomes null once the shell deletes the row that owns the
    // menu.
    m_menu = menu;
    // popup(), not exec(): the menu must not run an event loop of its own.
    connect(more, &QToolButton::clicked, menu, [more, menu] { menu->popup(more->mapToGlobal(QPoint(0, more->height()))); });
    row->addWidget(more);

    if (m_onHeaderActions)
        m_onHeaderActions(box);
    else
        delete box;
}

void POSWrapper::_handlePOSAction(const QString &value)
{
    // Values are compared as plain strings; an empty or unknown value does nothing, and the
    // coroutine handlers' tasks are not awaited here.
    if (value == u"cancel_transaction")
        _cancelTransaction();
    else if (value == u"open_cash_drawer")
        _openCashDrawer();
    else if (value == u"force_sync")
        _forceSync();
    else if (value == u"sync_settings")
        _showSyncSettings();
}

void POSWrapper::setBusy(bool busy)
{
    // Both flags are set together, and the header row is rebuilt so the spinner follows them.
    _isRefreshing = busy;
    _isSyncing = busy;
    _updateHeaderActions();
}

void POSWrapper::_refreshPOSData()
{
    // A pause for the staff member's eye; nothing is reloaded.
    setBusy(true);
    // The refresh button is disabled while busy, so a second click cannot restart the timer during
    // the pause.
    m_refreshTimer.start();
}

void POSWrapper::_refreshDone()
{
    // Clears both flags and republishes the row with the refresh icon in place of the spinner.
    setBusy(false);
}

QCoro::Task<void> POSWrapper::_forceSync()
{
    // The wrapper may be destroyed while the sync is awaited; self tells the code after the wait
    // whether it may still touch members.
    QPointer<POSWrapper> self(this);
    setBusy(true);
    bool ok = false;
    bool diskFull = false;
    try {
        if (m_options.forceSync) {
            // The task is taken from the option first and then awaited; an exception from either
            // step ends in one of the catches below.
            auto task = m_options.forceSync();
            ok = co_await std::move(task);
        }
    } catch (const SyncDiskFullError &) {
        diskFull = true; // not the connection: staff would look in the wrong place
    } catch (...) {
        ok = false;
    }
    // A destroyed wrapper gets neither setBusy() nor a toast.
    if (!self)
        co_return;
    setBusy(false);
    // Heard on whichever tab staff are (the banner rule of every page), or when the shell is
    // back in front.
    if (ok)
        TopNotification::success(this, t(QStringLiteral("pos.forceSyncCompleted")));
    else
        TopNotification::error(this, t(diskFull ? QStringLiteral("pos.forceSyncDiskFull") : QStringLiteral("pos.forceSyncFailed")));
}

void POSWrapper::_openCashDrawer()
{
    // No drawer is addressed from here; the staff member opens it by hand.
    TopNotification::info(this, t(QStringLiteral("pos.cashDrawerOpened")));
}

QCoro::Task<void> POSWrapper::_cancelTransaction()
{
    // Guards the code after the sheet's wait, during which the wrapper may be destroyed.
    QPointer<POSWrapper> self(this);
    try {
        // A sale that may already be recorded is parked with its mark, not cleared: the
        // question says so.
        const bool parks = _resetCallback.parks();
        // parks is captured by value, so the question shown is fixed when the sheet opens.
        auto builder = [parks]() -> QWidget * {
            const QString question =
                parks ? QStringLiteral("pos.cancelTransactionParks") : QStringLiteral("pos.cancelTransactionConfirm");
            auto *text =
                wt::textLabel(t(question), AppTextStyles::dialogText().withColor(AppColors::textBody()), nullptr, true);
            text->setObjectName(QStringLiteral("dialogText"));
            auto *card = new DialogCard(t(QStringLiteral("pos.cancelTransaction")));
            card->setMinimumWidth(440);
            card->setObjectName(QStringLiteral("cancelTransactionDialog"));
            card->addContent(text);
            // Two buttons that both read "cancel": the one that throws the sale away is red,
            // as the logout's is, and the one that keeps it grey.
            card->addTextAction(t(QStringLiteral("common.cancel")), AppColors::grayText(), false)
                ->setObjectName(QStringLiteral("cancelDialogButton"));
            card->addTextAction(t(QStringLiteral("pos.cancelTransaction")), AppColors::error(), true)
                ->setObjectName(QStringLiteral("confirmCancelTransactionButton"));
            return card;
        };
        SheetOptions options;
        options.plainDialog = true;
        auto task = adaptive_sheet::showAdaptiveSheet(this, builder, options);
        // No answer means the sheet closed without a choice; only an answer that converts to true
        // goes on to the reset.
        const std::optional<QVariant> answer = co_await std::move(task);
        if (!self || !answer || !answer->toBool())
            co_return;
        if (_resetCallback) {
            // Said only for a sale that was cleared: a sale kept on the till or parked because
            // it may be recorded is what the till's own banner tells.
            if (_resetCallback() == TillReset::cleared)
                TopNotification::success(this, t(QStringLiteral("pos.transactionCancelled")));
        } else {
            // Without a registered reset there is nothing to clear, so staff see this fixed
            // English message instead.
            TopNotification::error(this, QStringLiteral("POS reset function not available"));
        }
    } catch (const std::exception &e) {
        // Any standard exception from the sheet or the reset is shown as its own text, but only
        // while the wrapper exists.
        if (self)
            TopNotification::error(this, QString::fromUtf8(e.what()));
    }
}

QCoro::Task<void> POSWrapper::_showSyncSettings()
{
    // A fresh card is built for each opening; the rows only show translated texts and the switch.
    auto builder = []() -> QWidget * {
        auto *body = new QWidget;
        auto *rows = new QVBoxLayout(body);
        rows->setContentsMargins(0, 0, 0, 0);
        rows->setSpacing(12);
        // Captures body and rows by reference; it is only called inside this builder, while both
        // are alive.
        auto addRow = [&](const char *icon, const char *titleKey, const char *subKey, QWidget *trailing) {
            auto *row = new QHBoxLayout;
            row->setSpacing(14);
            row->addWidget(iconLabel(QString::fromLatin1(icon), 24, AppColors::primary(), body), 0, Qt::AlignTop);
            auto *texts = new QVBoxLayout;
            texts->setSpacing(2);
            texts->addWidget(wt::textLabel(t(QString::fromLatin1(titleKey)), AppTextStyles::labelStrong(), body, true));
            texts->addWidget(wt::textLabel(t(QString::fromLatin1(subKey)), AppTextStyles::hint(), body, true));
            row->addLayout(texts, 1);
            if (trailing)
                row->addWidget(trailing, 0, Qt::AlignVCenter);
            rows->addLayout(row);
        };
        // The automatic sync always runs; the switch only shows that.
        auto *sw = new ToggleSwitch(true, body);
        sw->setObjectName(QStringLiteral("autoSyncSwitch"));
        // Turning the switch off puts it straight back on, so it never stays unchecked.
        QObject::connect(sw, &QAbstractButton::toggled, sw, [sw](bool on) {
            if (!on)
                sw->setChecked(true);
        });
        addRow("wifi", "pos.autoSync", "pos.autoSyncInterval", sw);
        addRow("cloud", "pos.syncInterval", "pos.syncIntervalValue", nullptr);
        addRow("storage", "pos.localData", "pos.clearCache", nullptr);
        auto *close = new CustomButton(t(QStringLiteral("common.close")), nullptr, ButtonVariant::text);
        close->setObjectName(QStringLiteral("closeDialogButton"));
        // dialogCard() widens the close button to its label before adding it.
        QWidget *card = dialogCard(t(QStringLiteral("pos.syncSettings")), body, {close});
        card->setObjectName(QStringLiteral("syncSettingsDialog"));
        // The close handler checks the guard, so a press after the card is gone does nothing.
        QPointer<QWidget> guard(card);
        close->setOnPressed([guard] {
            if (guard)
                AdaptiveSheet::close(guard);
        });
        return card;
    };
    // Any failure of the sheet is dropped: the dialog only shows information and changes nothing.
    try {
        SheetOptions options;
        options.plainDialog = true;
        auto task = adaptive_sheet::showAdaptiveSheet(this, builder, options);
        co_await std::move(task);
    } catch (...) {
    }
}

} // namespace mirevo
