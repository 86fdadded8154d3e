/*
 * Builds a rounded panel holding a 3×4 key grid (1–9, then clear, 0, backspace) over an action
 * button, and wraps it in HardwareKeys so physical typing calls the same Config callbacks as the
 * on-screen keys. Key and text sizes come from a metrics table picked by size class; the class
 * starts narrow and is re-chosen from the width on each resize. setLoading and setActionEnabled
 * together decide whether the action button is enabled, and setLoading also decides whether Enter
 * runs onAction.
 */
#include "shared/widgets/responsive_number_keyboard.h"

#include "core/utils/localization.h"
#include "shared/widgets/hardware_keys.h"
#include "shared/widgets/keypad_parts.h"
#include "shared/widgets/widget_theme.h"

#include <QGridLayout>
#include <QPainter>
#include <QResizeEvent>
#include <QVBoxLayout>

namespace mirevo {

namespace {

struct Metrics
{
    // Pixel sizes for one class: the key square's side, the text sizes of digits, the clear label
    // and the backspace icon, then the action button's vertical padding, text and spinner sizes.
    int side, digitPx, clearPx, iconPx, actionPadV, actionPx, spinnerPx;
};

Metrics metricsOf(ResponsiveNumberKeyboard::SizeClass c)
{
    switch (c) {
    case ResponsiveNumberKeyboard::SizeClass::wide: return {84, 28, 16, 32, 28, 18, 24};
    case ResponsiveNumberKeyboard::SizeClass::medium: return {76, 26, 15, 30, 24, 17, 22};
    case ResponsiveNumberKeyboard::SizeClass::narrow: return {68, 24, 14, 28, 16, 16, 20};
    }
    // Reached only if the enum holds a value outside its three cases; falls back to the narrow
    // sizes.
    return {68, 24, 14, 28, 16, 16, 20};
}

// The rounded panel behind the keys.
class KeyboardPanel : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(wt::cardBorder(), 1));
        p.setBrush(wt::appBg());
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    }
};

} // namespace

// Widths of 800 or more are wide, 600 to 799 medium, anything smaller narrow: 700 gives medium,
// 599 gives narrow.
ResponsiveNumberKeyboard::SizeClass ResponsiveNumberKeyboard::sizeClassFor(int width)
{
    if (width >= 800)
        return SizeClass::wide;
    if (width >= 600)
        return SizeClass::medium;
    return SizeClass::narrow;
}

ResponsiveNumberKeyboard::ResponsiveNumberKeyboard(Config config, QWidget *parent)
    : QWidget(parent)
    , m_config(std::move(config))
{
    setObjectName(QStringLiteral("responsiveNumberKeyboard"));
    auto *panel = new KeyboardPanel;
    panel->setObjectName(QStringLiteral("numberKeyboardPanel"));
    auto *column = new QVBoxLayout(panel);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(4);
    auto *grid = new QGridLayout;
    grid->setSpacing(4);
    for (int d = 1; d <= 9; ++d) {
        auto *key = new KeypadKey(QString::number(d), {}, 24);
        key->setObjectName(QStringLiteral("key_%1").arg(d));
        // Row is (d-1)/3 and column (d-1)%3: 1 lands at (0,0), 5 at (1,1), 9 at (2,2).
        grid->addWidget(key, (d - 1) / 3, (d - 1) % 3);
        m_digits.append(key);
    }
    m_clear = new KeypadKey(QString(), {}, 14);
    m_clear->setObjectName(QStringLiteral("key_clear"));
    auto *zero = new KeypadKey(QStringLiteral("0"), {}, 24);
    zero->setObjectName(QStringLiteral("key_0"));
    // Prepending keeps m_digits in order 0 to 9, and applyClass sizes zero with the other digits.
    m_digits.prepend(zero);
    m_backspace = new KeypadKey(QString(), QStringLiteral("backspace"), 28);
    m_backspace->setObjectName(QStringLiteral("key_backspace"));
    grid->addWidget(m_clear, 3, 0);
    grid->addWidget(zero, 3, 1);
    grid->addWidget(m_backspace, 3, 2);
    column->addLayout(grid);
    column->addSpacing(4);
    m_action = new KeypadActionButton(m_config.actionLabel);
    m_action->setObjectName(QStringLiteral("keyboardAction"));
    column->addWidget(m_action);

    for (KeypadKey *key : m_digits)
        connect(key, &QAbstractButton::clicked, this, [this, key] {
            // The key's label is the digit reported, so it must stay the bare digit.
            if (m_config.onNumber)
                m_config.onNumber(key->text());
        });
    connect(m_clear, &QAbstractButton::clicked, this, [this] {
        if (m_config.onClear)
            m_config.onClear();
    });
    connect(m_backspace, &QAbstractButton::clicked, this, [this] {
        if (m_config.onBackspace)
            m_config.onBackspace();
    });
    connect(m_action, &QAbstractButton::clicked, this, [this] {
        // A click while loading does nothing even if the button still looks enabled.
        if (!m_config.isLoading && m_config.onAction)
            m_config.onAction();
    });

    HardwareKeys::Config keys;
    keys.onCharacter = [this](const QString &s) {
        if (m_config.onNumber)
            m_config.onNumber(s);
    };
    // These are copies taken now: replacing a callback in m_config later does not reach the
    // physical keys.
    keys.onBackspace = m_config.onBackspace;
    keys.onClear = m_config.onClear;
    keys.allowed = QRegularExpression(m_config.typedCharacters);
    keys.autofocus = true;
    keys.focusWhenShown = m_config.focusWhenShown;
    keys.scannerGuard = false;
    m_keys = new HardwareKeys(panel, keys);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_keys, 0, Qt::AlignHCenter | Qt::AlignTop);
    retranslate();
    connect(&Localization::instance(), &Localization::languageChanged, this, [this] { retranslate(); });
    // Must come after m_keys exists, since it writes the Enter callback into its config.
    setLoading(m_config.isLoading);
    // Needed explicitly: m_class already starts narrow, so resizeEvent would never apply the
    // narrow sizes itself.
    applyClass(SizeClass::narrow);
}

void ResponsiveNumberKeyboard::setLoading(bool loading)
{
    m_config.isLoading = loading;
    // Enter confirms only while nothing is running.
    m_keys->config().onEnter = loading ? std::function<void()>() : m_config.onAction;
    m_action->setBusy(loading);
    // Enabled only when both not loading and the caller allows it; setActionEnabled keeps the same
    // rule.
    m_action->setEnabled(!loading && m_actionEnabled);
}

void ResponsiveNumberKeyboard::setActionEnabled(bool enabled)
{
    m_actionEnabled = enabled;
    m_action->setEnabled(!m_config.isLoading && enabled);
}

void ResponsiveNumberKeyboard::setActionLabel(const QString &label)
{
    m_config.actionLabel = label;
    m_action->setText(label);
}

int ResponsiveNumberKeyboard::keySide() const
{
    return metricsOf(m_class).side;
}

void ResponsiveNumberKeyboard::applyClass(SizeClass sizeClass)
{
    m_class = sizeClass;
    const Metrics m = metricsOf(sizeClass);
    for (KeypadKey *key : m_digits) {
        key->setFixedSize(m.side, m.side);
        key->setTextPx(m.digitPx);
    }
    m_clear->setFixedSize(m.side, m.side);
    m_clear->setTextPx(m.clearPx);
    m_backspace->setFixedSize(m.side, m.side);
    m_backspace->setTextPx(m.iconPx);
    m_action->setMetrics(m.actionPx, m.spinnerPx, m.actionPadV);
}

void ResponsiveNumberKeyboard::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const SizeClass c = sizeClassFor(event->size().width());
    // Sizes are reapplied only when the width crosses a class boundary, not on every resize.
    if (c != m_class)
        applyClass(c);
}

void ResponsiveNumberKeyboard::retranslate()
{
    // Also runs on each language change, so the clear key follows the current language.
    m_clear->setText(t(QStringLiteral("keyboard.clear")));
}

} // namespace mirevo
