/*
 * Paints a rounded, themed push button: an optional icon and the label centred together, a drop
 * shadow that falls only outside the face, and a turning arc in place of the content while
 * loading. The action, the isDisabled flag and the loading state all feed refreshEnabled. That
 * keeps QAbstractButton's enabled state as the one test that the colours, shadow and icon read.
 * The size hints are the label's measured width plus padding, never under 100×44. shownLabel
 * elides only once the widget is narrower than the label needs with the reduced padding.
 */
#include "shared/widgets/custom_button.h"

#include "core/theme/app_colors.h"
#include "core/theme/app_text_styles.h"
#include "shared/widgets/widget_theme.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

#include <cmath>

namespace mirevo {

namespace {
constexpr int kRadius = 12;
constexpr int kPadH = 24;    // side padding at the preferred width
constexpr int kMinPadH = 12; // side padding a squeezed button still keeps
constexpr int kInset = 1;    // the face is drawn 1 px inside the widget on each side
// Fixed height of both size hints; ButtonSize does not change it.
constexpr int kHeight = 44;
constexpr int kMinWidth = 100;
constexpr int kIcon = 20;
constexpr int kIconGap = 8;
QColor brandGreen() { return AppColors::primaryFixed(); }
QFont labelFont() { return AppTextStyles::button().font(); }
} // namespace

CustomButton::CustomButton(const QString &label, std::function<void()> onPressed, ButtonVariant variant,
                           ButtonSize size, const QString &icon, Flags flags, QWidget *parent)
    : QAbstractButton(parent)
    , m_variant(variant)
    , m_size(size)
    , m_icon(icon)
    , m_flags(flags)
{
    setObjectName(QStringLiteral("customButton"));
    setText(label);
    setCursor(Qt::PointingHandCursor);
    // Full-width buttons expand across their row; every button keeps a fixed height.
    setSizePolicy(flags.isFullWidth ? QSizePolicy::Expanding : QSizePolicy::Preferred, QSizePolicy::Fixed);
    // Connected before any action is set; the handler reads m_onPressed at click time and
    // re-checks isLoading.
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_onPressed && !m_flags.isLoading)
            m_onPressed();
    });
    setOnPressed(std::move(onPressed));
    // 30° every 50 ms turns the arc once every 12 ticks, 600 ms.
    m_spinTimer.setInterval(50);
    connect(&m_spinTimer, &QTimer::timeout, this, [this] {
        m_spin = (m_spin + 30) % 360;
        update();
    });
    // The initial flag goes through setLoading so the timer and the enabled state start out
    // consistent with it.
    setLoading(flags.isLoading);
}

void CustomButton::setOnPressed(std::function<void()> onPressed)
{
    m_onPressed = std::move(onPressed);
    refreshEnabled();
}

void CustomButton::setLoading(bool loading)
{
    m_flags.isLoading = loading;
    if (loading)
        m_spinTimer.start();
    else
        m_spinTimer.stop();
    refreshEnabled();
    update();
}

void CustomButton::refreshEnabled()
{
    // For example, a button built with no action is disabled even though isDisabled is false, and
    // loading disables it too.
    setEnabled(m_onPressed && !m_flags.isDisabled && !m_flags.isLoading);
}

QColor CustomButton::fillColor() const
{
    // Disabled filled variants share one grey; outline and text stay transparent either way.
    const bool on = isEnabled();
    switch (m_variant) {
    case ButtonVariant::primary: return on ? wt::primary() : wt::buttonBackgroundDisable();
    case ButtonVariant::secondary: return on ? AppColors::secondaryButton() : wt::buttonBackgroundDisable();
    case ButtonVariant::outline:
    case ButtonVariant::text: return AppColors::transparent();
    case ButtonVariant::warning: return on ? AppColors::warning() : wt::buttonBackgroundDisable();
    }
    // Reached only for a value outside the enum.
    return AppColors::transparent();
}

QColor CustomButton::labelColor() const
{
    // The label keeps its variant colour when disabled.
    switch (m_variant) {
    case ButtonVariant::primary: return AppColors::onPrimary(); // white would not read on the dark theme's green
    case ButtonVariant::warning: return AppColors::onBanner(AppColors::warning()); // white on the amber reads 2.1:1
    case ButtonVariant::secondary: return wt::ink();
    case ButtonVariant::outline:
    case ButtonVariant::text: return brandGreen();
    }
    return wt::ink();
}

int CustomButton::iconWidth() const
{
    if (m_icon.isEmpty())
        return 0;
    // An icon alone takes 20 px; with a label it also takes the 8 px gap, 28 px.
    return text().isEmpty() ? kIcon : kIcon + kIconGap;
}

int CustomButton::contentWidth() const
{
    // Fractional advances add up over a long label; round up so the last glyph is never elided.
    return iconWidth() + int(std::ceil(QFontMetricsF(labelFont()).horizontalAdvance(text())));
}

QString CustomButton::shownLabel() const
{
    // Worked case: 100 px wide with an icon and a label gives 100 − 2 − 24 − 28 = 46 px for the
    // text.
    const int avail = width() - 2 * kInset - 2 * kMinPadH - iconWidth();
    // Clamped so a very narrow widget never passes a negative width.
    return QFontMetricsF(labelFont()).elidedText(text(), Qt::ElideRight, std::max(0, avail));
}

QSize CustomButton::sizeHint() const
{
    // For example, a 60 px label with no icon gives 60 + 2×(24+1) = 110, so 110×44; a 40 px label
    // gives 90, raised to 100.
    return {std::max(kMinWidth, contentWidth() + 2 * (kPadH + kInset)), kHeight};
}

QSize CustomButton::minimumSizeHint() const
{
    // Same sum with 12 px padding: the 60 px label needs 60 + 26 = 86, raised to 100.
    return {std::max(kMinWidth, contentWidth() + 2 * (kMinPadH + kInset)), kHeight};
}

void CustomButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The face loses 1 px on three sides and 3 px at the bottom, leaving room for the shadow drawn
    // 2 px lower.
    const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -3);
    // Text buttons and disabled buttons get no shadow.
    const bool raised = m_variant != ButtonVariant::text && isEnabled();
    if (raised) {
        // The shadow shows only outside the face: an outline button's clear face stays clear.
        QPainterPath face;
        face.addRoundedRect(r, kRadius, kRadius);
        QPainterPath around;
        around.addRect(rect());
        p.save();
        p.setClipPath(around.subtracted(face));
        p.setPen(Qt::NoPen);
        p.setBrush(AppColors::dropShadow(0.2, 0.4));
        p.drawRoundedRect(r.translated(0, 2), kRadius, kRadius);
        p.restore();
    }
    QColor fill = fillColor();
    if (isDown() && isEnabled())
        fill = fill.alpha() == 0 ? AppColors::withAlpha(brandGreen(), 30 / 255.0) : wt::pressedFace(fill);
    p.setBrush(fill);
    if (m_variant == ButtonVariant::outline)
        p.setPen(QPen(isEnabled() ? brandGreen() : wt::grayText(), 1));
    else
        p.setPen(Qt::NoPen);
    p.drawRoundedRect(r, kRadius, kRadius);
    if (wt::showsFocusRing(this))
        wt::drawFocusRing(p, r, kRadius);

    if (m_flags.isLoading) {
        p.setPen(QPen(labelColor(), 2, Qt::SolidLine, Qt::RoundCap));
        const QRectF c(r.center().x() - 10, r.center().y() - 10, 20, 20);
        // Qt angles are in sixteenths of a degree; the start angle grows negative as m_spin rises,
        // so the 270° arc turns clockwise.
        p.drawArc(c, -m_spin * 16, 270 * 16);
        // Loading shows only the arc: no icon and no label.
        return;
    }
    const QFont font = labelFont();
    const QFontMetricsF fm(font);
    const int iconW = iconWidth();
    const QString shown = shownLabel();
    const double textW = fm.horizontalAdvance(shown);
    // Centres the icon and text as one block: centre 60, icon 28 and text 40 start at x = 26.
    double x = r.center().x() - (iconW + textW) / 2.0;
    if (!m_icon.isEmpty()) {
        wt::drawIcon(p, QRectF(x, r.center().y() - kIcon / 2.0, kIcon, kIcon), m_icon,
                     isEnabled() ? labelColor() : wt::grayText(), kIcon);
        x += iconW;
    }
    p.setFont(font);
    p.setPen(labelColor());
    // One extra pixel and TextDontClip keep the measured width's rounding from cutting the last
    // glyph.
    p.drawText(QRectF(x, r.top(), textW + 1, r.height()), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextDontClip, shown);
}

void CustomButton::focusInEvent(QFocusEvent *event)
{
    wt::noteFocusIn(this, event);
    QAbstractButton::focusInEvent(event);
}

void CustomButton::keyPressEvent(QKeyEvent *event)
{
    // Return is handled by wt::clickOnReturn when it reports true; every other key, Space
    // included, goes to the base class.
    if (!wt::clickOnReturn(this, event))
        QAbstractButton::keyPressEvent(event);
}

} // namespace mirevo
