/*
 * Fits pressable controls with a keyboard focus ring and key presses, and moves the keys around a
 * window. Each FocusMark is a child overlay of its control. It filters the control's events to
 * follow its size and focus, and it turns Return, Enter or Space into a press. FocusOnShow waits
 * for a field's first real Show and then deletes itself. chainInReadingOrder sorts the visible Tab
 * stops into one chain. focusSpotIn and restoreFocusSpot record the focused control by name and
 * key, then find its rebuilt copy.
 */
#include "shared/widgets/focus_mark.h"

#include "shared/widgets/key_burst_guard.h"
#include "shared/widgets/widget_theme.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QRect>

#include <algorithm>
#include <utility>

namespace mirevo::wt {

namespace {

// Lies over the control, takes no input, and paints the ring while the control shows it.
class FocusMark : public QWidget
{
public:
    FocusMark(QWidget *button, qreal radius, std::function<void()> press)
        : QWidget(button)
        , m_button(button)
        , m_radius(radius)
        , m_press(std::move(press))
    {
        // keyboardReachable looks for this name among the direct children, so a control never gets
        // a second ring.
        setObjectName(QStringLiteral("focusMark"));
        // The ring covers the whole control, so clicks must pass through it to the control.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
        hide();
        button->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The filter sits only on m_button; false lets every event go on to the control.
        if (watched != m_button)
            return false;
        switch (event->type()) {
        case QEvent::FocusIn:
            // Noted here too: a control without its own focus handling keeps no note.
            noteFocusIn(m_button, static_cast<QFocusEvent *>(event));
            follow();
            break;
        case QEvent::FocusOut:
        case QEvent::Resize:
        case QEvent::Show:
            follow();
            break;
        case QEvent::KeyPress: {
            auto *key = static_cast<QKeyEvent *>(event);
            // A scanner's closing Enter is no press.
            if (KeyBurstGuard::isBurstEnter(m_button, key))
                break;
            // A real button decides through clickOnReturn, and its result also decides whether the
            // key stops here.
            if (auto *button = qobject_cast<QAbstractButton *>(m_button.data()))
                return clickOnReturn(button, key); // Space is the button's own
            const int k = key->key();
            // Only the keypad flag may be held, so Ctrl+Return or Shift+Space fall through to
            // other handlers.
            if (m_press && !(key->modifiers() & ~Qt::KeypadModifier)
                && (k == Qt::Key_Return || k == Qt::Key_Enter || k == Qt::Key_Space)) {
                // A held key is still swallowed but presses once, on its first event.
                if (!key->isAutoRepeat())
                    m_press();
                key->accept();
                return true;
            }
            break;
        }
        default:
            break;
        }
        return false;
    }

    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        drawFocusRing(p, QRectF(rect()), m_radius);
    }

private:
    // Runs on focus changes, resizes and shows, so the ring keeps the control's rect and state.
    void follow()
    {
        if (!m_button)
            return;
        setGeometry(m_button->rect());
        // Focus alone is not enough: the control's keyboardFocus property must also be true, so a
        // focus taken by a click shows no ring.
        const bool shown = m_button->hasFocus() && m_button->property("keyboardFocus").toBool();
        setVisible(shown);
        // Raised above siblings added after it, so the ring paints over them.
        if (shown)
            raise();
    }

    QPointer<QWidget> m_button;
    qreal m_radius;
    std::function<void()> m_press;
};

// Watches its field for the first Show and then goes.
class FocusOnShow : public QObject
{
public:
    explicit FocusOnShow(QWidget *field)
        : QObject(field)
        , m_field(field)
    {
        field->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // A Show can arrive while an ancestor is still hidden; isVisible waits for the real one.
        if (watched == m_field && event->type() == QEvent::Show && m_field->isVisible()) {
            // A disabled field gets no focus, but the watcher still removes itself, so it acts
            // only on the first real show.
            if (m_field->isEnabled())
                m_field->setFocus(Qt::OtherFocusReason);
            m_field->removeEventFilter(this);
            deleteLater();
        }
        return false;
    }

private:
    QWidget *m_field;
};

} // namespace

void focusWhenShown(QWidget *field)
{
    if (!field)
        return;
    if (field->isVisible())
        field->setFocus(Qt::OtherFocusReason);
    else
        new FocusOnShow(field);
}

namespace {

// StrongFocus and WheelFocus include the TabFocus bit, so the mask accepts them; hidden widgets
// are never stops.
bool isTabStop(const QWidget *w)
{
    return (w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && w->isVisible();
}

// Rows of stops, top to bottom, each left to right. Stops whose boxes overlap most of the
// smaller one's height share a row, so that a taller pill beside a shorter one does not
// start a row of its own.
QList<QWidget *> inRows(QList<std::pair<QWidget *, QRect>> stops)
{
    // A stable sort keeps child order among equal tops.
    std::stable_sort(stops.begin(), stops.end(), [](const auto &a, const auto &b) { return a.second.top() < b.second.top(); });
    QList<QWidget *> out;
    for (qsizetype i = 0; i < stops.size();) {
        const QRect first = stops[i].second;
        qsizetype end = i + 1;
        while (end < stops.size()) {
            const QRect r = stops[end].second;
            // QRect bottom is top+height-1. For first top 0 height 40 and r top 30 height 20:
            // overlap 39-30=9, 18<20, so r starts a new row. With r top 10 it is 29-10=19, 38>=20,
            // same row.
            const int overlap = std::min(first.bottom(), r.bottom()) - r.top();
            if (overlap * 2 < std::min(first.height(), r.height()))
                break;
            ++end;
        }
        // Within one row only the left edge matters.
        std::stable_sort(stops.begin() + i, stops.begin() + end,
                         [](const auto &a, const auto &b) { return a.second.left() < b.second.left(); });
        for (qsizetype k = i; k < end; ++k)
            out << stops[k].first;
        i = end;
    }
    return out;
}

} // namespace

void chainInReadingOrder(const QList<QWidget *> &regions)
{
    QList<std::pair<QWidget *, QPoint>> shown;
    for (QWidget *region : regions)
        if (region && region->isVisible())
            shown.append({region, region->mapTo(region->window(), QPoint(0, 0))});
    if (shown.isEmpty())
        return;
    // Column first: regions are ordered by x, then by y among those with the same x.
    std::stable_sort(shown.begin(), shown.end(), [](const auto &a, const auto &b) {
        return a.second.x() != b.second.x() ? a.second.x() < b.second.x() : a.second.y() < b.second.y();
    });
    // The first sorted region's window is the one chained; regions of any other window are
    // skipped.
    QWidget *top = shown.first().first->window();
    QList<QWidget *> chain;
    for (const auto &[region, at] : shown) {
        if (region->window() != top)
            continue;
        QList<std::pair<QWidget *, QRect>> stops;
        QList<QWidget *> inside = region->findChildren<QWidget *>();
        inside.prepend(region);
        // findChildren is recursive, so nested regions overlap; chain.contains gives each stop to
        // the region met first.
        for (QWidget *w : inside)
            if (isTabStop(w) && !chain.contains(w))
                stops.append({w, QRect(w->mapTo(top, QPoint(0, 0)), w->size())});
        chain << inRows(std::move(stops));
    }
    // Each stop is linked to the next, so the block is one run of the window's Tab ring.
    for (qsizetype i = 1; i < chain.size(); ++i)
        QWidget::setTabOrder(chain[i - 1], chain[i]);
}

void keyboardReachable(QAbstractButton *button, qreal radius, Qt::FocusPolicy policy)
{
    // Buttons get no press callback; the filter clicks them through clickOnReturn.
    keyboardReachable(static_cast<QWidget *>(button), {}, radius, policy);
}

void keyboardReachable(QWidget *control, std::function<void()> press, qreal radius, Qt::FocusPolicy policy)
{
    // A control that already has a ring is left as it is, with its focus policy unchanged.
    if (!control || control->findChild<QWidget *>(QStringLiteral("focusMark"), Qt::FindDirectChildrenOnly))
        return;
    control->setFocusPolicy(policy);
    new FocusMark(control, radius, std::move(press));
}

namespace {

// Walks from w up to root, root included, and returns the first valid property. It stops at root,
// so keys outside it are ignored, and it returns an invalid QVariant when none is found.
QVariant keyOf(const QWidget *w, const QWidget *root, const char *keyProperty)
{
    for (; w; w = w->parentWidget()) {
        const QVariant key = w->property(keyProperty);
        if (key.isValid())
            return key;
        if (w == root)
            break;
    }
    return {};
}

} // namespace

std::optional<FocusSpot> focusSpotIn(const QWidget *root, const char *keyProperty)
{
    QWidget *focus = QApplication::focusWidget();
    // An unnamed control could not be found again by name, so no spot is recorded.
    if (!root || !focus || (focus != root && !root->isAncestorOf(focus)) || focus->objectName().isEmpty())
        return std::nullopt;
    return FocusSpot{focus->objectName(), keyOf(focus, root, keyProperty), showsFocusRing(focus)};
}

bool restoreFocusSpot(QWidget *root, const FocusSpot &spot, const char *keyProperty)
{
    if (!root)
        return false;
    // The old copies may still be there, hidden until they are deleted.
    const auto goingAway = [root](const QWidget *w) {
        // Only ancestors below root count. Explicit hiding marks a copy waiting for deletion, not
        // one hidden because its parent is.
        for (; w && w != root; w = w->parentWidget())
            if (w->isHidden() && w->testAttribute(Qt::WA_WState_ExplicitShowHide))
                return true;
        return false;
    };
    // The search by name is recursive, and the first match that passes every check takes the
    // focus.
    for (QWidget *w : root->findChildren<QWidget *>(spot.name)) {
        if (keyOf(w, root, keyProperty) != spot.key || !w->isEnabled() || w->focusPolicy() == Qt::NoFocus || goingAway(w))
            continue;
        // The Tab reason is used when the mark was shown, otherwise a neutral one.
        w->setFocus(spot.markShown ? Qt::TabFocusReason : Qt::OtherFocusReason);
        return true;
    }
    return false;
}

} // namespace mirevo::wt
