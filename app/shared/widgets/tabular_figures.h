#pragma once
// Figures that line up: every digit laid out in a cell of one width (the font's widest
// digit), whatever the font's own digits are. Qt 6.4 cannot ask a font for its tabular
// figures, so amounts, totals and counts are laid out here instead.
#include <QFont>
#include <QRectF>
#include <QString>

class QLabel;
class QPainter;

namespace mirevo {

namespace tabular {

// The width of one digit's cell.
qreal digitCell(const QFont &font);
// The height of a line of figures: 1.2 times the type size, to the nearest pixel. Digits,
// the euro sign and the signs rise to the capitals' height and only a comma hangs below the
// baseline, so the font's own line, which also holds accented capitals and cedillas, would
// add empty room.
int lineHeight(const QFont &font);
// The width of the text with its digits in cells.
qreal width(const QFont &font, const QString &text);
// The text cut with an ellipsis at the end to fit `room`, measured as it is drawn.
QString elided(const QFont &font, const QString &text, qreal room);
// Draws the text in the painter's font and pen, placed in `rect` by `align` (horizontal and
// vertical), digits centred in their cells. Text wider than the rect overflows it as
// drawText would.
void draw(QPainter &painter, const QRectF &rect, Qt::Alignment align, const QString &text);

// What a one-line label of figures needs, and its painting (cut with an ellipsis when it
// lacks room): for the labels that show amounts.
QSize figureLabelSizeHint(const QLabel *label);
void paintFigureLabel(QLabel *label);

} // namespace tabular

} // namespace mirevo
