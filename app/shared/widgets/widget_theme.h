#pragma once
// The theme values the shared widgets read, in one place.
#include <QColor>

namespace mirevo::wt {

bool isDark();
QColor surface();
QColor ink();
QColor inkInverted();
QColor grayText();
QColor cardBorder();
QColor appBg();
QColor primary();
QColor buttonBackgroundDisable();

} // namespace mirevo::wt

#include <QFont>
#include <QRectF>
#include <QString>
class QPainter;

namespace mirevo::wt {

QFont textFont(int px, int weight = 400);
QFont iconFont(int px);
// Draws a Material icon (by its ligature name) centred in the rectangle.
void drawIcon(QPainter &painter, const QRectF &rect, const QString &name, const QColor &color, int px);

} // namespace mirevo::wt
