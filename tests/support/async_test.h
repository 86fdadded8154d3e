#pragma once
// Helpers for tests that await coroutines which may throw.
#include "core/utils/json.h"

#include <QByteArray>
#include <QCoroTask>

#include <exception>
#include <optional>

// Compares JSON by its wire text (QtTest cannot compare nlohmann values directly).
[[maybe_unused]] static QByteArray jd(const mirevo::Json &j) { return mirevo::toBytes(j); }
[[maybe_unused]] static QByteArray jd(const std::optional<mirevo::Json> &j) { return j ? mirevo::toBytes(*j) : QByteArray("none"); }

// QCoro::waitFor never returns when the awaited task throws, so exceptions are caught
// inside a coroutine of our own and handed back.
template <typename T>
[[maybe_unused]] static std::exception_ptr failureOf(QCoro::Task<T> task)
{
    std::exception_ptr error;
    QCoro::waitFor([](QCoro::Task<T> t, std::exception_ptr *out) -> QCoro::Task<void> {
        try {
            co_await std::move(t);
        } catch (...) {
            *out = std::current_exception();
        }
    }(std::move(task), &error));
    return error;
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
