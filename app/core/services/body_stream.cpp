#include "core/services/body_stream.h"

#include <QMetaObject>
#include <QObject>

namespace mirevo {

BodyStream::BodyStream(qint64 capacity) : m_capacity(capacity)
{
    m_accepted.reportStarted();
}

void BodyStream::settle(bool accepted)
{
    // Under m_mutex: the first end or acceptance settles it, once.
    if (m_settled)
        return;
    m_settled = true;
    m_accepted.reportResult(accepted);
    m_accepted.reportFinished();
}

void BodyStream::accept()
{
    std::lock_guard lock(m_mutex);
    settle(true);
}

bool BodyStream::push(QByteArray bytes)
{
    std::lock_guard lock(m_mutex);
    if (m_stopped || m_ended)
        return true; // nobody reads them; the request is being ended
    if (!bytes.isEmpty()) {
        m_waitingBytes += bytes.size();
        m_waiting.push_back(std::move(bytes));
        m_arrived.notify_one();
    }
    if (m_waitingBytes >= m_capacity)
        m_full = true;
    return !m_full;
}

void BodyStream::finish()
{
    std::lock_guard lock(m_mutex);
    if (m_ended)
        return;
    m_ended = true;
    settle(false);
    m_arrived.notify_all();
}

void BodyStream::fail()
{
    std::lock_guard lock(m_mutex);
    if (m_ended)
        return;
    m_ended = true;
    m_broken = true;
    settle(false);
    m_arrived.notify_all();
}

void BodyStream::watch(QObject *context, std::function<void()> onRoom, std::function<void()> onStop)
{
    std::lock_guard lock(m_mutex);
    m_context = context;
    m_onRoom = std::move(onRoom);
    m_onStop = std::move(onStop);
}

void BodyStream::unwatch()
{
    std::lock_guard lock(m_mutex);
    m_context = nullptr;
    m_onRoom = nullptr;
    m_onStop = nullptr;
}

bool BodyStream::stoppedByReader() const
{
    std::lock_guard lock(m_mutex);
    return m_stopped;
}

void BodyStream::postToWatcher(const std::function<void()> &fn)
{
    // Under m_mutex, so the context cannot be unwatched and deleted meanwhile; a call
    // posted to it before it is deleted is dropped with it.
    if (!fn || !m_context)
        return;
    QMetaObject::invokeMethod(m_context, fn, Qt::QueuedConnection);
}

std::optional<QByteArray> BodyStream::next()
{
    std::unique_lock lock(m_mutex);
    m_arrived.wait(lock, [&] { return !m_waiting.empty() || m_ended || m_stopped; });
    if (m_stopped)
        throw m_why ? BodyBrokenError(m_why) : BodyBrokenError();
    if (m_waiting.empty()) {
        if (m_broken)
            throw BodyBrokenError();
        return std::nullopt;
    }
    QByteArray bytes = std::move(m_waiting.front());
    m_waiting.pop_front();
    m_waitingBytes -= bytes.size();
    // Room again once half the capacity is free: the network then reads in large steps
    // rather than a piece at a time.
    if (m_full && m_waitingBytes <= m_capacity / 2) {
        m_full = false;
        postToWatcher(m_onRoom);
    }
    return bytes;
}

void BodyStream::stop(const char *why)
{
    std::lock_guard lock(m_mutex);
    m_waiting.clear();
    m_waitingBytes = 0;
    // After the end there is nothing left to stop: the request has its own outcome.
    if (m_stopped || m_ended)
        return;
    m_stopped = true;
    m_why = why;
    m_arrived.notify_all();
    postToWatcher(m_onStop);
}

BodyStreamBuffer::int_type BodyStreamBuffer::underflow()
{
    while (gptr() == egptr()) {
        auto bytes = m_body.next();
        if (!bytes)
            return traits_type::eof();
        m_current = std::move(*bytes);
        char *begin = m_current.data();
        setg(begin, begin, begin + m_current.size());
    }
    return traits_type::to_int_type(*gptr());
}

} // namespace mirevo
