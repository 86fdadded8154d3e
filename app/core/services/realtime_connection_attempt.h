#pragma once
// Internal to RealtimeService.
#include <QObject>
#include <QString>

#include <coroutine>
#include <optional>
#include <vector>

namespace mirevo {

// One connection attempt: completes once, with success or with an error text. Every
// caller that asked to connect while it ran waits on it and is resumed on completion,
// after the finished signal has updated the service's state.
class RealtimeConnectionAttempt : public QObject
{
    Q_OBJECT
public:
    bool done = false;
    std::optional<QString> error;

    void succeed() { complete(std::nullopt); }
    void fail(const QString &text) { complete(text); }

    struct Awaiter
    {
        RealtimeConnectionAttempt *attempt;
        bool await_ready() const noexcept { return attempt->done; }
        void await_suspend(std::coroutine_handle<> h) { attempt->m_waiters.push_back(h); }
        void await_resume() const noexcept {}
    };
    Awaiter completion() { return Awaiter{this}; }

signals:
    void finished();

private:
    void complete(std::optional<QString> text)
    {
        if (done)
            return;
        done = true;
        error = std::move(text);
        emit finished();
        auto waiters = std::move(m_waiters);
        m_waiters.clear();
        for (auto h : waiters)
            h.resume();
    }

    std::vector<std::coroutine_handle<>> m_waiters;
};

} // namespace mirevo
