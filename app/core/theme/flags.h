#pragma once
// The two country flags of the language chooser, painted so they look the same where no
// colour emoji font is installed. Their colours are the flags' own, in both themes.
#include <QRectF>
#include <QString>

class QPainter;

namespace mirevo::flags {

// Paints the flag of a language code ("lt" Lithuania, anything else the United States)
// into the rectangle, with slightly rounded corners.
void paint(QPainter &painter, const QRectF &rect, const QString &languageCode);

} // namespace mirevo::flags
