#include "shared/widgets/toggle_switch.h"

#include "core/theme/app_colors.h"
#include "shared/widgets/widget_theme.h"

#include <QKeyEvent>
#include <QPainter>

namespace mirevo {

ToggleSwitch::ToggleSwitch(bool on, QWidget *parent)
    : QAbstractButton(parent)
{
    setCheckable(true);
    setChecked(on);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setFixedSize(sizeHint());
}

void ToggleSwitch::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF track = QRectF(rect()).adjusted(1, 3, -1, -3);
    QColor fill = isChecked() ? AppColors::primary() : AppColors::lineStrong();
    if (!isChecked() && AppColors::isDark())
        fill = AppColors::grayText().darker(160);
    if (!isEnabled())
        fill.setAlphaF(0.4);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(track, track.height() / 2, track.height() / 2);
    const double d = height() - 4;
    const double x = isChecked() ? width() - d - 2 : 2;
    p.setBrush(AppColors::white());
    p.setPen(QPen(AppColors::knobOutline(), 1));
    p.drawEllipse(QRectF(x, 2, d, d));
    if (wt::showsFocusRing(this))
        wt::drawFocusRing(p, QRectF(rect()), height() / 2.0);
}

void ToggleSwitch::focusInEvent(QFocusEvent *event)
{
    wt::noteFocusIn(this, event);
    QAbstractButton::focusInEvent(event);
}

void ToggleSwitch::keyPressEvent(QKeyEvent *event)
{
    // Only Space flips a switch. Enter is a key people press at the till: one that reaches a
    // focused switch is refused here, not passed on to the row around it.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

} // namespace mirevo
