#pragma once
// The card a bottom sheet's content sits on, and a scroll area that scrolls over it: sheets
// themselves are transparent, so anything left unfilled shows the scrim and the page behind.
#include <QColor>
#include <QWidget>

#include <functional>
#include <optional>

class QAbstractScrollArea;
class QHBoxLayout;
class QLabel;
class QScrollArea;

namespace mirevo {

class IconButton;

// A surface-coloured card with the sheet's rounded corners.
class SheetSurface : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *event) override;
};

// A frameless, width-following scroll area over `content`, both filled with the surface colour.
QScrollArea *sheetScrollArea(QWidget *content, const QString &objectName, QWidget *parent = nullptr);

// Paints a bottom sheet's own card over the whole of `sheet` (from its paintEvent): rounded top
// corners running off the bottom edge, and the grab handle `handleTop` px from the top.
// Invalid colours take the surface and the strong line colour.
void paintSheetCard(QWidget *sheet, qreal handleTop = 12, QColor fill = QColor(), QColor handle = QColor());

// A widget on a card whose paint is one colour inside, away from its edge (a list's row within
// its rounded outline). The card's underlay fills the widgets on it with that colour where it
// holds, instead of painting the widget again beneath each of them.
class PlainInside
{
public:
    virtual ~PlainInside() = default;
    // The one colour this widget paints over the whole of `area` (its own coordinates), if any.
    virtual std::optional<QColor> colorWithin(const QRect &area) const = 0;
};

// Keeps what repaints inside a sheet's card on the card: every widget inside `content`, those
// there now and those added later, paints first what lies under it on the card (the surface,
// then what each widget around it paints there) and so counts as opaque. A key in a field, a
// hovered row or a scrolled list then repaints that widget alone, never the scrim, the
// sheets and the page beneath the card. `content` must lie on the card's surface colour
// (a sheet's own content, or one that paints its own card). `contentPaintsOnlySurface`: where
// its widgets lie, `content` paints nothing but the surface (or nothing at all), so it is not
// painted again beneath each of them when they paint.
void paintOverCard(QWidget *content, bool contentPaintsOnlySurface = false);

// Shows, hides or resizes widgets inside `area` (an opaque part of a card that paintOverCard
// covers) without repainting what lies beneath the card: Qt repaints a hidden, moved or
// resized widget's old place from the window down, through every widget under the sheet.
// `change` runs with the area's repaints held; its layouts are applied at once and the area
// alone is repainted.
void changeOnCard(QWidget *area, const std::function<void()> &change);

// Keeps a scroll area inside a card from repainting what lies beneath the card: its vertical
// bar never appears or goes (it shows only the surface while there is nothing to scroll; a
// bar coming or going resizes the view), and a scroll area's widget moved far repaints the
// view alone.
void keepScrollOnCard(QAbstractScrollArea *area);

// The grey close mark of a sheet's header: dismisses the adaptive sheet around `sheet`.
IconButton *sheetCloseButton(QWidget *sheet, const QString &objectName);

// A sheet's header row: its icon in the primary colour, the title taking the room, the close mark.
QHBoxLayout *sheetHeader(QWidget *sheet, const QString &icon, QLabel *title, const QString &closeName);

} // namespace mirevo
