#include "shared/widgets/widget_theme.h"

#include "core/theme/app_colors.h"
#include "core/theme/app_text_styles.h"
#include "core/theme/material_icon.h"

#include <QAbstractButton>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>

#include <algorithm>

namespace mirevo::wt {

bool isDark() { return AppColors::isDark(); }
QColor surface() { return AppColors::surface(); }
QColor ink() { return AppColors::ink(); }
QColor inkInverted() { return AppColors::inkInverted(); }
QColor grayText() { return AppColors::grayText(); }
QColor cardBorder() { return AppColors::cardBorder(); }
QColor appBg() { return AppColors::appBg(); }
QColor primary() { return AppColors::primary(); }
QColor buttonBackgroundDisable() { return AppColors::buttonBackgroundDisable(); }

QFont iconFont(int px)
{
    return MaterialIcon::font(px);
}

void drawIcon(QPainter &painter, const QRectF &rect, const QString &name, const QColor &color, int px)
{
    const QRectF box(rect.center().x() - px / 2.0, rect.center().y() - px / 2.0, px, px);
    MaterialIcon::paint(&painter, box, name, color);
}

QLabel *textLabel(const QString &text, const TextStyle &style, QWidget *parent, bool wrap)
{
    auto *l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(wrap);
    l->setAutoFillBackground(false);
    l->setAttribute(Qt::WA_TranslucentBackground);
    style.applyTo(l);
    return l;
}

void fillBackground(QWidget *widget, const QColor &color)
{
    widget->setAutoFillBackground(true);
    QPalette pal = widget->palette();
    pal.setColor(QPalette::Window, color);
    widget->setPalette(pal);
}

QLabel *iconLabel(const QString &name, int px, const QColor &color, QWidget *parent)
{
    auto *l = new QLabel(parent);
    l->setPixmap(MaterialIcon::pixmap(name, px, color));
    l->setFixedSize(px, px);
    // What a restyle needs to paint the icon again in the new theme's colour.
    l->setProperty("iconName", name);
    l->setProperty("iconPx", px);
    l->setStyleSheet(QStringLiteral("background: transparent;"));
    return l;
}

void drawFocusRing(QPainter &painter, const QRectF &face, qreal radius)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(AppColors::ink(), 2));
    painter.setBrush(Qt::NoBrush);
    const QRectF ring = face.adjusted(1, 1, -1, -1);
    const qreal r = std::max<qreal>(0, std::min(radius - 1, std::min(ring.width(), ring.height()) / 2));
    painter.drawRoundedRect(ring, r, r);
    painter.restore();
}

void noteFocusIn(QWidget *widget, QFocusEvent *event)
{
    if (!widget || !event)
        return;
    switch (event->reason()) {
    case Qt::TabFocusReason:
    case Qt::BacktabFocusReason:
    case Qt::ShortcutFocusReason: widget->setProperty("keyboardFocus", true); break;
    case Qt::ActiveWindowFocusReason:
    case Qt::PopupFocusReason: break; // focus coming back keeps how it came first
    default: widget->setProperty("keyboardFocus", false); break;
    }
}

bool showsFocusRing(const QWidget *widget)
{
    return widget && widget->hasFocus() && widget->property("keyboardFocus").toBool();
}

bool clickOnReturn(QAbstractButton *button, QKeyEvent *event)
{
    if (!button || !event || !button->isEnabled() || event->modifiers() & ~Qt::KeypadModifier)
        return false;
    if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter)
        return false;
    if (!event->isAutoRepeat())
        button->click();
    event->accept();
    return true;
}

} // namespace mirevo::wt
