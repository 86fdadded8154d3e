#pragma once
// Helpers for tests that await coroutines which may throw.
#include "core/utils/json.h"

#include <QByteArray>
#include <QCoroTask>

#include <QEventLoop>
#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>

// Compares JSON by its wire text (QtTest cannot compare nlohmann values directly).
[[maybe_unused]] static QByteArray jd(const mirevo::Json &j) { return mirevo::toBytes(j); }
[[maybe_unused]] static QByteArray jd(const std::optional<mirevo::Json> &j) { return j ? mirevo::toBytes(*j) : QByteArray("none"); }

namespace mirevo::test {

// How long a test waits for one awaited task before it gives up. Only a safety net for a
// task that never ends (a test never waits this long when the code works).
inline constexpr std::chrono::milliseconds kAwaitBound{60'000};

class AwaitTimeout : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Runs the event loop until the task ends, at most `bound`: returns its value, rethrows
// its failure, and throws AwaitTimeout when it has not ended by then. QCoro::waitFor
// never returns when the awaited task throws, so a broken test would hang until the
// CTest time-out; this one fails at once.
template <typename T>
T awaitTask(QCoro::Task<T> task, std::chrono::milliseconds bound = kAwaitBound)
{
    struct Outcome
    {
        bool done = false;
        std::exception_ptr error;
        std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> value;
        QEventLoop *loop = nullptr;
    };
    auto outcome = std::make_shared<Outcome>();
    auto runner = [](QCoro::Task<T> t, std::shared_ptr<Outcome> out) -> QCoro::Task<void> {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await std::move(t);
                out->value.emplace(true);
            } else {
                out->value.emplace(co_await std::move(t));
            }
        } catch (...) {
            out->error = std::current_exception();
        }
        out->done = true;
        if (out->loop)
            out->loop->quit();
    };
    auto running = runner(std::move(task), outcome);
    if (!outcome->done) {
        QEventLoop loop;
        QTimer limit;
        limit.setSingleShot(true);
        QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
        outcome->loop = &loop;
        limit.start(bound);
        loop.exec();
        outcome->loop = nullptr;
    }
    if (!outcome->done)
        throw AwaitTimeout("the awaited task did not end within " + std::to_string(bound.count()) + " ms");
    if (outcome->error)
        std::rethrow_exception(outcome->error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*outcome->value);
}

} // namespace mirevo::test

// The failure of a task, or none when it succeeded.
template <typename T>
[[maybe_unused]] static std::exception_ptr failureOf(QCoro::Task<T> task)
{
    try {
        mirevo::test::awaitTask(std::move(task));
    } catch (const mirevo::test::AwaitTimeout &) {
        throw; // a task that never ends is the test's failure, not the task's answer
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}
// The failure's text (what()), or an empty text when the task succeeded.
template <typename T>
[[maybe_unused]] static QString errorOf(QCoro::Task<T> task)
{
    const std::exception_ptr error = failureOf(std::move(task));
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown failure");
    }
    return QString();
}

// The task's value; its failure is rethrown here, so a test fails instead of hanging.
template <typename T>
[[maybe_unused]] static T waitOrThrow(QCoro::Task<T> task)
{
    return mirevo::test::awaitTask(std::move(task));
}

template <typename E>
[[maybe_unused]] static bool isA(const std::exception_ptr &p)
{
    try {
        if (p)
            std::rethrow_exception(p);
    } catch (const E &) {
        return true;
    } catch (...) {
    }
    return false;
}
