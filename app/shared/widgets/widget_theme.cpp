/*
 * Helpers that widgets use to read the theme in force. Colour and font helpers forward to
 * AppColors and MaterialIcon, and the label builders make plain-text, see-through labels.
 * followTheme ties a restyle callback to ThemeChanges::applied, with the widget as the context
 * object, so the callback stops when the widget is destroyed. Focus rings rest on shared state: an
 * application-wide event filter records the last kind of input in lastInput, noteFocusIn turns
 * that into a per-widget "keyboardFocus" property, and showsFocusRing reads the property at paint
 * time.
 */
#include "shared/widgets/widget_theme.h"

#include "core/theme/app_colors.h"
#include "core/theme/app_text_styles.h"
#include "core/theme/app_theme.h"
#include "core/theme/material_icon.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>

#include <algorithm>

namespace mirevo::wt {

namespace {

// How the person last drove the app. Qt hands focus on with a Tab reason when a focused
// control hides (a sheet's Submit after a tap, say), which alone would light the next
// control's ring; the ring needs the last move to have been a real keyboard one.
enum class LastInput { unknown, keyboard, pointer };
// Starts as unknown, which noteFocusIn treats like keyboard: a Tab focus before any press at all
// still lights the ring.
LastInput lastInput = LastInput::unknown;

// Installed on the application object, so it sees the events of every object; only navigation keys
// and pointer presses change lastInput.
class InputKindWatch : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::KeyPress:
            switch (static_cast<QKeyEvent *>(event)->key()) {
            case Qt::Key_Tab:
            case Qt::Key_Backtab:
            case Qt::Key_Left:
            case Qt::Key_Right:
            case Qt::Key_Up:
            case Qt::Key_Down: lastInput = LastInput::keyboard; break;
            default: break; // typed text and scanner codes say nothing about focus moves
            }
            break;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::TouchBegin:
        case QEvent::TabletPress: lastInput = LastInput::pointer; break;
        default: break;
        }
        // Returns the base result, so every event is only observed and still reaches its target.
        return QObject::eventFilter(watched, event);
    }
};

void watchInputKind()
{
    // Parented to the application so the filter is deleted with it.
    QCoreApplication::instance()->installEventFilter(new InputKindWatch(QCoreApplication::instance()));
}

} // namespace

// Every application object gets the watch as it is built, before any input arrives.
Q_COREAPP_STARTUP_FUNCTION(watchInputKind)

bool isDark() { return AppColors::isDark(); }
QColor surface() { return AppColors::surface(); }
QColor ink() { return AppColors::ink(); }
QColor inkInverted() { return AppColors::inkInverted(); }
QColor grayText() { return AppColors::grayText(); }
QColor cardBorder() { return AppColors::cardBorder(); }
QColor appBg() { return AppColors::appBg(); }
QColor primary() { return AppColors::primary(); }
QColor buttonBackgroundDisable() { return AppColors::buttonBackgroundDisable(); }
// QColor::darker(125) divides the colour's value by 1.25, so a fill of value 200 is drawn at value
// 160.
QColor pressedFace(const QColor &fill) { return fill.darker(125); }

QFont iconFont(int px)
{
    return MaterialIcon::font(px);
}

void drawIcon(QPainter &painter, const QRectF &rect, const QString &name, const QColor &color, int px)
{
    // A px-square box around the rectangle's centre: rect (0,0,40,40) with px 24 gives
    // (8,8,24,24).
    const QRectF box(rect.center().x() - px / 2.0, rect.center().y() - px / 2.0, px, px);
    MaterialIcon::paint(&painter, box, name, color);
}

QLabel *textLabel(const QString &text, const TextStyle &style, QWidget *parent, bool wrap)
{
    return asTextLabel(new QLabel(text, parent), style, wrap);
}

QLabel *asTextLabel(QLabel *l, const TextStyle &style, bool wrap)
{
    // Plain text, so text that looks like markup is shown as written.
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(wrap);
    l->setAutoFillBackground(false);
    l->setAttribute(Qt::WA_TranslucentBackground);
    style.applyTo(l);
    return l;
}

void followTheme(QWidget *widget, std::function<void()> restyle)
{
    QObject::connect(&ThemeChanges::instance(), &ThemeChanges::applied, widget, std::move(restyle));
}

void fillBackground(QWidget *widget, const QColor &color)
{
    // Without auto-fill the palette's Window colour is never painted.
    widget->setAutoFillBackground(true);
    QPalette pal = widget->palette();
    pal.setColor(QPalette::Window, color);
    widget->setPalette(pal);
}

QLabel *themedTextLabel(const QString &text, std::function<TextStyle()> style, QWidget *parent, bool wrap)
{
    QLabel *l = textLabel(text, style(), parent, wrap);
    // The style function is kept and called again on each theme change, so the label takes the new
    // theme's font and colour.
    followTheme(l, [l, style] { style().applyTo(l); });
    return l;
}

QLabel *themedIconLabel(const QString &name, int px, std::function<QColor()> color, QWidget *parent)
{
    QLabel *l = iconLabel(name, px, color(), parent);
    followTheme(l, [l, name, px, color] { l->setPixmap(MaterialIcon::pixmap(name, px, color())); });
    return l;
}

void themedBackground(QWidget *widget, std::function<QColor()> color)
{
    fillBackground(widget, color());
    followTheme(widget, [widget, color] { fillBackground(widget, color()); });
}

QLabel *iconLabel(const QString &name, int px, const QColor &color, QWidget *parent)
{
    auto *l = new QLabel(parent);
    l->setPixmap(MaterialIcon::pixmap(name, px, color));
    l->setFixedSize(px, px);
    // What a restyle needs to paint the icon again in the new theme's colour.
    l->setProperty("iconName", name);
    l->setProperty("iconPx", px);
    // Keeps an inherited style sheet from painting a background behind the icon.
    l->setStyleSheet(QStringLiteral("background: transparent;"));
    return l;
}

void drawFocusRing(QPainter &painter, const QRectF &face, qreal radius)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(AppColors::ink(), 2));
    painter.setBrush(Qt::NoBrush);
    // Inset by 1 px so that the 2-px pen, centred on the path, stays inside the face.
    const QRectF ring = face.adjusted(1, 1, -1, -1);
    // The radius shrinks with the inset and is capped at half the shorter side and floored at 0.
    // For example, a 40×20 face with radius 12 gives a 38×18 ring and r = min(11, 9) = 9.
    const qreal r = std::max<qreal>(0, std::min(radius - 1, std::min(ring.width(), ring.height()) / 2));
    painter.drawRoundedRect(ring, r, r);
    painter.restore();
}

void noteFocusIn(QWidget *widget, QFocusEvent *event)
{
    // A null widget or event leaves every property unchanged.
    if (!widget || !event)
        return;
    switch (event->reason()) {
    case Qt::TabFocusReason:
    // A Tab-reason focus counts as keyboard focus unless the last input was a pointer press, which
    // filters out the focus Qt hands on when a focused control hides.
    case Qt::BacktabFocusReason: widget->setProperty("keyboardFocus", lastInput != LastInput::pointer); break;
    case Qt::ShortcutFocusReason: widget->setProperty("keyboardFocus", true); break;
    case Qt::ActiveWindowFocusReason:
    case Qt::PopupFocusReason: break; // focus coming back keeps how it came first
    // Mouse, other and unknown reasons clear the mark, so a click never shows the ring.
    default: widget->setProperty("keyboardFocus", false); break;
    }
}

bool showsFocusRing(const QWidget *widget)
{
    // A widget that never got the property reads as false.
    return widget && widget->hasFocus() && widget->property("keyboardFocus").toBool();
}

bool clickOnReturn(QAbstractButton *button, QKeyEvent *event)
{
    // Any modifier other than the keypad's rejects the key, so the keypad Enter still clicks but
    // Shift+Return does not.
    if (!button || !event || !button->isEnabled() || event->modifiers() & ~Qt::KeypadModifier)
        return false;
    if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter)
        return false;
    // Auto-repeats are still accepted but do not click, so holding Return clicks once and the
    // repeats do not reach the parent.
    if (!event->isAutoRepeat())
        button->click();
    event->accept();
    return true;
}

} // namespace mirevo::wt
