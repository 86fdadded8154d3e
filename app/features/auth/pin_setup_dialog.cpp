/*
 * Offers to set a four-digit PIN in a sheet: the PIN is typed twice, on the pad or on the physical
 * keys, and the dialog closes with it once both entries match. A mismatch clears both entries and
 * starts again with a red prompt. "Not now" closes with no value, and when a PIN already exists
 * "Keep" closes with an empty string. Typed keys reach _digit through an event filter on the
 * content widget, which the dialog keeps focused while its sheet is the top-most one. finish()
 * acts at most once: it emits closedWith and closes the sheet, and showDialog awaits that result.
 */
#include "features/auth/pin_setup_dialog.h"

#include "core/theme/app_colors.h"
#include "core/theme/app_text_styles.h"
#include "core/utils/localization.h"
#include "features/auth/pin_dots.h"
#include "features/auth/pin_pad.h"
#include "shared/widgets/adaptive_sheet.h"
#include "shared/widgets/custom_button.h"
#include "shared/widgets/key_burst_guard.h"
#include "shared/widgets/overlay_host.h"
#include "shared/widgets/widget_theme.h"

#include <QAbstractButton>
#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

namespace mirevo {

namespace {

// A key's character as a whole decimal number written back as text; none otherwise.
std::optional<QString> digitOf(const QKeyEvent *event)
{
    // Only text that parses as a whole number counts. The trimmed check also rejects text that is
    // nothing but whitespace, and QString::number writes the value back, so the key "7" gives "7".
    bool ok = false;
    const qlonglong n = event->text().toLongLong(&ok);
    if (!ok || event->text().trimmed().isEmpty())
        return std::nullopt;
    return QString::number(n);
}

} // namespace

PinSetupDialog::PinSetupDialog(bool hasPin, QWidget *parent)
    : QWidget(parent)
    , m_hasPin(hasPin)
{
    setObjectName(QStringLiteral("pinSetupDialog"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(24, 16, 24, 12);
    outer->setSpacing(8);

    m_title = new QLabel(this);
    m_title->setObjectName(QStringLiteral("pinSetupTitle"));
    m_title->setFont(AppTextStyles::dialogTitle().font());
    outer->addWidget(m_title);

    m_content = new QWidget(this);
    m_content->setObjectName(QStringLiteral("pinSetupContent"));
    // Strong focus lets the content take keyboard focus, so that the event filter sees key
    // presses.
    m_content->setFocusPolicy(Qt::StrongFocus);
    m_content->setFixedWidth(320);
    // eventFilter turns digit and Backspace presses on this widget into calls to _digit and
    // _backspace.
    m_content->installEventFilter(this);
    // A code scanned while the offer is open must not become a PIN.
    KeyBurstGuard::install(m_content);
    auto *col = new QVBoxLayout(m_content);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    m_hint = new QLabel(m_content);
    m_hint->setObjectName(QStringLiteral("pinSetupHint"));
    m_hint->setAlignment(Qt::AlignCenter);
    m_hint->setWordWrap(true);
    m_hint->setFont(AppTextStyles::hint().font());
    col->addWidget(m_hint);
    col->addSpacing(16);
    m_prompt = new QLabel(m_content);
    m_prompt->setObjectName(QStringLiteral("pinSetupPrompt"));
    m_prompt->setAlignment(Qt::AlignCenter);
    m_prompt->setFont(AppTextStyles::heading6().withWeight(600).font());
    col->addWidget(m_prompt);
    col->addSpacing(12);
    m_dots = new PinDots(0, m_content);
    col->addWidget(m_dots);
    col->addSpacing(16);
    // The pad and the event filter feed the same _digit and _backspace, so clicks and typed keys
    // build a single entry.
    m_pad = new PinPad([this](const QString &d) { _digit(d); }, [this] { _backspace(); }, m_content);
    col->addWidget(m_pad);
    outer->addWidget(m_content, 0, Qt::AlignHCenter);

    auto *actions = new QHBoxLayout;
    actions->setSpacing(8);
    actions->addStretch(1);
    // nullopt is the "not now" result.
    auto *notNow = new CustomButton(t(QStringLiteral("auth.pin_not_now")), [this] { finish(std::nullopt); }, ButtonVariant::text);
    notNow->setObjectName(QStringLiteral("pinNotNow"));
    // Tab focus only: a click does not take focus away from the content, so typed digits keep
    // going there.
    notNow->setFocusPolicy(Qt::TabFocus);
    m_notNow = notNow;
    actions->addWidget(notNow);
    // Keep is shown only when a PIN already exists. It finishes with an empty string rather than
    // nullopt, so the caller can tell keeping a PIN from declining.
    if (m_hasPin) {
        auto *keep = new CustomButton(t(QStringLiteral("auth.pin_keep")), [this] { finish(QString()); }, ButtonVariant::primary);
        keep->setObjectName(QStringLiteral("pinKeep"));
        keep->setFocusPolicy(Qt::TabFocus);
        m_keep = keep;
        actions->addWidget(keep);
    }
    outer->addLayout(actions);

    // Typed digits keep reaching the dialog after a click elsewhere in it.
    m_focusWatch = connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *) { _keepFocus(); });
    connect(&Localization::instance(), &Localization::languageChanged, this, [this] { retranslate(); });
    wt::followTheme(this, [this] { retranslate(); });
    retranslate();
    // Taken once the sheet is up, and only while it is: a lock in between hands the keyboard
    // to the next page, and a hidden dialog must not take it from there.
    _keepFocus();
}

PinSetupDialog::~PinSetupDialog()
{
    // Dropped at the start of destruction, so focus changes while the children are torn down do
    // not call _keepFocus on a half-destroyed dialog.
    disconnect(m_focusWatch);
}

QString PinSetupDialog::promptKey() const
{
    // Mismatch is checked first, so the error stays shown until the next digit clears the flag.
    if (m_mismatch)
        return QStringLiteral("auth.pin_mismatch");
    if (!m_first.isEmpty())
        return QStringLiteral("auth.pin_repeat");
    return QStringLiteral("auth.pin_new");
}

void PinSetupDialog::_digit(const QString &d)
{
    // Ignored once the dialog has finished or four digits are already held.
    if (m_done || m_current.size() >= 4)
        return;
    m_current += d;
    // Any new digit ends the mismatch message.
    m_mismatch = false;
    if (m_current.size() < 4) {
        refresh();
        return;
    }
    // The first full entry is stored and the current entry is cleared for the repeat.
    if (m_first.isEmpty()) {
        m_first = m_current;
        m_current.clear();
    } else if (m_current == m_first) {
        // The PIN is copied before the entries are cleared, because finish needs it after the
        // state is reset.
        const QString pin = m_current;
        m_current.clear();
        m_first.clear();
        refresh();
        finish(pin);
        return;
    } else {
        // On a mismatch both entries are dropped, so the user starts over from the first entry.
        m_first.clear();
        m_current.clear();
        m_mismatch = true;
    }
    refresh();
}

void PinSetupDialog::_backspace()
{
    // Backspace only edits the current entry; it never reaches back into the stored first entry.
    if (m_current.isEmpty())
        return;
    m_current.chop(1);
    refresh();
}

void PinSetupDialog::finish(std::optional<QString> value)
{
    if (m_done)
        return;
    // Set before emitting, so anything that calls back into finish or _digit during the emit or
    // the close finds the dialog done.
    m_done = true;
    emit closedWith(value);
    // The sheet closes with the string wrapped in a QVariant; for "Keep" that is an empty string.
    // Otherwise it closes with nullopt.
    if (value)
        AdaptiveSheet::close(this, QVariant(*value));
    else
        AdaptiveSheet::close(this, std::nullopt);
}

void PinSetupDialog::refresh()
{
    // The dots follow only the current entry, so they empty again once the first entry is stored.
    m_dots->setCount(m_current.size());
    m_prompt->setText(t(promptKey()));
    const QColor c = m_mismatch ? AppColors::error() : AppColors::ink();
    // The colour is set again on every refresh because the prompt switches between the error
    // colour and ink.
    m_prompt->setStyleSheet(QStringLiteral("color: %1;").arg(AppColors::css(c)));
}

void PinSetupDialog::retranslate()
{
    m_title->setText(t(QStringLiteral("auth.pin_setup_title")));
    m_title->setStyleSheet(QStringLiteral("color: %1;").arg(AppColors::css(AppColors::ink())));
    m_hint->setText(t(QStringLiteral("auth.pin_setup_hint")));
    m_hint->setStyleSheet(QStringLiteral("color: %1;").arg(AppColors::css(AppColors::grayText())));
    // Room for the whole label in either language.
    const QFontMetrics fm(AppTextStyles::labelStrong().font());
    static_cast<CustomButton *>(m_notNow)->setText(t(QStringLiteral("auth.pin_not_now")));
    // The minimum width is the label's advance in the strong label font plus 72 pixels, worked out
    // again on each language or theme change.
    m_notNow->setMinimumWidth(fm.horizontalAdvance(t(QStringLiteral("auth.pin_not_now"))) + 72);
    if (m_keep) {
        static_cast<CustomButton *>(m_keep)->setText(t(QStringLiteral("auth.pin_keep")));
        m_keep->setMinimumWidth(fm.horizontalAdvance(t(QStringLiteral("auth.pin_keep"))) + 72);
    }
    refresh();
}

bool PinSetupDialog::eventFilter(QObject *watched, QEvent *event)
{
    // Only key presses on the content are handled here. Other events, and keys that are neither
    // digits nor Backspace, go to the default filter.
    if (watched == m_content && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (const auto d = digitOf(key)) {
            _digit(*d);
            return true;
        }
        if (key->key() == Qt::Key_Backspace) {
            _backspace();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void PinSetupDialog::_keepFocus()
{
    // Returns at once when focus is already on the content. Otherwise the work is deferred to the
    // next event loop turn, after the focus change that called it has settled.
    if (m_done || !m_content || m_content->hasFocus())
        return;
    QTimer::singleShot(0, this, [this] {
        // Checked again because the dialog may have finished, been hidden or regained focus before
        // the deferred call runs.
        if (m_done || !isVisible() || m_content->hasFocus())
            return;
        // The dialog's own buttons, reached with Tab, keep it: Enter presses them.
        if (auto *button = qobject_cast<QAbstractButton *>(QApplication::focusWidget()); button && isAncestorOf(button))
            return;
        // Only while this dialog's sheet is the top-most one.
        if (OverlayHost *host = OverlayHost::of(this)) {
            const QList<QWidget *> sheets = host->widgetsIn(OverlayHost::Layer::sheet);
            QWidget *mine = nullptr;
            // The loop keeps overwriting mine, so it ends on the outermost AdaptiveSheet ancestor,
            // the sheet holding this dialog.
            for (QWidget *w = parentWidget(); w; w = w->parentWidget())
                if (qobject_cast<AdaptiveSheet *>(w))
                    mine = w;
            QWidget *top = nullptr;
            // The last visible, unclosed sheet in the layer's list is taken as the top-most one.
            for (QWidget *s : sheets)
                if (s && s->isVisible() && !static_cast<AdaptiveSheet *>(s)->isClosed())
                    top = s;
            // With no sheet ancestor, or with no overlay host at all, focus is taken anyway.
            if (mine && top != mine)
                return;
        }
        m_content->setFocus(Qt::OtherFocusReason);
    });
}

QCoro::Task<std::optional<QString>> PinSetupDialog::showDialog(QWidget *context, bool hasPin)
{
    // The dialog is built with no parent and handed to the sheet helper, which awaits a QString
    // result from it.
    auto builder = [hasPin] { return static_cast<QWidget *>(new PinSetupDialog(hasPin)); };
    co_return co_await adaptive_sheet::showAdaptiveSheetFor<QString>(context, builder);
}

} // namespace mirevo
