#include "shared/widgets/widget_theme.h"

#include "core/theme/app_colors.h"
#include "core/theme/app_text_styles.h"
#include "core/theme/material_icon.h"

#include <QLabel>
#include <QPainter>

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

} // namespace mirevo::wt
