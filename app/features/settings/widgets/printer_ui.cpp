/*
 * Shared look of the printer screens. Small switch tables turn interfaces and statuses into
 * Material icon names and theme colours, and label() builds plain-text styled labels. ChoiceChip
 * and TintButton paint themselves: each computes its size in sizeHint() and lays out icon and text
 * again in paintEvent() with the same widths. A change to padding or icon size must therefore be
 * made in both methods.
 */
#include "features/settings/widgets/printer_ui.h"

#include "core/theme/app_colors.h"
#include "core/theme/app_dimensions.h"
#include "core/theme/app_text_styles.h"
#include "core/theme/material_icon.h"
#include "shared/widgets/focus_mark.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>

namespace mirevo::printer_ui {

// Ethernet uses the "cable" icon. A value outside the listed cases falls through to an empty name.
QString interfaceIcon(PrinterInterface v)
{
    switch (v) {
    case PrinterInterface::bluetooth: return QStringLiteral("bluetooth");
    case PrinterInterface::usb: return QStringLiteral("usb");
    case PrinterInterface::wifi: return QStringLiteral("wifi");
    case PrinterInterface::ethernet: return QStringLiteral("cable");
    }
    return QString();
}

// Connected and ready share the accent colour and differ only by icon. An unlisted value gets the
// inactive colour.
QColor statusColor(PrinterStatus v)
{
    switch (v) {
    case PrinterStatus::disconnected: return AppColors::inactive();
    case PrinterStatus::connecting: return AppColors::warning();
    case PrinterStatus::connected:
    case PrinterStatus::ready: return AppColors::primaryFixed();
    case PrinterStatus::error: return AppColors::error();
    }
    return AppColors::inactive();
}

QString statusIcon(PrinterStatus v)
{
    switch (v) {
    case PrinterStatus::disconnected: return QStringLiteral("radio_button_unchecked");
    case PrinterStatus::connecting: return QStringLiteral("sync");
    case PrinterStatus::connected: return QStringLiteral("check_circle");
    case PrinterStatus::ready: return QStringLiteral("trip_origin");
    case PrinterStatus::error: return QStringLiteral("error");
    }
    return QString();
}

// The plain-text format keeps names from devices or records from being read as rich text. An
// invalid (default) colour leaves the style's own colour in place.
QLabel *label(const QString &text, const TextStyle &style, const QColor &color, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    (color.isValid() ? style.withColor(color) : style).applyTo(l);
    return l;
}

QLabel *heading(const QString &text, QWidget *parent)
{
    return label(text, AppTextStyles::labelStrong(), AppColors::ink(), parent);
}

ChoiceChip::ChoiceChip(const QString &text, const QString &icon, QWidget *parent)
    : QAbstractButton(parent)
    , m_icon(icon)
{
    setText(text);
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    wt::keyboardReachable(this, AppDimensions::borderRadiusMdAll());
    setFont(AppTextStyles::buttonSmall().font());
}

// Width is the text advance, plus 24 for an 18px icon with a 6px gap, plus 16 padding on each
// side; e.g. 60px of text with an icon gives 60 + 24 + 32 = 116. Height is m_height, which is 40
// unless setMinimumHeightHint changed it.
QSize ChoiceChip::sizeHint() const
{
    const QFontMetrics fm(font());
    const int iconW = m_icon.isEmpty() ? 0 : 18 + 6;
    return QSize(fm.horizontalAdvance(text()) + iconW + 32, m_height);
}

void ChoiceChip::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal radius = AppDimensions::effectiveRadius(AppDimensions::borderRadiusMdAll(), r.width(), r.height());
    const QColor accent = AppColors::primaryFixed();
    QColor fg = isChecked() ? AppColors::white() : AppColors::textBody();
    if (isChecked()) {
        p.setPen(Qt::NoPen);
        p.setBrush(accent);
    } else {
        p.setPen(QPen(AppColors::lineStrong(), 1));
        p.setBrush(AppColors::surface());
    }
    // Opacity is set before any drawing, so a disabled chip fades its fill, border, icon and text
    // alike.
    if (!isEnabled())
        p.setOpacity(0.5);
    p.drawRoundedRect(r, radius, radius);
    const QFontMetrics fm(font());
    const int iconW = m_icon.isEmpty() ? 0 : 18 + 6;
    const int contentW = fm.horizontalAdvance(text()) + iconW;
    // Icon and text are centred as one block: x starts half the content width left of the centre.
    // The text box gets 2px of slack so the last glyph is not clipped.
    qreal x = r.center().x() - contentW / 2.0;
    if (!m_icon.isEmpty()) {
        MaterialIcon::paint(&p, QRectF(x, r.center().y() - 9, 18, 18), m_icon, fg);
        x += iconW;
    }
    p.setPen(fg);
    p.setFont(font());
    p.drawText(QRectF(x, r.top(), contentW - iconW + 2, r.height()), Qt::AlignVCenter | Qt::AlignLeft, text());
}

TintButton::TintButton(const QString &text, const QString &icon, const QColor &color, QWidget *parent)
    : QAbstractButton(parent)
    , m_icon(icon)
    , m_color(color)
{
    setText(text);
    setCursor(Qt::PointingHandCursor);
    wt::keyboardReachable(this, AppDimensions::borderRadiusMdAll());
    setFont(AppTextStyles::hint().withColor(AppColors::textBody()).font());
}

// Icon-only buttons get 16 of padding and text buttons 24; e.g. an icon with no text is 24 + 0 +
// 16 = 40 wide. The height is always 36.
QSize TintButton::sizeHint() const
{
    const int iconW = m_icon.isEmpty() ? 0 : 18 + 6;
    const int textW = text().isEmpty() ? 0 : QFontMetrics(font()).horizontalAdvance(text());
    return QSize(textW + iconW + (text().isEmpty() ? 16 : 24), 36);
}

void TintButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill = m_color;
    // The fill deepens with interaction: 0.1 alpha at rest, 0.16 when hovered and 0.22 when
    // pressed.
    fill.setAlphaF(isDown() ? 0.22 : underMouse() ? 0.16 : 0.1);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    const qreal radius = AppDimensions::borderRadiusSmAll();
    p.drawRoundedRect(QRectF(rect()), radius, radius);
    // Without text the 6px gap is dropped, so an icon-only button centres just the 18px icon.
    const int iconW = m_icon.isEmpty() ? 0 : (text().isEmpty() ? 18 : 18 + 6);
    const int textW = text().isEmpty() ? 0 : QFontMetrics(font()).horizontalAdvance(text());
    qreal x = (width() - iconW - textW) / 2.0;
    if (!m_icon.isEmpty()) {
        MaterialIcon::paint(&p, QRectF(x, (height() - 18) / 2.0, 18, 18), m_icon, m_color);
        x += iconW;
    }
    p.setPen(m_color);
    p.setFont(font());
    p.drawText(QRectF(x, 0, textW + 2, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
}

} // namespace mirevo::printer_ui
