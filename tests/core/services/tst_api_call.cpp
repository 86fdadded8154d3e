/*
 * Checks api_call::guarded, which runs a request factory and turns any exception into a failed
 * ApiResponse. The message comes either from a fixed text or from a prefix followed by the
 * exception's text, with a fallback when the thrown value carries no text. It is exercised with
 * plain and typed results. The file also checks the url_rules helpers for spotting absolute URLs
 * and stripping trailing slashes.
 */
#include "async_test.h"
#include "test_registry.h"

#include "core/services/api_call.h"
#include "core/utils/url_rules.h"

#include <QCoroTask>
#include <QTest>

#include <stdexcept>

using namespace mirevo;

namespace {

// The last outcome throws from the factory itself, before any task exists, while the others throw
// inside the coroutine or answer normally.
enum class Outcome { answers, throwsStd, throwsOther, throwsBeforeRunning };

// The throws happen inside the coroutine body, so they surface when the task is awaited, not when
// call is invoked.
QCoro::Task<ApiResponse> call(Outcome outcome)
{
    if (outcome == Outcome::throwsStd)
        throw std::runtime_error("store unavailable");
    // A thrown int has no what() text, which forces the fallback reason.
    if (outcome == Outcome::throwsOther)
        throw 42;
    co_return ApiResponse::ok(Json::object(), QStringLiteral("fine"));
}

} // namespace

class TestApiCall : public QObject
{
    Q_OBJECT
private slots:
    // Whatever the call throws, and whenever, the client's text comes back as a result.
    void failureTexts_data()
    {
        QTest::addColumn<int>("outcome");
        QTest::addColumn<bool>("withMessage");
        QTest::addColumn<bool>("success");
        QTest::addColumn<QString>("message");
        QTest::newRow("answer passes through") << int(Outcome::answers) << true << true << "fine";
        // A fixed failure ignores the exception text entirely.
        QTest::newRow("fixed text") << int(Outcome::throwsStd) << false << false << "Network error occurred";
        // withMessage appends the std::exception's what() to the prefix.
        QTest::newRow("prefix and message") << int(Outcome::throwsStd) << true << false
                                            << "Failed to get all products: store unavailable";
        // Thrown values that are not std exceptions get the fallback "unknown error" after the
        // prefix.
        QTest::newRow("no message: the unknown reason") << int(Outcome::throwsOther) << true << false
                                                        << "Failed to get all products: unknown error";
        QTest::newRow("thrown before the call runs") << int(Outcome::throwsBeforeRunning) << false << false
                                                     << "Network error occurred";
    }
    void failureTexts()
    {
        QFETCH(int, outcome);
        QFETCH(bool, withMessage);
        QFETCH(bool, success);
        QFETCH(QString, message);
        const auto failure = withMessage
            ? api_call::Failure::withMessage(QStringLiteral("Failed to get all products: "), QStringLiteral("unknown error"))
            : api_call::Failure::fixed(QStringLiteral("Network error occurred"));
        const auto o = Outcome(outcome);
        // The lambda is not a coroutine, so in the last case logic_error leaves the factory
        // synchronously, and guarded has to catch that too.
        const ApiResponse r = mirevo::test::awaitTask(api_call::guarded(failure, [o]() -> QCoro::Task<ApiResponse> {
            if (o == Outcome::throwsBeforeRunning)
                throw std::logic_error("used before initialize");
            return call(o);
        }));
        QCOMPARE(r.success, success);
        QCOMPARE(r.message, std::optional<QString>(message));
        // Data is present only on success; every failure row returns none.
        QCOMPARE(r.data.has_value(), success);
    }

    // A typed result (the statistics client's) carries the text the same way.
    void typedResult()
    {
        // guarded is templated on the result type, so ApiResponseT<int> gets the same message
        // rules.
        const auto r = mirevo::test::awaitTask(api_call::guarded<ApiResponseT<int>>(
            api_call::Failure::withMessage(QStringLiteral("Failed to fetch shop statistics: "), QStringLiteral("unknown error")),
            []() -> QCoro::Task<ApiResponseT<int>> { throw std::runtime_error("boom"); }));
        QVERIFY(!r.success);
        QCOMPARE(*r.message, QStringLiteral("Failed to fetch shop statistics: boom"));
    }

    // isAbsolute accepts a scheme only at the start, in any case. withoutTrailingSlash removes
    // every trailing slash, so "///" becomes empty.
    void urlRules_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("absolute");
        QTest::addColumn<QString>("trimmed");
        QTest::newRow("https") << "https://api.example.lt/" << true << "https://api.example.lt";
        QTest::newRow("upper-case scheme") << "HTTP://x.lt//" << true << "HTTP://x.lt";
        QTest::newRow("relative path") << "/lt/partner-staff/shops" << false << "/lt/partner-staff/shops";
        QTest::newRow("scheme-like text inside") << "api/http://x" << false << "api/http://x";
        QTest::newRow("only slashes") << "///" << false << "";
    }
    void urlRules()
    {
        QFETCH(QString, url);
        QFETCH(bool, absolute);
        QFETCH(QString, trimmed);
        QCOMPARE(url_rules::isAbsolute(url), absolute);
        QCOMPARE(url_rules::withoutTrailingSlash(url), trimmed);
    }
};

MIREVO_TEST(TestApiCall)
#include "tst_api_call.moc"
