#pragma once
// Short forms of the theme values the shared widgets read (AppColors, AppTextStyles,
// MaterialIcon), so every widget here asks the theme in force at paint time.
#include <QColor>
#include <QFont>
#include <QRectF>
#include <QString>

#include <functional>

class QAbstractButton;
class QFocusEvent;
class QKeyEvent;
class QLabel;
namespace mirevo { struct TextStyle; }
class QPainter;
class QWidget;

namespace mirevo::wt {

bool isDark();
QColor surface();
QColor ink();
QColor inkInverted();
QColor grayText();
QColor cardBorder();
QColor appBg();
QColor primary();
QColor buttonBackgroundDisable();

QFont iconFont(int px);
// Draws a Material icon (by name) of px size centred in the rectangle.
void drawIcon(QPainter &painter, const QRectF &rect, const QString &name, const QColor &color, int px);
// A plain-text label in a text style (font and colour) over whatever lies behind it;
// wraps when `wrap` is set.
QLabel *textLabel(const QString &text, const TextStyle &style, QWidget *parent = nullptr, bool wrap = false);
// The same settings on a label made elsewhere (a subclass); returns it.
QLabel *asTextLabel(QLabel *label, const TextStyle &style, bool wrap = false);
// A px-square label showing a Material icon (by name) over whatever lies behind it.
QLabel *iconLabel(const QString &name, int px, const QColor &color, QWidget *parent = nullptr);

// The one rule for a widget that sets its own colours (a style sheet, a palette, a text
// style): `restyle` runs each time a theme has been put in force, while the widget lives, and
// sets them again from the theme now in force.
void followTheme(QWidget *widget, std::function<void()> restyle);

// Fills the widget's background with `color` (its palette's window colour): a line, a page, or
// scrolled content that must not show what lies behind it.
void fillBackground(QWidget *widget, const QColor &color);

// The same three, their style or colour read from the theme in force now and again each time
// a theme is put in force (followTheme): for pages that keep no restyle of their own.
QLabel *themedTextLabel(const QString &text, std::function<TextStyle()> style, QWidget *parent = nullptr,
                        bool wrap = false);
QLabel *themedIconLabel(const QString &name, int px, std::function<QColor()> color, QWidget *parent = nullptr);
void themedBackground(QWidget *widget, std::function<QColor()> color);

// The keyboard focus mark of the app's own painted controls: a 2-px ring in ink just
// inside `face`, with the face's corner radius; ink reads on a green fill, on white and on
// the dark surfaces alike.
void drawFocusRing(QPainter &painter, const QRectF &face, qreal radius);
// Whether the ring shows: the control has focus and it came from the keyboard (Tab, a
// shortcut), not from a click or a page handing out its first focus. A Tab-reason focus
// counts only while the person's last input was a keyboard move (Tab, Backtab, an arrow)
// rather than a mouse or touch press: Qt also uses that reason when a focused control
// hides. A control calls noteFocusIn from its focusInEvent.
void noteFocusIn(QWidget *widget, QFocusEvent *event);
bool showsFocusRing(const QWidget *widget);
// Return and Enter click a focused button as Space does; true when the key was used.
bool clickOnReturn(QAbstractButton *button, QKeyEvent *event);
// A filled button's face while held down: plainly darker, so that a press whose outcome
// looks like nothing happened (a retry meeting the same answer, a confirm still waiting)
// is still seen to have been taken. A tenth darker was not seen on a till's screen.
QColor pressedFace(const QColor &fill);

} // namespace mirevo::wt
