#include "shared/widgets/drop_down.h"

#include <QAbstractScrollArea>
#include <QCoreApplication>
#include <QWheelEvent>

namespace mirevo {

DropDown::DropDown(QWidget *parent)
    : QComboBox(parent)
{
    setFocusPolicy(Qt::StrongFocus);
}

void DropDown::wheelEvent(QWheelEvent *event)
{
    // The page scrolls as if the drop-down were not there: the wheel goes to the scroll area
    // around it. Only ignoring it is not enough, since an ignored wheel event reaches the
    // parents only when it came from the window system.
    for (QWidget *w = parentWidget(); w && !w->isWindow(); w = w->parentWidget()) {
        auto *area = qobject_cast<QAbstractScrollArea *>(w);
        if (!area)
            continue;
        QWidget *viewport = area->viewport();
        QWheelEvent passed(viewport->mapFromGlobal(event->globalPosition()), event->globalPosition(), event->pixelDelta(),
                           event->angleDelta(), event->buttons(), event->modifiers(), event->phase(), event->inverted(),
                           event->source(), event->pointingDevice());
        QCoreApplication::sendEvent(viewport, &passed);
        event->accept();
        return;
    }
    event->ignore();
}

} // namespace mirevo
