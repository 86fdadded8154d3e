#pragma once
// Helpers for tests that await coroutines which may throw.
#include "core/utils/json.h"

#include <QByteArray>
#include <QCoroTask>

#include <QString>

#include <exception>
#include <optional>
#include <utility>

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
    std::optional<T> value;
    const std::exception_ptr error = failureOf([](QCoro::Task<T> t, std::optional<T> *out) -> QCoro::Task<void> {
        out->emplace(co_await std::move(t));
    }(std::move(task), &value));
    if (error)
        std::rethrow_exception(error);
    return std::move(*value);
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
