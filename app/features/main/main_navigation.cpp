#include "features/main/main_navigation.h"

#include "core/navigation/app_router.h"
#include "core/providers/auth_provider.h"
#include "core/services/agreement_service.h"
#include "features/agreement/agreement_screen.h"
#include "core/services/api_service.h"
#include "core/services/quick_login_service.h"
#include "core/theme/app_colors.h"
#include "core/theme/app_text_styles.h"
#include "core/theme/material_icon.h"
#include "core/theme/responsive_utils.h"
#include "core/utils/clock.h"
#include "core/utils/localization.h"
#include "shared/widgets/adaptive_sheet.h"
#include "shared/widgets/app_key_handler.h"
#include "shared/widgets/custom_button.h"
#include "shared/widgets/device_code.h"
#include "shared/widgets/overlay_host.h"
#include "shared/widgets/top_notification.h"
#include "shared/widgets/widget_theme.h"
#include "shared/widgets/focus_mark.h"

#include <QAbstractButton>
#include <algorithm>
#include <QApplication>
#include <QFontMetricsF>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QWindow>

#include <cmath>

namespace mirevo {

namespace {

using wt::iconLabel;

std::int64_t monoNow()
{
    return Clock::instance().monotonicMs();
}

// The title bar and the bottom tab bar: the surface, with a line where they meet the page.
// Painted, not styled: a style sheet set again on a container at a theme change polishes
// everything inside it anew, which puts back the colours its pages had just taken from the
// new theme (the settings page's titles stayed near-black on dark).
class BarFrame : public QWidget
{
public:
    enum class Edge { bottom, top };

    BarFrame(Edge edge, QWidget *parent)
        : QWidget(parent)
        , m_edge(edge)
    {
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), AppColors::surface());
        p.fillRect(QRect(0, m_edge == Edge::bottom ? height() - 1 : 0, width(), 1), AppColors::cardBorder());
    }

private:
    Edge m_edge;
};

// One tab: a pill in the wide title bar, or an item of the narrow bottom bar.
class TabButton : public QAbstractButton
{
public:
    enum class Form { pill, bottom };

    TabButton(Form form, const NavigationItem &item, QWidget *parent)
        : QAbstractButton(parent)
        , m_form(form)
        , m_item(item)
    {
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
        // Reached with Tab, chosen with Enter or Space; a click leaves the keys on the page.
        wt::keyboardReachable(this, 12, Qt::TabFocus);
        setText(t(item.labelKey));
        connect(&Localization::instance(), &Localization::languageChanged, this, [this] {
            setText(t(m_item.labelKey));
            updateGeometry();
            update();
        });
    }

    QSize sizeHint() const override
    {
        if (m_form == Form::pill) {
            const QFontMetrics fm(labelFont());
            return QSize(16 + 20 + 8 + fm.horizontalAdvance(text()) + 18, 40);
        }
        return QSize(80, 64);
    }
    QSize minimumSizeHint() const override { return m_form == Form::pill ? sizeHint() : QSize(48, 64); }

protected:
    QFont labelFont() const
    {
        if (m_form == Form::pill)
            return AppTextStyles::buttonSmall().withWeight(isChecked() ? 600 : 500).font();
        return bottomLabel().font();
    }
    // The tab bar's own label styles: the same type, told apart by colour.
    TextStyle bottomLabel() const { return isChecked() ? AppTextStyles::tabLabelActive() : AppTextStyles::tabLabel(); }

    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool selected = isChecked();
        const QColor fg = selected ? AppColors::primary() : AppColors::grayText();
        if (m_form == Form::pill) {
            if (selected || underMouse()) {
                p.setPen(Qt::NoPen);
                p.setBrush(selected ? AppColors::lightPrimary() : AppColors::surfaceMuted());
                p.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
            }
            MaterialIcon::paint(&p, QRectF(16, (height() - 20) / 2.0, 20, 20), m_item.icon, fg);
            p.setFont(labelFont());
            p.setPen(selected ? AppColors::ink() : AppColors::textBody());
            p.drawText(QRectF(44, 0, width() - 44 - 12, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
            return;
        }
        // Bottom bar item: icon above a one-line label, selected on a light rounded field.
        const QRectF field = QRectF(rect()).adjusted(6, 6, -6, -6);
        if (selected) {
            p.setPen(Qt::NoPen);
            p.setBrush(AppColors::lightPrimary());
            p.drawRoundedRect(field, 12, 12);
        }
        const int icon = selected ? 22 : 20;
        MaterialIcon::paint(&p, QRectF((width() - icon) / 2.0, field.top() + 6, icon, icon), m_item.icon, fg);
        const TextStyle style = bottomLabel();
        const QFont f = style.font();
        p.setFont(f);
        p.setPen(style.color);
        const QFontMetrics fm(f);
        const QString label = fm.elidedText(text(), Qt::ElideRight, int(field.width()) - 8);
        p.drawText(QRectF(field.left() + 4, field.top() + 30, field.width() - 8, fm.height()), Qt::AlignCenter, label);
    }

private:
    Form m_form;
    NavigationItem m_item;
};

// The signed-in staff member's name in the title bar: at most 180 wide, and cut with an
// ellipsis to whatever room the bar leaves it, so on a small window the name gives way
// before any button is clipped.
class StaffNameLabel : public QLabel
{
public:
    static constexpr int kMaxWidth = 180;
    using QLabel::QLabel;

    void setFullName(const QString &name)
    {
        m_full = name;
        setToolTip(name);
        updateGeometry();
        elide();
    }
    QSize sizeHint() const override
    {
        const int w = int(std::ceil(QFontMetricsF(font()).horizontalAdvance(m_full)));
        return {std::min(kMaxWidth, w), QLabel::sizeHint().height()};
    }
    QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QLabel::resizeEvent(event);
        elide();
    }
    void changeEvent(QEvent *event) override
    {
        QLabel::changeEvent(event);
        if (event->type() == QEvent::FontChange)
            elide();
    }

private:
    void elide()
    {
        const QString shown = fontMetrics().elidedText(m_full, Qt::ElideRight, std::max(0, width()));
        if (shown != text())
            setText(shown);
    }
    QString m_full;
};

QCoro::Task<void> refreshAgreementQuietly()
{
    try {
        auto task = AgreementService::refreshStatus();
        co_await std::move(task);
    } catch (...) {
        // the strip and the redirect keep the last known status
    }
}

} // namespace

const QList<NavigationItem> &MainNavigation::_navigationItems()
{
    static const QList<NavigationItem> items{
        {QStringLiteral("home"), QStringLiteral("common.dashboard")},
        {QStringLiteral("point_of_sale"), QStringLiteral("common.pos")},
        {QStringLiteral("settings"), QStringLiteral("settings.title")},
    };
    return items;
}

bool MainNavigation::isWideFor(QSizeF window)
{
    return (ResponsiveUtils::isTablet(window) && ResponsiveUtils::isLandscape(window)) || window.width() >= ResponsiveUtils::desktopWidth;
}

MainNavigation::MainNavigation(AuthProvider &auth, Options options, QWidget *parent)
    : QWidget(parent)
    , m_auth(auth)
    , m_options(std::move(options))
{
    setObjectName(QStringLiteral("mainNavigation"));
    _lastActivity = monoNow();
    _lastDeviceCheck = _lastActivity;

    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    buildTitleBar();
    root->addWidget(m_titleBar);

    m_pageArea = new QWidget(this);
    m_pageArea->setObjectName(QStringLiteral("pageArea"));
    auto *areaLayout = new QVBoxLayout(m_pageArea);
    areaLayout->setContentsMargins(0, 0, 0, 0);
    m_stack = new QStackedWidget(m_pageArea);
    m_stack->setObjectName(QStringLiteral("pageStack"));
    areaLayout->addWidget(m_stack);
    // The agreement reminder strip stands above the pages while a signature is due.
    m_reminderSlot = AgreementReminderBanner::wrap(m_pageArea, this);
    root->addWidget(m_reminderSlot, 1);

    // All three pages stay built; a tab change only picks the one shown.
    QPointer<MainNavigation> self(this);
    QWidget *dashboard = m_options.dashboardPage ? m_options.dashboardPage() : nullptr;
    if (!dashboard)
        dashboard = new TabPlaceholderPage(t(QStringLiteral("common.dashboard")));
    dashboard->setObjectName(dashboard->objectName().isEmpty() ? QStringLiteral("dashboardPage") : dashboard->objectName());
    auto *wrapper = new POSWrapper(
        m_auth,
        [self](QWidget *actions) {
            if (self)
                self->_setCustomHeaderActions(actions);
            else
                delete actions;
        },
        [self](POSWrapper *w) {
            if (self)
                self->_registerPOSWrapper(w);
        },
        m_options.pos);
    QWidget *settings = m_options.settingsPage ? m_options.settingsPage() : nullptr;
    if (!settings)
        settings = new TabPlaceholderPage(t(QStringLiteral("settings.title")));
    settings->setObjectName(settings->objectName().isEmpty() ? QStringLiteral("settingsPage") : settings->objectName());
    m_stack->addWidget(dashboard);
    m_stack->addWidget(wrapper);
    m_stack->addWidget(settings);
    m_stack->setCurrentIndex(_tabIndex);

    m_deviceCode = new DeviceCode(m_pageArea);
    m_deviceCode->setObjectName(QStringLiteral("deviceCode"));
    auto refreshDevice = [this] {
        const auto &record = QuickLoginService::device().value();
        m_deviceCode->setDeviceLabel(record ? record->label() : QString());
        applyLayout();
    };
    connect(&QuickLoginService::device(), &PosDeviceNotifier::changed, this, refreshDevice);
    refreshDevice();

    buildBottomBar();
    root->addWidget(m_bottomBar);

    connect(&m_auth, &AuthProvider::changed, this, [this] {
        refreshStaffSwitcher();
        applyLayout();
    });
    connect(&Localization::instance(), &Localization::languageChanged, this, [this] {
        refreshTabs();
        refreshStaffSwitcher();
    });
    refreshTabs();
    refreshStaffSwitcher();
    wt::followTheme(this, [this] { applyColors(); });
    applyColors();

    // Opening: the agreement status, the key and pointer watch, the idle tick, and after
    // the first frame the lock time and the PIN offer.
    refreshAgreementQuietly();
    qApp->installEventFilter(this);
    _idleTimer.setInterval(kIdleTickMs);
    connect(&_idleTimer, &QTimer::timeout, this, &MainNavigation::_checkIdle);
    _idleTimer.start();
    m_pinOfferTimer.setSingleShot(true);
    m_pinOfferTimer.setInterval(kPinOfferDelayMs);
    connect(&m_pinOfferTimer, &QTimer::timeout, this, &MainNavigation::_onPinOfferDue);
    AppRouter::whenFirstShown(this, this, [this] {
        _loadLockTime();
        _offerPinSetup();
    });
    applyLayout();
}

MainNavigation::~MainNavigation()
{
    qApp->removeEventFilter(this);
    _idleTimer.stop();
    m_pinOfferTimer.stop();
    // The pages go first, while this object is whole: the till wrapper hands back its
    // actions on the way out.
    _posWrapper = nullptr;
    delete m_stack;
    m_stack = nullptr;
}

QWidget *MainNavigation::page(int index) const
{
    return m_stack ? m_stack->widget(index) : nullptr;
}

void MainNavigation::buildTitleBar()
{
    m_titleBar = new BarFrame(BarFrame::Edge::bottom, this);
    m_titleBar->setObjectName(QStringLiteral("titleBar"));
    m_titleGrid = new QGridLayout(m_titleBar);
    m_titleGrid->setContentsMargins(16, 8, 12, 8);
    m_titleGrid->setHorizontalSpacing(8);

    m_pills = new QWidget(m_titleBar);
    m_pills->setObjectName(QStringLiteral("pillTabs"));
    auto *pillRow = new QHBoxLayout(m_pills);
    pillRow->setContentsMargins(0, 0, 0, 0);
    pillRow->setSpacing(6);
    const auto &items = _navigationItems();
    for (int i = 0; i < items.size(); ++i) {
        auto *b = new TabButton(TabButton::Form::pill, items[i], m_pills);
        b->setObjectName(QStringLiteral("pillTab%1").arg(i));
        connect(b, &QAbstractButton::clicked, this, [this, i] { _onTabChanged(i); });
        pillRow->addWidget(b);
        m_pillButtons << b;
    }

    m_title = new QLabel(m_titleBar);
    m_title->setObjectName(QStringLiteral("navTitle"));
    m_title->setTextFormat(Qt::PlainText);
    m_title->setAlignment(Qt::AlignCenter);
    m_title->setFont(AppTextStyles::sectionTitle().font());

    m_right = new QWidget(m_titleBar);
    m_right->setObjectName(QStringLiteral("titleBarRight"));
    auto *rightRow = new QHBoxLayout(m_right);
    rightRow->setContentsMargins(0, 0, 0, 0);
    rightRow->setSpacing(12);
    auto *actionsSlot = new QWidget(m_right);
    actionsSlot->setObjectName(QStringLiteral("headerActionsSlot"));
    m_actionsRow = new QHBoxLayout(actionsSlot);
    m_actionsRow->setContentsMargins(0, 0, 0, 0);
    rightRow->addWidget(actionsSlot);

    m_staffSwitcher = new QWidget(m_right);
    m_staffSwitcher->setObjectName(QStringLiteral("staffSwitcher"));
    auto *sw = new QHBoxLayout(m_staffSwitcher);
    sw->setContentsMargins(8, 0, 0, 0);
    sw->setSpacing(8);
    m_personIcon = iconLabel(QStringLiteral("person"), 22, AppColors::grayText(), m_staffSwitcher);
    sw->addWidget(m_personIcon);
    m_staffName = new StaffNameLabel(m_staffSwitcher);
    m_staffName->setObjectName(QStringLiteral("staffName"));
    m_staffName->setTextFormat(Qt::PlainText);
    m_staffName->setMaximumWidth(StaffNameLabel::kMaxWidth);
    m_staffName->setFont(AppTextStyles::body2().withWeight(500).font());
    sw->addWidget(m_staffName);
    m_switchButton = new CustomButton(t(QStringLiteral("auth.switch_staff")), [this] { onSwitchStaff(); },
                                      ButtonVariant::outline, ButtonSize::small, QStringLiteral("swap_horiz"));
    m_switchButton->setParent(m_staffSwitcher);
    m_switchButton->setObjectName(QStringLiteral("switchStaffButton"));
    sw->addWidget(m_switchButton);
    rightRow->addWidget(m_staffSwitcher);

    // The title spans the whole bar so that it stays centred whatever lies at the sides.
    m_titleGrid->addWidget(m_title, 0, 0, 1, 3, Qt::AlignCenter);
    m_titleGrid->addWidget(m_pills, 0, 0, Qt::AlignLeft | Qt::AlignVCenter);
    m_titleGrid->addWidget(m_right, 0, 2, Qt::AlignRight | Qt::AlignVCenter);
    m_titleGrid->setColumnStretch(1, 1);
}

void MainNavigation::buildBottomBar()
{
    m_bottomBar = new BarFrame(BarFrame::Edge::top, this);
    m_bottomBar->setObjectName(QStringLiteral("bottomTabBar"));
    auto *row = new QHBoxLayout(m_bottomBar);
    row->setContentsMargins(8, 4, 8, 4);
    row->setSpacing(4);
    const auto &items = _navigationItems();
    for (int i = 0; i < items.size(); ++i) {
        auto *b = new TabButton(TabButton::Form::bottom, items[i], m_bottomBar);
        b->setObjectName(QStringLiteral("bottomTab%1").arg(i));
        connect(b, &QAbstractButton::clicked, this, [this, i] { _onTabChanged(i); });
        row->addWidget(b, 1);
        m_bottomItems << b;
    }
}

void MainNavigation::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), AppColors::screenBg());
}

void MainNavigation::applyColors()
{
    const QString ink = AppColors::css(AppColors::ink());
    // The frames paint themselves (BarFrame, paintEvent); only leaves take a style sheet.
    update();
    m_title->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(ink));
    m_staffName->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(ink));
    m_personIcon->setPixmap(MaterialIcon::pixmap(QStringLiteral("person"), 22, AppColors::grayText()));
}

void MainNavigation::refreshTabs()
{
    for (int i = 0; i < m_pillButtons.size(); ++i)
        static_cast<QAbstractButton *>(m_pillButtons[i])->setChecked(i == _tabIndex);
    for (int i = 0; i < m_bottomItems.size(); ++i)
        static_cast<QAbstractButton *>(m_bottomItems[i])->setChecked(i == _tabIndex);
    m_title->setText(t(_navigationItems().value(_tabIndex).labelKey));
}

void MainNavigation::refreshStaffSwitcher()
{
    const auto &user = m_auth.user();
    const QString name = user ? user->name : QString();
    m_hadRememberedStaff = m_auth.hasRememberedStaff();
    static_cast<StaffNameLabel *>(m_staffName)->setFullName(name);
    const QString label = t(QStringLiteral("auth.switch_staff"));
    m_switchButton->setText(label);
    // The button's own size hint leaves no room for the icon with a longer label.
    m_switchButton->setMinimumWidth(QFontMetrics(AppTextStyles::labelStrong().font()).horizontalAdvance(label) + 84);
    m_switchButton->setToolTip(label + QStringLiteral(" (F2)"));
    m_staffSwitcher->setProperty("hasStaff", !name.isEmpty());
}

void MainNavigation::applyLayout()
{
    if (!m_bottomBar) // still being built
        return;
    const bool wide = isWideFor(ResponsiveUtils::windowSize(this));
    m_wide = wide;
    m_pills->setVisible(wide);
    m_title->setVisible(!wide);
    m_staffSwitcher->setVisible(wide && m_staffSwitcher->property("hasStaff").toBool());
    m_bottomBar->setVisible(!wide);
    m_titleBar->setFixedHeight(wide ? 64 : 56);
    m_deviceCode->setVisible(wide && !m_deviceCode->deviceLabel().isEmpty());
    placeDeviceCode();
}

void MainNavigation::placeDeviceCode()
{
    if (!m_deviceCode->isVisible())
        return;
    m_deviceCode->adjustSize();
    m_deviceCode->move(12, m_pageArea->height() - m_deviceCode->height() - 8);
    m_deviceCode->raise();
}

void MainNavigation::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    applyLayout();
}

void MainNavigation::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    applyLayout();
    // Once on the window's page layer: a lock that keeps this shell under the sign-in pages
    // puts it to sleep there.
    OverlayHost *host = OverlayHost::of(this);
    if (host && !m_followsKept) {
        m_followsKept = true;
        connect(host, &OverlayHost::keptPagesChanged, this, [this, host] { setAsleep(host->isKept(this)); });
    }
}

void MainNavigation::setAsleep(bool asleep)
{
    if (asleep == m_asleep)
        return;
    m_asleep = asleep;
    if (asleep) {
        qApp->removeEventFilter(this);
        _idleTimer.stop();
        m_pinOfferTimer.stop();
        return;
    }
    // Whoever uncovered it has just signed in: the time under the sign-in pages was nobody's
    // idle time here.
    _lastActivity = monoNow();
    qApp->installEventFilter(this);
    _idleTimer.start();
}

void MainNavigation::_setCustomHeaderActions(QWidget *actions)
{
    if (_headerActions && _headerActions != actions) {
        // Later: the old actions may be the sender of the click that replaced them.
        m_actionsRow->removeWidget(_headerActions);
        _headerActions->hide();
        _headerActions->deleteLater();
    }
    _headerActions = actions;
    if (actions) {
        actions->setParent(m_actionsRow->parentWidget());
        m_actionsRow->addWidget(actions);
        actions->show();
    }
    orderHeaderTabStops();
}

void MainNavigation::orderHeaderTabStops()
{
    wt::chainInReadingOrder({m_titleBar, findChild<QWidget *>(QStringLiteral("agreementReminderBanner"))});
}

void MainNavigation::_registerPOSWrapper(POSWrapper *wrapper)
{
    _posWrapper = wrapper;
    if (_tabIndex != 1)
        return;
    QPointer<POSWrapper> w(wrapper);
    QTimer::singleShot(0, this, [w] {
        if (w)
            w->_onBecameActive();
    });
}

void MainNavigation::_onTabChanged(int index)
{
    if (index < 0 || index >= _navigationItems().size())
        return;
    const int previous = _tabIndex;
    _tabIndex = index;
    m_stack->setCurrentIndex(index);
    refreshTabs();
    _setCustomHeaderActions(nullptr);
    QPointer<POSWrapper> w(_posWrapper);
    QTimer::singleShot(0, this, [w, index, previous] {
        if (!w)
            return;
        if (index == 1)
            w->_onBecameActive();
        else if (previous == 1)
            w->_onBecameInactive();
    });
}

bool MainNavigation::ownsEvent(QObject *watched) const
{
    const QWidget *top = window();
    if (!top)
        return false;
    if (watched->isWindowType())
        return static_cast<QWindow *>(watched) == top->windowHandle();
    if (watched->isWidgetType())
        return static_cast<QWidget *>(watched)->window() == top;
    return false;
}

bool MainNavigation::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_pageArea && event->type() == QEvent::Resize)
        placeDeviceCode(); // the corner moves with the page area, laid out after this widget
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
        if (!ownsEvent(watched))
            break;
        _lastActivity = monoNow();
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_F2
            && !AppKeyHandler::claimedByAny(static_cast<QKeyEvent *>(event))) {
            // A shown full till takes F2 for its product search; everywhere else it locks.
            _lock();
            return true;
        }
        break;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::HoverMove:
    case QEvent::Wheel:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease:
        if (ownsEvent(watched))
            _lastActivity = monoNow();
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void MainNavigation::_checkIdle()
{
    if (m_asleep)
        return;
    _checkDevice();
    if (_lockAfterMinutes <= 0)
        return;
    // Monotonic: a change of the wall clock neither locks nor holds off a lock.
    if (monoNow() - _lastActivity >= std::int64_t(_lockAfterMinutes) * 60'000)
        _lock();
}

QCoro::Task<void> MainNavigation::_lock()
{
    // One lock at a time: the next tick or a second F2 joins nothing and starts nothing.
    if (m_locking)
        co_return;
    m_locking = true;
    auto task = runLock(true);
    co_await std::move(task);
}

QCoro::Task<void> MainNavigation::runLock(bool onlyWithRememberedStaff)
{
    QPointer<MainNavigation> self(this);
    AuthProvider *auth = &m_auth;
    try {
        auto refresh = auth->refreshRememberedStaff();
        co_await std::move(refresh);
        // A shell put to sleep meanwhile locks nothing: its session has already ended.
        if (self && !m_asleep && (!onlyWithRememberedStaff || auth->hasRememberedStaff())) {
            auto lock = auth->lock();
            co_await std::move(lock);
        }
    } catch (...) {
        // a failed lock leaves the staff member signed in; the next tick or F2 tries again
    }
    if (self)
        m_locking = false;
}

QCoro::Task<void> MainNavigation::_checkDevice()
{
    QPointer<MainNavigation> self(this);
    const std::int64_t now = monoNow();
    if (now - _lastDeviceCheck < kDeviceCheckMs)
        co_return;
    // Set before the request: two re-checks never overlap.
    _lastDeviceCheck = now;
    _loadLockTime();
    const bool hadRecord = QuickLoginService::device().value().has_value();
    bool known = true;
    try {
        auto sync = QuickLoginService::sync();
        known = co_await std::move(sync);
    } catch (...) {
        co_return;
    }
    if (known || !hadRecord || !self || m_locking || m_asleep)
        co_return;
    // The backend no longer knows this till: it has forgotten its staff, so the lock
    // ends on the sign-in page.
    m_locking = true;
    auto lock = runLock(false);
    co_await std::move(lock);
}

QCoro::Task<void> MainNavigation::_loadLockTime()
{
    QPointer<MainNavigation> self(this);
    const auto shopId = m_auth.currentShopId();
    if (!shopId)
        co_return;
    try {
        auto request = ApiService::get(QStringLiteral("/shops/%1/pos-settings").arg(*shopId));
        const ApiResponse answer = co_await std::move(request);
        if (!self || !answer.success || !answer.data)
            co_return;
        const Json *settings = &*answer.data;
        if (settings->is_object()) {
            const Json &inner = jsonAt(*settings, "data");
            if (inner.is_object())
                settings = &inner;
        }
        if (!settings->is_object())
            co_return;
        if (const auto minutes = jsonInt(jsonAt(*settings, "lock_after_minutes")))
            _lockAfterMinutes = int(std::clamp<std::int64_t>(*minutes, -1, 100'000));
    } catch (...) {
        // the lock time stays as it was
    }
}

QCoro::Task<void> MainNavigation::_offerPinSetup()
{
    QPointer<MainNavigation> self(this);
    if (m_pinOffered)
        co_return;
    m_pinOffered = true;
    const auto &user = m_auth.user();
    if (!user || !user->staffDetails.id || !user->staffDetails.quickLoginAvailable || !m_options.pinSetup)
        co_return;
    const std::int64_t staffId = *user->staffDetails.id;
    const bool hasPin = user->staffDetails.hasPin;
    try {
        auto check = QuickLoginService::isRemembered(staffId);
        const bool remembered = co_await std::move(check);
        if (remembered || !self)
            co_return;
    } catch (...) {
        co_return;
    }
    m_pinStaffId = staffId;
    m_pinHasPin = hasPin;
    m_pinOfferTimer.start();
}

void MainNavigation::_onPinOfferDue()
{
    // Under the lock the screen makes no offer: it would lie over the next person's sign-in.
    if (m_asleep)
        return;
    // An offer never lies over a notice already open (a sale whose answer never came, say):
    // it waits until that one has gone, unless the lock came first.
    if (OverlayHost *host = OverlayHost::of(this)) {
        for (QWidget *w : host->widgetsIn(OverlayHost::Layer::sheet)) {
            auto *sheet = qobject_cast<AdaptiveSheet *>(w);
            if (sheet && !sheet->isClosed()) {
                connect(
                    host, &OverlayHost::sheetClosed, this,
                    [this] {
                        if (!m_asleep)
                            m_pinOfferTimer.start();
                    },
                    Qt::SingleShotConnection);
                return;
            }
        }
    }
    presentPinOffer();
}

QCoro::Task<void> MainNavigation::presentPinOffer()
{
    QPointer<MainNavigation> self(this);
    try {
        auto dialog = m_options.pinSetup(this, m_pinHasPin);
        const std::optional<QString> pin = co_await std::move(dialog);
        if (!pin || !self || m_asleep)
            co_return;
        const auto &user = m_auth.user();
        if (!user)
            co_return;
        std::optional<QString> newPin;
        if (!pin->isEmpty())
            newPin = *pin;
        auto enroll = QuickLoginService::enroll(user->name, newPin, m_pinStaffId);
        const std::optional<QString> error = co_await std::move(enroll);
        if (!self)
            co_return;
        if (!error) {
            auto refresh = m_auth.refreshRememberedStaff();
            co_await std::move(refresh);
            if (self)
                TopNotification::success(this, t(QStringLiteral("auth.pin_saved")));
        } else {
            TopNotification::error(this, error->isEmpty() ? t(QStringLiteral("auth.pin_failed")) : *error);
        }
    } catch (const std::exception &) {
        if (self)
            TopNotification::error(this, t(QStringLiteral("auth.pin_failed")));
    }
}

void MainNavigation::onSwitchStaff()
{
    if (m_hadRememberedStaff) {
        _lock();
        return;
    }
    [](AuthProvider *auth) -> QCoro::Task<void> {
        try {
            auto out = auth->logout();
            co_await std::move(out);
        } catch (...) {
        }
    }(&m_auth);
}

} // namespace mirevo
