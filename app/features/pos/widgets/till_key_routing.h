#pragma once
// Where the till stands in the window, as its key handler needs to know it: whether
// anything lies over it (a sheet, a dialog or a pushed page) and whether its tab is
// shown. Sheets use the same test to know whether they are the top one.
class QWidget;

namespace mirevo::till_keys {

// No open sheet or dialog lies over the till, and the router's current page holds it
// (without a router, as in tests, only the sheets count).
bool routeIsCurrent(const QWidget *till);

// The till is on screen: its page and tab are shown.
bool isShown(const QWidget *till);

// The sheet that holds the widget is the topmost open sheet of its window.
bool isTopSheet(const QWidget *inside);

// Open sheets and dialogs that lie over the till: opened from the till or from inside it,
// or, while the till is shown, from a page around it. A sheet of another tab is not one.
int openSheetCount(const QWidget *till);

// The topmost open sheet or dialog over the till may be closed (dismissed).
bool topSheetClosable(const QWidget *till);

// Closes the topmost open sheet or dialog over the till (dismissed, no value); false when
// none is open or the top one may not be dismissed.
bool closeTopSheet(const QWidget *till);

} // namespace mirevo::till_keys
