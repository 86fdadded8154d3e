#include "shared/widgets/sheet_surface.h"

#include "core/theme/app_colors.h"
#include "core/theme/app_dimensions.h"

#include <QPainter>
#include <QScrollArea>

namespace mirevo {

void SheetSurface::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(AppColors::surface());
    const qreal r = AppDimensions::borderRadiusXlAll();
    p.drawRoundedRect(QRectF(rect()), r, r);
}

QScrollArea *sheetScrollArea(QWidget *content, const QString &objectName, QWidget *parent)
{
    auto *scroll = new QScrollArea(parent);
    scroll->setObjectName(objectName);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    for (QWidget *w : {scroll->viewport(), content}) {
        w->setAutoFillBackground(true);
        QPalette pal = w->palette();
        pal.setColor(QPalette::Window, AppColors::surface());
        w->setPalette(pal);
    }
    scroll->setWidget(content);
    return scroll;
}

} // namespace mirevo
