#include "shared/widgets/drop_down.h"

#include <QWheelEvent>

namespace mirevo {

DropDown::DropDown(QWidget *parent)
    : QComboBox(parent)
{
    setFocusPolicy(Qt::StrongFocus);
}

void DropDown::wheelEvent(QWheelEvent *event)
{
    // Left to the scroll area around it.
    event->ignore();
}

} // namespace mirevo
