/*
 * Builds the PIN pad's keys and lays them out in a four-row grid: digits 1 to 9 in three rows,
 * then a blank place, 0 and backspace. Each key paints its own rounded tile with either a digit or
 * an icon. A click is passed to the callback the pad was given, and digit keys pass their digit as
 * text. Keys can be found again by object name through key().
 */
#include "features/auth/pin_pad.h"

#include "core/theme/app_colors.h"
#include "core/theme/app_text_styles.h"
#include "shared/widgets/widget_theme.h"

#include <QGridLayout>
#include <QPainter>
#include <QPainterPath>

namespace mirevo {

PinPadKey::PinPadKey(const QString &digit, const QString &icon, QWidget *parent)
    : QAbstractButton(parent)
    , m_icon(icon)
{
    setText(digit);
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(kHeight);
    // A blank key is disabled, so it ignores clicks and shows no pointing hand, and paintEvent
    // draws nothing for it.
    if (isBlank())
        setEnabled(false);
    else
        setCursor(Qt::PointingHandCursor);
}

QColor PinPadKey::tileColor()
{
    return AppColors::appBg();
}

void PinPadKey::paintEvent(QPaintEvent *)
{
    if (isBlank())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill = tileColor();
    // Pressed wins over hovered. The dark theme lightens the tile and the light theme darkens it,
    // by a larger factor when the key is pressed.
    if (isDown())
        fill = AppColors::isDark() ? fill.lighter(160) : fill.darker(110); // the press ripple
    else if (underMouse())
        fill = AppColors::isDark() ? fill.lighter(125) : fill.darker(104);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), kRadius, kRadius);
    p.fillPath(path, fill);
    // A key with an icon draws only the icon, at 24 pixels, and skips the text; the backspace key
    // has empty text anyway.
    if (!m_icon.isEmpty()) {
        wt::drawIcon(p, QRectF(rect()), m_icon, AppColors::ink(), 24);
        return;
    }
    p.setPen(AppColors::ink());
    p.setFont(AppTextStyles::keypadDigit().font());
    p.drawText(rect(), Qt::AlignCenter, text());
}

PinPad::PinPad(std::function<void(const QString &)> onDigit, std::function<void()> onBackspace, QWidget *parent)
    : QWidget(parent)
    , m_onDigit(std::move(onDigit))
    , m_onBackspace(std::move(onBackspace))
{
    setObjectName(QStringLiteral("pinPad"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto *grid = new QGridLayout(this);
    // Each key keeps its own space on every side: twice that between keys, once at the edges.
    grid->setContentsMargins(kSpace, kSpace, kSpace, kSpace);
    grid->setSpacing(2 * kSpace);
    const QString layout = QStringLiteral("123456789");
    // i / 3 gives the row and i % 3 the column, so digits 1..3 fill row 0 and 7..9 fill row 2. For
    // example, i = 4 is digit 5 at row 1, column 1.
    for (int i = 0; i < 9; ++i) {
        const QString digit = layout.mid(i, 1);
        auto *k = new PinPadKey(digit, {}, this);
        k->setObjectName(QStringLiteral("pinKey_") + digit);
        // The digit is captured by value for each key. If no digit callback was given, the click
        // does nothing.
        connect(k, &QAbstractButton::clicked, this, [this, digit] { if (m_onDigit) m_onDigit(digit); });
        grid->addWidget(k, i / 3, i % 3);
    }
    auto *blank = new PinPadKey({}, {}, this);
    blank->setObjectName(QStringLiteral("pinKey_blank"));
    grid->addWidget(blank, 3, 0);
    auto *zero = new PinPadKey(QStringLiteral("0"), {}, this);
    zero->setObjectName(QStringLiteral("pinKey_0"));
    connect(zero, &QAbstractButton::clicked, this, [this] { if (m_onDigit) m_onDigit(QStringLiteral("0")); });
    grid->addWidget(zero, 3, 1);
    auto *back = new PinPadKey({}, QStringLiteral("backspace"), this);
    back->setObjectName(QStringLiteral("pinKey_backspace"));
    connect(back, &QAbstractButton::clicked, this, [this] { if (m_onBackspace) m_onBackspace(); });
    grid->addWidget(back, 3, 2);
    // Equal stretch gives the three columns the same width, whatever width the pad gets.
    for (int c = 0; c < 3; ++c)
        grid->setColumnStretch(c, 1);
    // Keys keep their height; a short window scrolls rather than squeezing them.
    setMinimumHeight(4 * (PinPadKey::kHeight + 2 * kSpace));
}

PinPadKey *PinPad::key(const QString &name) const
{
    // Looks keys up by the object names set in the constructor; an unknown name gives null.
    return findChild<PinPadKey *>(QStringLiteral("pinKey_") + name);
}

} // namespace mirevo
