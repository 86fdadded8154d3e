#pragma once
// The box every dashboard element sits in: rounded 16, a one-pixel border and the theme's
// surface fill; and the three fixed accents the dashboard uses.
#include <QColor>
#include <QRectF>

class QPainter;

namespace mirevo::dashboard {

inline QColor brandGreen() { return QColor(0x65A949); }
inline QColor amber() { return QColor(0xF59E0B); }
inline QColor red() { return QColor(0xEF4444); }

inline constexpr qreal kCardRadius = 16;

// Paints the card into `rect` (the widget's whole rectangle).
void paintCard(QPainter &painter, const QRectF &rect);

} // namespace mirevo::dashboard
