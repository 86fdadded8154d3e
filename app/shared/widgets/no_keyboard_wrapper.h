#pragma once
// The pages ignore the soft keyboard. On a touch till whose system shows its own on-screen
// keyboard for a text field, every scroll inside the window hides it again: whoever scrolls
// reads, and the keyboard would cover what they scroll to. (The other half of the rule, that
// a soft keyboard never shrinks or moves the layout, holds by itself here: the desktop's
// keyboard lies over the window and the widgets are not laid out around it.)
#include <QObject>
#include <QPointer>

#include <functional>

class QWidget;

namespace mirevo {

class NoKeyboardWrapper : public QObject
{
    Q_OBJECT
public:
    // Watches the scrolls inside `window` for as long as it lives; `hideKeyboard` stands in
    // for the system's call (tests).
    explicit NoKeyboardWrapper(QWidget *window, std::function<void()> hideKeyboard = {});

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<QWidget> m_window;
    std::function<void()> m_hideKeyboard;
};

} // namespace mirevo
