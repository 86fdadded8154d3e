#pragma once
// The box every dashboard element sits in: rounded 16, a one-pixel border and the theme's
// surface fill; and the three fixed accents the dashboard uses.
#include "core/theme/app_colors.h"

#include <QColor>
#include <QRectF>

class QPainter;

namespace mirevo::dashboard {

inline QColor brandGreen() { return AppColors::primaryFixed(); }
inline QColor amber() { return AppColors::warning(); }
inline QColor red() { return AppColors::error(); }

inline constexpr qreal kCardRadius = 16;

// Paints the card into `rect` (the widget's whole rectangle).
void paintCard(QPainter &painter, const QRectF &rect);

} // namespace mirevo::dashboard
