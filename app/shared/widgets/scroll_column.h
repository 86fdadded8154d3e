#pragma once
// A frameless area in which a column of content scrolls up and down over whatever lies
// behind it.
class QScrollArea;
class QWidget;

namespace mirevo {

// `content` scrolls vertically, stretched to the area's width; the area and its content are
// transparent, while the scroll bar keeps the theme's track and thumb.
QScrollArea *scrollColumn(QWidget *content, QWidget *parent = nullptr);
// The same look and scrolling for an area made elsewhere (a subclass with its own behaviour).
void makeScrollColumn(QScrollArea *scroll);

} // namespace mirevo
