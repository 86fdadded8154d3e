#include "shared/widgets/sheet_surface.h"

#include "core/theme/app_colors.h"
#include "core/theme/app_dimensions.h"
#include "core/utils/localization.h"
#include "shared/widgets/adaptive_sheet.h"
#include "shared/widgets/keypad_parts.h"
#include "shared/widgets/widget_theme.h"

#include <QChildEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOption>

#include <memory>
#include <typeinfo>

namespace mirevo {

namespace {

// Set on every widget an underlay covers.
constexpr char kOnCard[] = "mirevoOnCard";

// Whether `w` paints nothing of its own beneath its children: a plain widget, a frameless
// scroll area, or the viewport a scroll area shows its widget in, none of them filled or
// styled. Painting one under a child would only cost its paint event.
bool paintsNothing(const QWidget *w)
{
    if (w->autoFillBackground() || w->testAttribute(Qt::WA_StyledBackground))
        return false;
    if (auto *area = qobject_cast<const QAbstractScrollArea *>(w))
        return area->frameShape() == QFrame::NoFrame;
    if (auto *area = qobject_cast<const QScrollArea *>(w->parentWidget()); area && area->viewport() == w)
        return true;
    return typeid(*w) == typeid(QWidget);
}

// Paints under every widget inside the root, and those added to it later, what the card
// shows there before the widget paints itself, so that the widget counts as opaque.
class CardUnderlay : public QObject
{
public:
    CardUnderlay(QWidget *root, bool rootPlain)
        : QObject(root)
        , m_root(root)
        , m_rootPlain(rootPlain)
    {
        // The root paints itself (the card's rounded corners); it is watched for new children.
        root->installEventFilter(this);
        for (QObject *child : root->children())
            if (child->isWidgetType())
                cover(static_cast<QWidget *>(child));
    }

private:
    void cover(QWidget *w)
    {
        if (w->isWindow() || w->property(kOnCard).toBool())
            return;
        w->setProperty(kOnCard, true);
        w->setAttribute(Qt::WA_OpaquePaintEvent);
        // Runs before the filters the widget has now (the last installed runs first).
        w->installEventFilter(this);
        for (QObject *child : w->children())
            if (child->isWidgetType())
                cover(static_cast<QWidget *>(child));
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *widget = static_cast<QWidget *>(watched);
        if (event->type() == QEvent::ChildAdded) {
            // A row built after a search, a chip shown later: covered before it first paints.
            QObject *child = static_cast<QChildEvent *>(event)->child();
            if (child->isWidgetType())
                cover(static_cast<QWidget *>(child));
            return false;
        }
        if (widget == m_root || widget->isWindow())
            return false;
        switch (event->type()) {
        case QEvent::Paint: {
            QPainter p(widget);
            const QRect area = static_cast<QPaintEvent *>(event)->rect();
            p.fillRect(area, AppColors::surface());
            // Then what the nearest widget around that paints anything paints there (a
            // field's rounded outline, a tinted box, the sheet's card), and so on up to the
            // sheet: that widget's own underlay runs first. A chip or a card inside keeps its
            // colours and its corners; one plain where this widget lies gives its colour
            // instead of being painted again. A root that paints only the surface under its
            // widgets is not painted again under each.
            QPoint at = widget->pos();
            QWidget *under = widget->parentWidget();
            while (under && under != m_root && paintsNothing(under)) {
                at += under->pos();
                under = under->parentWidget();
            }
            if (under && !(under == m_root && m_rootPlain)) {
                const auto *plain = dynamic_cast<const PlainInside *>(under);
                if (const std::optional<QColor> color =
                        plain ? plain->colorWithin(area.translated(at)) : std::nullopt) {
                    p.fillRect(area, *color);
                } else {
                    p.save();
                    p.translate(-at);
                    under->render(&p, area.topLeft() + at, QRegion(area.translated(at)), QWidget::RenderFlags());
                    p.restore();
                }
            }
            // Qt paints no background of its own for an opaque widget: its filled palette or
            // its style sheet's background (a drag handle, a divider) are painted here, where
            // Qt would have painted them.
            if (widget->testAttribute(Qt::WA_NoSystemBackground))
                break;
            if (widget->autoFillBackground())
                p.fillRect(area, widget->palette().brush(widget->backgroundRole()));
            if (widget->testAttribute(Qt::WA_StyledBackground)) {
                QStyleOption option;
                option.initFrom(widget);
                widget->style()->drawPrimitive(QStyle::PE_Widget, &option, &p, widget);
            }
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

    QWidget *m_root;
    bool m_rootPlain;
};

// Paints a scroll bar only while there is something to scroll; the underlay (or this) fills
// it with the card's surface otherwise.
class QuietScrollBar : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *bar = static_cast<QScrollBar *>(watched);
        if (event->type() != QEvent::Paint || bar->maximum() > bar->minimum())
            return false;
        QPainter p(bar);
        p.fillRect(static_cast<QPaintEvent *>(event)->rect(), AppColors::surface());
        return true;
    }
};

} // namespace

void paintOverCard(QWidget *content, bool contentPaintsOnlySurface)
{
    // A widget that is not opaque is repainted from the window down, through every widget
    // under it; an opaque one alone.
    new CardUnderlay(content, contentPaintsOnlySurface);
}

void changeOnCard(QWidget *area, const std::function<void()> &change)
{
    // Held repaints drop the invalidations that hiding, moving or resizing would send to the
    // window; turning them back on repaints the area (opaque on the card) and what is in it.
    const bool held = !area->updatesEnabled();
    if (!held)
        area->setUpdatesEnabled(false);
    change();
    // Parents first: a parent's layout sizes the children whose own layouts follow.
    if (QLayout *layout = area->layout())
        layout->activate();
    for (QWidget *w : area->findChildren<QWidget *>())
        if (QLayout *layout = w->layout(); layout && w->isVisible())
            layout->activate();
    if (!held)
        area->setUpdatesEnabled(true);
}

void keepScrollOnCard(QAbstractScrollArea *area)
{
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QScrollBar *bar = area->verticalScrollBar();
    if (qobject_cast<QScrollArea *>(area)) {
        // A scroll area moves its widget, and a widget moved further than the view shows
        // repaints its old place from the window down. The view's repaints are held while
        // it moves: this bar is told of a new value before the scroll area, and after it.
        bar = new QScrollBar(Qt::Vertical);
        QWidget *viewport = area->viewport();
        auto held = std::make_shared<bool>(false);
        QObject::connect(bar, &QScrollBar::valueChanged, viewport, [viewport, held] {
            *held = viewport->updatesEnabled();
            if (*held)
                viewport->setUpdatesEnabled(false);
        });
        area->setVerticalScrollBar(bar);
        QObject::connect(bar, &QScrollBar::valueChanged, viewport, [viewport, held] {
            if (*held)
                viewport->setUpdatesEnabled(true);
        });
    }
    bar->installEventFilter(new QuietScrollBar(bar));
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
