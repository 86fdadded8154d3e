#pragma once
// A key handler for the whole application: it sees every key-down before the focused
// widget does, whatever window layer or page holds the focus. Returning true consumes the
// key. Handlers installed later run first.
#include <QObject>
#include <QPointer>

#include <functional>

class QKeyEvent;
class QWidget;

namespace mirevo {

class AppKeyHandler : public QObject
{
    Q_OBJECT
public:
    using Handler = std::function<bool(QKeyEvent *)>;

    explicit AppKeyHandler(Handler handler, QObject *parent = nullptr);
    ~AppKeyHandler() override;

    // Stops passing keys on (the owner goes away before this object).
    void remove();

    // Keys this handler's owner takes from a window-wide owner of the same key (the shell's
    // F2 lock). Such an owner sees the key at the window, before any handler here does, so
    // it asks claimedByAny first and leaves a claimed key alone.
    using Claim = std::function<bool(const QKeyEvent *)>;
    void setClaim(Claim claim);
    static bool claimedByAny(const QKeyEvent *event);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    Handler m_handler;
    Claim m_claim;
    // A key that nobody accepts travels up the parent chain and passes the application's
    // filters again at each step; these remember it so the handler sees it once.
    const QEvent *m_lastEvent = nullptr;
    QPointer<QWidget> m_lastReceiver;
    bool m_installed = false;
};

// The widget with keyboard focus is a place to type text (line edit, text edit, spin box).
// With no active window, the widget a key being handled goes to counts as the focus.
bool focusIsInTextField();

} // namespace mirevo
