#pragma once
// The body of an answer handed from the network, as it arrives on the UI loop, to a reader
// on another thread, with a bounded amount waiting in between: the whole body never has to
// be held at once. The network's side stops reading when the waiting bytes reach the
// capacity and is called back when the reader has made room; the reader blocks until
// bytes arrive, the body ends, or it breaks off.
#include <QByteArray>
#include <QFuture>
#include <QFutureInterface>

#include <condition_variable>
#include <deque>
#include <functional>
#include <istream>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <streambuf>

class QObject;

namespace mirevo {

// Thrown to the reader when the body did not arrive whole (the connection broke off, a
// time-out, the answer refused, the app quitting). The request's own result says why.
class BodyBrokenError : public std::runtime_error
{
public:
    explicit BodyBrokenError(const char *why = "the answer broke off") : std::runtime_error(why) {}
};

class BodyStream
{
public:
    // About a tenth of a second of parsing and writing the catalogue. While it is full the
    // bytes that follow wait in the socket's buffer in the kernel, ready the moment room is
    // made; a larger capacity only keeps them in the process instead, without the reader
    // waiting less.
    static constexpr qint64 kDefaultCapacity = 512LL * 1024;

    explicit BodyStream(qint64 capacity = kDefaultCapacity);
    BodyStream(const BodyStream &) = delete;
    BodyStream &operator=(const BodyStream &) = delete;

    // --- The network's side, on the UI loop.
    // The answer's status accepted it: a body of a successful answer follows.
    void accept();
    // Hands over bytes; false once the waiting bytes reached the capacity: read no more
    // until the room callback runs. Bytes after the reader stopped are dropped.
    bool push(QByteArray bytes);
    // The whole body arrived; or it did not (the reader then gets BodyBrokenError). The
    // first end counts; both also settle `accepted` when it was not yet.
    void finish();
    void fail();
    // Runs `onRoom` (after a push answered false and the reader has taken bytes) and
    // `onStop` (the reader gave up) on context's thread, until unwatch, which must come
    // before the context is deleted.
    void watch(QObject *context, std::function<void()> onRoom, std::function<void()> onStop);
    void unwatch();

    // True when the answer was accepted; false when the request ended without a
    // successful answer. Settles at the first of the two.
    QFuture<bool> accepted() { return m_accepted.future(); }
    // The reader stopped before the end (a failure of its own).
    bool stoppedByReader() const;

    // --- The reader's side, any thread.
    // The next bytes, blocking until some arrive; none at the end of the body. Throws
    // BodyBrokenError when the body broke off or the reader stopped.
    std::optional<QByteArray> next();
    // The reader gives up: the network is told to stop, and what waits is dropped. With
    // `why`, a read still waiting (or the next one) throws it (it must live for the run).
    void stop(const char *why = nullptr);

private:
    void settle(bool accepted);
    void postToWatcher(const std::function<void()> &fn);

    const qint64 m_capacity;
    mutable std::mutex m_mutex;
    std::condition_variable m_arrived;
    std::deque<QByteArray> m_waiting;
    qint64 m_waitingBytes = 0;
    bool m_full = false;    // a push answered false and no room was announced since
    bool m_ended = false;   // the network's side ended
    bool m_broken = false;  // ... without the whole body
    bool m_stopped = false; // the reader gave up
    const char *m_why = nullptr; // why the reader was stopped, when it did not stop itself
    QFutureInterface<bool> m_accepted;
    bool m_settled = false;
    QObject *m_context = nullptr;
    std::function<void()> m_onRoom;
    std::function<void()> m_onStop;
};

// The bytes of a BodyStream as a stream buffer: every read past what it holds blocks on
// the body as it arrives, and a body that broke off throws out of the reader.
class BodyStreamBuffer : public std::streambuf
{
public:
    explicit BodyStreamBuffer(BodyStream &body) : m_body(body) {}

protected:
    int_type underflow() override;

private:
    BodyStream &m_body;
    QByteArray m_current;
};

// A std::istream over a BodyStream, for parsers that read a stream.
class BodyStreamReader : public std::istream
{
public:
    explicit BodyStreamReader(BodyStream &body) : std::istream(nullptr), m_buffer(body) { rdbuf(&m_buffer); }

private:
    BodyStreamBuffer m_buffer;
};

} // namespace mirevo
