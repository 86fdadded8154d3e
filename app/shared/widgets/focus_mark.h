#pragma once
// Makes a pressable control reachable from the keyboard: Tab (or a click, with
// Qt::StrongFocus) gives it the focus, the keyboard focus mark (the app's 2-px ink ring,
// readable in both themes) is drawn over it while the focus came from the keyboard, and
// Return, Enter and Space press it. For controls painted by Qt or by a style sheet that draw
// no mark of their own; the app's own painted controls draw the ring themselves.
#include <QList>
#include <QString>
#include <QVariant>
#include <Qt>

#include <functional>
#include <optional>

class QAbstractButton;
class QWidget;

namespace mirevo::wt {

// `radius`: the corner radius of the control's face, so the ring follows its outline.
// Qt::TabFocus keeps a pointer press from taking the focus (the till keeps its keys).
void keyboardReachable(QAbstractButton *button, qreal radius = 12, Qt::FocusPolicy policy = Qt::StrongFocus);
// The same for a card that is not a button but acts on a click: Return, Enter and Space run
// `press`.
void keyboardReachable(QWidget *control, std::function<void()> press, qreal radius = 12,
                       Qt::FocusPolicy policy = Qt::StrongFocus);

// Gives `field` the keys the first time it is shown on screen: a sheet opens with the keys in
// its first field, also when it is built before it has a window, or opened from another sheet
// that held the focus. Typing there does not go to the page beneath.
void focusWhenShown(QWidget *field);

// Puts the Tab stops shown inside `regions` (parts of one window) in reading order, as one
// block of the window's Tab ring: the regions column by column (left to right, each top to
// bottom), each region's stops row by row, left to right. A region whose stops are
// rebuilt is ordered again by calling this again.
void chainInReadingOrder(const QList<QWidget *> &regions);

// Where the keys are inside controls that are built anew (a list redrawn on every change of
// its service): the focused control's name and, inside a card, the card's `keyProperty`
// (its record's id), so that the rebuilt copy of the same control can take them back, with
// the focus mark when it had one.
struct FocusSpot
{
    QString name;
    QVariant key;
    bool markShown = false;
};
std::optional<FocusSpot> focusSpotIn(const QWidget *root, const char *keyProperty);
// Gives the keys to the control at `spot` inside `root`; false when it is not there.
bool restoreFocusSpot(QWidget *root, const FocusSpot &spot, const char *keyProperty);

} // namespace mirevo::wt
