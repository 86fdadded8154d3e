#include "shared/widgets/scroll_column.h"

#include <QScrollArea>

namespace mirevo {

QScrollArea *scrollColumn(QWidget *content, QWidget *parent)
{
    auto *scroll = new QScrollArea(parent);
    makeScrollColumn(scroll);
    scroll->setWidget(content);
    return scroll;
}

void makeScrollColumn(QScrollArea *scroll)
{
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Only the viewport and the content go transparent: a rule for any grandchild of the
    // area would reach the scroll bars too (they sit in containers beside the viewport) and
    // wipe out the theme's track.
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget#qt_scrollarea_viewport,"
                                         " QScrollArea > QWidget#qt_scrollarea_viewport > QWidget { background: transparent; }"));
    // Not a stop of its own for Tab (it would show no mark and do nothing): the controls in
    // it are, and the area scrolls each one into view when it takes the keys.
    scroll->setFocusPolicy(Qt::NoFocus);
}

} // namespace mirevo
