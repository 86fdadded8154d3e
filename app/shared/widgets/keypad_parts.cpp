/*
 * Paints the keypad's own buttons: digit or icon keys, the primary action button with its busy
 * spinner, and round icon buttons. Keys and icon buttons take the focus only by Tab and get the
 * shared focus ring through wt::keyboardReachable. The action button takes no focus. Every face is
 * drawn by hand in paintEvent from theme colours, with a darker fill while pressed.
 */
#include "shared/widgets/keypad_parts.h"

#include "core/theme/app_colors.h"
#include "core/theme/app_text_styles.h"
#include "shared/widgets/focus_mark.h"
#include "shared/widgets/widget_theme.h"

#include <QFontMetrics>
#include <QPainter>

namespace mirevo {

namespace {
// The action key's label at the keyboard's size for it.
QFont labelFont(int px) { return AppTextStyles::regular().withWeight(600).withSize(px).font(); }
} // namespace

KeypadKey::KeypadKey(const QString &text, const QString &icon, int textPx, QWidget *parent)
    : QAbstractButton(parent)
    , m_icon(icon)
    , m_px(textPx)
{
    setText(text);
    // Reached with Tab and pressed with Enter or Space, showing the focus mark; a click
    // leaves the keys where they were.
    wt::keyboardReachable(this, 12, Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
}

void KeypadKey::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset puts the 1-px border on whole pixels inside the widget.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(wt::cardBorder(), 1));
    p.setBrush(isDown() ? wt::appBg() : wt::surface());
    p.drawRoundedRect(r, m_radius, m_radius);
    // When an icon is set, the text is not drawn.
    if (!m_icon.isEmpty()) {
        wt::drawIcon(p, r, m_icon, wt::ink(), m_px);
        return;
    }
    p.setFont(AppTextStyles::medium().withSize(m_px).font());
    p.setPen(wt::ink());
    p.drawText(r, Qt::AlignCenter, text());
}

KeypadActionButton::KeypadActionButton(const QString &label, QWidget *parent)
    : QAbstractButton(parent)
{
    setText(label);
    // Never focused: the keyboard's Enter drives the action through HardwareKeys, not through this
    // button.
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    m_spinTimer.setInterval(50);
    connect(&m_spinTimer, &QTimer::timeout, this, [this] {
        // 30 degrees every 50 ms makes 12 steps, one turn each 600 ms.
        m_spin = (m_spin + 30) % 360;
        update();
    });
}

void KeypadActionButton::setBusy(bool busy)
{
    m_busy = busy;
    if (busy)
        m_spinTimer.start();
    else
        m_spinTimer.stop();
    update();
}

void KeypadActionButton::setMetrics(int labelPx, int spinnerPx, int padV)
{
    m_labelPx = labelPx;
    m_spinnerPx = spinnerPx;
    m_padV = padV;
    updateGeometry();
    update();
}

QSize KeypadActionButton::sizeHint() const
{
    const QFontMetrics fm(labelFont(m_labelPx));
    // The 32 px matches the 16-px inner margins at paint time. Height fits the taller of label and
    // spinner, so turning busy does not resize: font height 20, spinner 24, padV 10 gives 44.
    return {fm.horizontalAdvance(text()) + 32, std::max(fm.height(), m_spinnerPx) + 2 * m_padV};
}

void KeypadActionButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QColor fill = AppColors::primaryFixed();
    // A busy button that is also disabled keeps its full fill, so the spinner stays readable.
    if (!isEnabled() && !m_busy)
        fill.setAlphaF(0.5);
    else if (isDown())
        fill = wt::pressedFace(fill);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(r, 8, 8);
    if (m_busy) {
        p.setPen(QPen(AppColors::white(), 2, Qt::SolidLine, Qt::RoundCap));
        const double s = m_spinnerPx;
        // Qt angles are in sixteenths of a degree; a negative start makes the 270-degree arc turn
        // clockwise as m_spin grows.
        p.drawArc(QRectF(r.center().x() - s / 2, r.center().y() - s / 2, s, s), -m_spin * 16, 270 * 16);
        return;
    }
    const QFont font = labelFont(m_labelPx);
    p.setFont(font);
    p.setPen(AppColors::white());
    const QRectF inner = r.adjusted(16, 0, -16, 0);
    // Long labels are cut with an ellipsis to the inner width.
    p.drawText(inner, Qt::AlignCenter, QFontMetrics(font).elidedText(text(), Qt::ElideRight, int(inner.width())));
}

IconButton::IconButton(const QString &icon, int px, QColor color, QWidget *parent)
    : QAbstractButton(parent)
    , m_icon(icon)
    , m_px(px)
    , m_color(color)
{
    // The button has a fixed 12-px margin around the icon; with px 24 it is a 48-px square.
    setFixedSize(px + 24, px + 24);
    setCursor(Qt::PointingHandCursor);
    // A radius of half the side makes the focus ring a circle that matches the pressed ellipse.
    wt::keyboardReachable(this, (px + 24) / 2.0, Qt::TabFocus);
}

void IconButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (isDown()) {
        p.setPen(Qt::NoPen);
        p.setBrush(AppColors::black(20));
        p.drawEllipse(rect());
    }
    // An invalid colour falls back to the theme ink.
    wt::drawIcon(p, rect(), m_icon, m_color.isValid() ? m_color : wt::ink(), m_px);
}

} // namespace mirevo
