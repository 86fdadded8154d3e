#include "shared/widgets/sheet_surface.h"

#include "core/theme/app_colors.h"
#include "core/theme/app_dimensions.h"
#include "core/utils/localization.h"
#include "shared/widgets/adaptive_sheet.h"
#include "shared/widgets/keypad_parts.h"
#include "shared/widgets/widget_theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollArea>

namespace mirevo {

namespace {

// Fills a widget's repainted area with the surface colour before the widget paints itself.
class CardUnderlay : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *widget = static_cast<QWidget *>(watched);
        switch (event->type()) {
        case QEvent::Paint: {
            QPainter p(widget);
            p.fillRect(static_cast<QPaintEvent *>(event)->rect(), AppColors::surface());
            break;
        }
        case QEvent::Polish:
        case QEvent::StyleChange:
        case QEvent::Show:
            // A style sheet's polish takes the attribute off again.
            widget->setAttribute(Qt::WA_OpaquePaintEvent);
            break;
        default:
            break;
        }
        return false;
    }
};

} // namespace

void paintOverCard(QWidget *content)
{
    // A widget that is not opaque is repainted from the window down, through every widget
    // under it; an opaque one alone. Installed after the widgets' own filters, so it runs first.
    auto *underlay = new CardUnderlay(content);
    for (QWidget *w : content->findChildren<QWidget *>()) {
        w->setAttribute(Qt::WA_TranslucentBackground, false);
        w->setAttribute(Qt::WA_NoSystemBackground, false);
        w->setAttribute(Qt::WA_OpaquePaintEvent);
        w->installEventFilter(underlay);
    }
}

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

void paintSheetCard(QWidget *sheet, qreal handleTop, QColor fill, QColor handle)
{
    QPainter p(sheet);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(fill.isValid() ? fill : AppColors::surface());
    // The bottom corners fall outside: the sheet meets the window's edge square.
    p.drawRoundedRect(QRectF(sheet->rect()).adjusted(0, 0, 0, 20), 20, 20);
    p.setBrush(handle.isValid() ? handle : AppColors::lineStrong());
    p.drawRoundedRect(QRectF((sheet->width() - 40) / 2.0, handleTop, 40, 4), 2, 2);
}

IconButton *sheetCloseButton(QWidget *sheet, const QString &objectName)
{
    auto *close = new IconButton(QStringLiteral("close"), 24, AppColors::grayText(), sheet);
    close->setObjectName(objectName);
    close->setToolTip(t(QStringLiteral("common.close")));
    close->setFixedSize(36, 36);
    QObject::connect(close, &QAbstractButton::clicked, sheet, [sheet] { AdaptiveSheet::close(sheet); });
    return close;
}

QHBoxLayout *sheetHeader(QWidget *sheet, const QString &icon, QLabel *title, const QString &closeName)
{
    auto *header = new QHBoxLayout;
    header->setSpacing(10);
    header->addWidget(wt::iconLabel(icon, 24, AppColors::primaryFixed(), sheet));
    header->addWidget(title, 1);
    header->addWidget(sheetCloseButton(sheet, closeName));
    return header;
}

} // namespace mirevo
