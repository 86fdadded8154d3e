#pragma once
// The card a bottom sheet's content sits on, and a scroll area that scrolls over it: sheets
// themselves are transparent, so anything left unfilled shows the scrim and the page behind.
#include <QWidget>

class QScrollArea;

namespace mirevo {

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

} // namespace mirevo
