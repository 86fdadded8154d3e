#pragma once
// Icons from the bundled Material Icons font, drawn as glyphs in any size and colour.
// Names are the font's icon names ("shopping_cart"); the ones the app uses are in a small
// table of code points. Another name still draws through the font's ligatures.
#include <QColor>
#include <QFont>
#include <QIcon>
#include <QPixmap>
#include <QString>

#include <optional>

class QPainter;

namespace mirevo {

class MaterialIcon
{
public:
    // Code point of a name from the table; none for a name the table does not hold.
    static std::optional<char32_t> codePoint(const QString &name);
    // The names of the table, sorted.
    static QStringList names();

    static QFont font(int pixelSize);

    // A square pixmap of side `size` (logical pixels) with the glyph centred. A device
    // pixel ratio of 0 takes the application's.
    static QPixmap pixmap(const QString &name, int size, const QColor &color, qreal dpr = 0);
    static QPixmap pixmap(char32_t codePoint, int size, const QColor &color, qreal dpr = 0);

    // An icon that draws the glyph sharp at every requested size; disabled and selected
    // states get their own colours when given (disabled defaults to the colour at 38 %).
    static QIcon icon(const QString &name, const QColor &color, const QColor &disabled = QColor());
    static QIcon icon(char32_t codePoint, const QColor &color, const QColor &disabled = QColor());

    // Draws the glyph centred in rect.
    static void paint(QPainter *painter, const QRectF &rect, const QString &name, const QColor &color);
    static void paint(QPainter *painter, const QRectF &rect, char32_t codePoint, const QColor &color);

    static QString glyphText(const QString &name);
    static QString glyphText(char32_t codePoint);
};

} // namespace mirevo
