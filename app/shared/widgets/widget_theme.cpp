#include "shared/widgets/widget_theme.h"

#include <QApplication>
#include <QPalette>

namespace mirevo::wt {

bool isDark()
{
    return qApp && qApp->property("mirevoDark").toBool();
}
QColor surface() { return isDark() ? QColor(0x16201C) : QColor(Qt::white); }
QColor ink() { return isDark() ? QColor(0xF2F5F3) : QColor(0x161616); }
QColor inkInverted() { return isDark() ? QColor(0x161616) : QColor(Qt::white); }
QColor grayText() { return isDark() ? QColor(0x9CA3AF) : QColor(0x6B7280); }
QColor cardBorder() { return isDark() ? QColor(0x2B3632) : QColor(0xE5E7EB); }
QColor appBg() { return isDark() ? QColor(0x0E1512) : QColor(0xF9FAFB); }
QColor primary() { return QColor(0x65A949); }
QColor buttonBackgroundDisable() { return isDark() ? QColor(0x2B3632) : QColor(0xE5E7EB); }

} // namespace mirevo::wt

#include <QFontDatabase>
#include <QPainter>

namespace mirevo::wt {

static QString iconFamily()
{
    static const QString family = [] {
        const int id = QFontDatabase::addApplicationFont(QStringLiteral(":/assets/fonts/MaterialIcons-Regular.ttf"));
        const QStringList families = id >= 0 ? QFontDatabase::applicationFontFamilies(id) : QStringList();
        return families.isEmpty() ? QStringLiteral("Material Icons") : families.first();
    }();
    return family;
}

QFont textFont(int px, int weight)
{
    static const bool loaded = [] {
        for (const char *f : {"Inter-Regular.otf", "Inter-Medium.otf", "Inter-SemiBold.otf", "Inter-Bold.otf"})
            QFontDatabase::addApplicationFont(QStringLiteral(":/assets/fonts/") + QLatin1String(f));
        return true;
    }();
    Q_UNUSED(loaded);
    QFont font(QStringLiteral("Inter"));
    font.setPixelSize(px);
    font.setWeight(QFont::Weight(weight));
    return font;
}

QFont iconFont(int px)
{
    QFont font(iconFamily());
    font.setPixelSize(px);
    return font;
}

void drawIcon(QPainter &painter, const QRectF &rect, const QString &name, const QColor &color, int px)
{
    painter.save();
    painter.setFont(iconFont(px));
    painter.setPen(color);
    painter.drawText(rect, Qt::AlignCenter, name);
    painter.restore();
}

} // namespace mirevo::wt
