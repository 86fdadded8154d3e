/*
 * Tests the update service: the feed check against a fake backend, version comparison, snooze and
 * resume timing, native progress reports, and the install path that runs the before-leave hook,
 * downloads the installer into a private temp folder, verifies its signature and starts it. For
 * every slot, init points the service at a fresh FakeBackend as the production host, sets the app
 * version to 1.6.18, and installs the signing key's public PEM, the fake launcher and the fake
 * opener; cleanup sets each of these back. The connection made once in initTestCase appends every
 * state change to m_seen, so tests can check the order of progress values. NoLengthServer stands
 * for an installer host that sends no Content-Length or stalls, and FakeLauncher records what
 * would have been run.
 */
#include "async_test.h"
#include "test_registry.h"
#include "fake_backend.h"
#include "fake_clock.h"
#include "update_signing.h"

#include "core/constants/app_version.h"
#include "core/services/api_service.h"
#include "core/services/app_update_service.h"
#include "core/services/before_leave_hook.h"

#include <QCoroSignal>
#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include <memory>

using namespace mirevo;
using namespace mirevo::test;

namespace {

// The tests count GET requests to this path and expect it as the path of every feed request.
const QString kFeedPath = QStringLiteral("/lt/partner-staff/updates/latest");
// The tests count requests to this path to tell whether an installation reached the download.
const QString kInstallerPath = QStringLiteral("/downloads/mirevo_staff_update.exe");

// Records each start's program and arguments, the file's bytes at that moment and the exit code
// asked for; canStart lets a test make the start fail.
class FakeLauncher final : public InstallerLauncher
{
public:
    bool startDetached(const QString &program, const QStringList &arguments) override
    {
        this->program = program;
        this->arguments = arguments;
        ++starts;
        // The file is read at the moment of the start, so the comparison holds even if the service
        // removes the folder afterwards; a missing path gives empty bytes.
        bytesAtStart = QFile::exists(program) ? [&] {
            QFile f(program);
            // A failed open is not checked; readAll then returns empty bytes.
            f.open(QIODevice::ReadOnly);
            return f.readAll();
        }()
                                              : QByteArray();
        // false is what the service sees in the "installer will not start" case.
        return canStart;
    }
    // Only stores the code, so the test process keeps running; exitCode stays empty when the
    // service never asks to exit.
    void exitApplication(int code) override { exitCode = code; }

    bool canStart = true;
    int starts = 0;
    QString program;
    QStringList arguments;
    QByteArray bytesAtStart;
    std::optional<int> exitCode;
};

// Collects each URL the service asks the browser to open and always reports success.
class FakeOpener final : public UrlOpener
{
public:
    bool openUrl(const QUrl &url) override
    {
        opened << url;
        return true;
    }
    QList<QUrl> opened;
};

// Serves one body with no Content-Length (the end is the connection closing), or
// stalls: after the body, or before any answer at all.
class NoLengthServer : public QTcpServer
{
public:
    // Close ends the body by closing the socket, StallAfterBody sends head and body but leaves the
    // socket open, and NeverAnswer reads the request and sends nothing.
    enum class Mode { Close, StallAfterBody, NeverAnswer };
    explicit NoLengthServer(QByteArray body, Mode mode = Mode::Close)
        : m_body(std::move(body))
    {
        // Listens on a port picked by the system; url() reads it back through serverPort().
        listen(QHostAddress::LocalHost);
        connect(this, &QTcpServer::newConnection, this, [this, mode] {
            QTcpSocket *socket = nextPendingConnection();
            // A chunk is answered only if it holds the blank line that ends the headers, and only
            // once per socket.
            connect(socket, &QTcpSocket::readyRead, socket, [this, socket, mode] {
                if (!socket->readAll().contains("\r\n\r\n") || socket->property("answered").toBool()
                    || mode == Mode::NeverAnswer)
                    return;
                // The property keeps any later readyRead on the same socket from writing a second
                // response.
                socket->setProperty("answered", true);
                // There is no Content-Length, so the client learns where the body ends only when
                // the connection closes.
                socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nConnection: close\r\n\r\n");
                socket->write(m_body);
                // In StallAfterBody mode the socket stays open, and the client keeps waiting for
                // more bytes until its own timeout.
                if (mode == Mode::Close)
                    socket->disconnectFromHost();
            });
        });
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1/installer.exe").arg(serverPort()); }

private:
    QByteArray m_body;
};

// Builds the feed answer: version at the top, and URL plus signature under
// platforms.windows.x86_64, the platform and arch the service sends in its feed request.
Json feedObject(const QString &version, const QString &url, const QString &signature)
{
    return Json{{"version", version.toStdString()},
                {"platforms", {{"windows", {{"x86_64", {{"url", url.toStdString()}, {"signature", signature.toStdString()}}}}}}}};
}

} // namespace

class TestAppUpdate : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestSigningKey> m_key;
    // Set once in initTestCase: "MZ installer " followed by 300 KiB of 0x42, 307213 bytes in all.
    QByteArray m_installer;
    // Made anew in init for each slot, so routes and recorded requests never carry over.
    std::unique_ptr<FakeBackend> m_backend;
    // Handed to the service by pointer in init; cleanup hands it nullptr again.
    FakeLauncher m_launcher;
    FakeOpener m_opener;
    // Every state the notifier reported, in order; cleared in init and again right before an
    // install under test.
    std::vector<UpdateState> m_seen;

    // Writes into the fake backend's state under "update"; the tests rely on the feed answer being
    // taken from it.
    void offer(const Json &latest) { m_backend->state()["update"]["latest"] = latest; }
    void serveInstaller(const QByteArray &bytes)
    {
        // Kept as base64 in the JSON state; the 404 case erases this key after calling this.
        m_backend->state()["update"]["installer_base64"] = bytes.toBase64().toStdString();
    }
    // An installer address on the fake backend itself, so the download is counted under
    // kInstallerPath.
    QString installerUrl() const { return m_backend->baseUrl() + kInstallerPath; }
    // A feed offer of 1.7.0 with the installer served and signed.
    void offerSignedInstaller()
    {
        // The check must find 1.7.0 newer than 1.6.18, or the QVERIFY below fails.
        serveInstaller(m_installer);
        offer(feedObject(QStringLiteral("1.7.0"), installerUrl(), m_key->signInstaller(m_installer)));
        mirevo::test::awaitTask(AppUpdateService::check());
        QVERIFY(AppUpdateService::state().value().info);
    }
    static const UpdateState &st() { return AppUpdateService::state().value(); }

private slots:
    void initTestCase()
    {
        m_key = std::make_unique<TestSigningKey>();
        m_installer = QByteArray("MZ installer ") + QByteArray(300 * 1024, '\x42');
        // Connected for the whole test case, not per slot.
        QObject::connect(&AppUpdateService::state(), &UpdateStateNotifier::changed, this,
                         [this] { m_seen.push_back(AppUpdateService::state().value()); });
    }

    void init()
    {
        // Every offer and comparison below is judged against 1.6.18.
        setAppVersion(QStringLiteral("1.6.18"));
        m_backend = std::make_unique<FakeBackend>();
        QVERIFY(m_backend->start());
        m_backend->installContractRoutes();
        // Clears any earlier offer, snooze, failure or running installation before the service is
        // pointed at the new backend.
        AppUpdateService::resetForTesting();
        // The feed is asked of the production API host, whichever environment is chosen.
        ApiService::setEnvironmentBaseUrls(m_backend->baseUrl(), QStringLiteral("http://127.0.0.1:9"));
        // Signatures made by m_key verify only against this public key.
        AppUpdateService::setPublicKeyPem(m_key->publicPem());
        // A fresh launcher zeroes starts and exitCode and sets canStart back to true.
        m_launcher = FakeLauncher();
        m_opener.opened.clear();
        AppUpdateService::setLauncher(&m_launcher);
        AppUpdateService::setUrlOpener(&m_opener);
        // A hook left from an earlier slot captures that slot's locals, which no longer exist.
        beforeLeaveHook().reset();
        m_seen.clear();
    }

    void cleanup()
    {
        beforeLeaveHook().reset();
        AppUpdateService::resetForTesting();
        // Some slots shorten the timeouts or lower the size limit; they are set to 0 here.
        AppUpdateService::setDownloadTimeouts(0, 0);
        AppUpdateService::setMaxInstallerBytes(0);
        AppUpdateService::setLauncher(nullptr);
        AppUpdateService::setUrlOpener(nullptr);
        m_backend.reset();
    }

    void versionComparison_data()
    {
        QTest::addColumn<QString>("offered");
        QTest::addColumn<bool>("newer");
        QTest::newRow("1.6.19") << "1.6.19" << true;
        QTest::newRow("1.7") << "1.7" << true;
        QTest::newRow("1.7.0-beta") << "1.7.0-beta" << true;
        QTest::newRow("2") << "2" << true;
        // Parts compare as numbers: 10 > 6, while in text order "1.10" would come before "1.6".
        QTest::newRow("1.10.0 (numeric, not text order)") << "1.10.0" << true;
        QTest::newRow("1.6.18") << "1.6.18" << false;
        // Text after "+" does not make 1.6.18 newer.
        QTest::newRow("1.6.18+7") << "1.6.18+7" << false;
        // A pre-release of the same version is not newer, while 1.7.0-beta is newer because 1.7.0
        // > 1.6.18.
        QTest::newRow("1.6.18-rc") << "1.6.18-rc" << false;
        QTest::newRow("1.6.18.5 (fourth part ignored)") << "1.6.18.5" << false;
        // "1.6" comes out not newer, while "1.7" comes out newer.
        QTest::newRow("1.6") << "1.6" << false;
        QTest::newRow("1.6.9") << "1.6.9" << false;
        // A leading letter makes the text no newer version at all.
        QTest::newRow("v2.0.0 (letter first)") << "v2.0.0" << false;
        QTest::newRow("empty") << "" << false;
    }
    void versionComparison()
    {
        QFETCH(QString, offered);
        QFETCH(bool, newer);
        // Fields in order: version, url, signature, as readsFeedObject shows.
        const UpdateInfo info{offered, {}, {}};
        QCOMPARE(info.isNewerThan(QStringLiteral("1.6.18")), newer);
    }

    void readsFeedObject()
    {
        const UpdateInfo full = UpdateInfo::fromJson(feedObject("1.7.0", "https://u/x.exe", "c2ln"));
        QCOMPARE(full, (UpdateInfo{"1.7.0", "https://u/x.exe", "c2ln"}));
        // Missing steps give "", a numeric version reads in its text form.
        QCOMPARE(UpdateInfo::fromJson(Json{{"version", 2}}), (UpdateInfo{"2", "", ""}));
        // A null windows entry gives an empty url and signature; the number 1.7 reads as "1.7".
        QCOMPARE(UpdateInfo::fromJson(Json{{"version", 1.7}, {"platforms", {{"windows", nullptr}}}}),
                 (UpdateInfo{"1.7", "", ""}));
        // An empty object gives a default UpdateInfo, with every field empty.
        QCOMPARE(UpdateInfo::fromJson(Json::object()), UpdateInfo{});
    }

    // Feed answers and what the state becomes; a failing answer leaves an earlier offer.
    void feedAnswers_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("offeredVersion"); // "-" none offered, "=" state unchanged
        const QByteArray newer = toBytes(feedObject("1.7.0", "https://x/s.exe", "c2ln"));
        QTest::newRow("200 newer") << 200 << newer << "1.7.0";
        QTest::newRow("200 without platforms") << 200 << QByteArray(R"({"version":"1.6.19"})") << "1.6.19";
        // The same version as the app offers nothing and also clears the earlier 1.6.30 offer.
        QTest::newRow("200 same version") << 200 << toBytes(feedObject("1.6.18", "u", "s")) << "-";
        // 204 withdraws the offer and clears the state.
        QTest::newRow("204 withdraws") << 204 << QByteArray() << "-";
        // A failing status keeps the earlier offer, 1.6.30.
        QTest::newRow("500") << 500 << QByteArray(R"({"message":"down"})") << "=";
        QTest::newRow("404") << 404 << QByteArray() << "=";
        // A body that cannot be read as a feed object is treated like a failing answer.
        QTest::newRow("malformed JSON") << 200 << QByteArray("{\"version\": ") << "=";
        QTest::newRow("JSON array") << 200 << QByteArray("[1,2]") << "=";
    }
    void feedAnswers()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, offeredVersion);

        // An earlier offer is on screen.
        offer(feedObject("1.6.30", "https://x/old.exe", "c2ln"));
        mirevo::test::awaitTask(AppUpdateService::check());
        QVERIFY(st().info);

        // Replaces the contract route for later requests; the lambda captures status and body by
        // reference, and both live until this slot ends.
        m_backend->on("GET", kFeedPath, [&](const RecordedRequest &) { return FakeReply::text(status, body); });
        mirevo::test::awaitTask(AppUpdateService::check());
        if (offeredVersion == QLatin1String("-")) {
            QCOMPARE(st(), UpdateState{});
        } else {
            QVERIFY(st().info);
            QCOMPARE(st().info->version, offeredVersion == QLatin1String("=") ? QStringLiteral("1.6.30") : offeredVersion);
        }
        // No answer to a check leaves progress set.
        QVERIFY(!st().progress);

        // The request: production feed, fixed language, version, platform, arch; no token.
        const RecordedRequest *req = m_backend->last();
        QCOMPARE(req->path, kFeedPath);
        QCOMPARE(req->query.queryItemValue(QStringLiteral("current_version")), QStringLiteral("1.6.18"));
        QCOMPARE(req->query.queryItemValue(QStringLiteral("platform")), QStringLiteral("windows"));
        QCOMPARE(req->query.queryItemValue(QStringLiteral("arch")), QStringLiteral("x86_64"));
        // The feed is asked without the user's token.
        QVERIFY(!req->hasHeader("Authorization"));
    }

    void versionWithPlusIsEncoded()
    {
        // A "+" must reach the server as a plus; a query that is decoded as a form would turn it
        // into a space.
        setAppVersion(QStringLiteral("1.6.18+7"));
        mirevo::test::awaitTask(AppUpdateService::check());
        QCOMPARE(m_backend->last()->query.queryItemValue(QStringLiteral("current_version"), QUrl::FullyDecoded),
                 QStringLiteral("1.6.18+7"));
    }

    void laterSnoozesForFourHours()
    {
        // The service reads time from this clock, so advanceMs moves time without waiting.
        FakeClock clock;
        offer(feedObject("1.7.0", "https://x/s.exe", "c2ln"));
        mirevo::test::awaitTask(AppUpdateService::check());
        QVERIFY(st().info);
        // later hides the offer at once.
        AppUpdateService::later();
        QCOMPARE(st(), UpdateState{});

        // One second short of kSnoozeMs, even the newer 1.8.0 stays hidden; the snooze is not tied
        // to the version that was snoozed.
        clock.advanceMs(AppUpdateService::kSnoozeMs - 1000);
        offer(feedObject("1.8.0", "https://x/s.exe", "c2ln"));
        mirevo::test::awaitTask(AppUpdateService::check());
        QVERIFY(!st().info);

        // At exactly kSnoozeMs the snooze is over and 1.8.0 shows.
        clock.advanceMs(1000);
        mirevo::test::awaitTask(AppUpdateService::check());
        QCOMPARE(st().info->version, QStringLiteral("1.8.0"));
    }

    void resumeChecksOnlyAfterGap_data()
    {
        QTest::addColumn<int>("afterSeconds");
        QTest::addColumn<int>("checks");
        // 299 s and 300 s after the first check began give no resume check; only 301 s does, so
        // the gap must be more than 300 s.
        QTest::newRow("299 s") << 299 << 1;
        QTest::newRow("300 s") << 300 << 1;
        QTest::newRow("301 s") << 301 << 2;
    }
    void resumeChecksOnlyAfterGap()
    {
        QFETCH(int, afterSeconds);
        QFETCH(int, checks);
        FakeClock clock;
        // Resume before any check ever began: checks.
        AppUpdateService::onResumed();
        // onResumed is not awaited, so the count is polled until the check is sent.
        QTRY_COMPARE(m_backend->countOf("GET", kFeedPath), 1);
        clock.advanceMs(qint64(afterSeconds) * 1000);
        AppUpdateService::onResumed();
        mirevo::test::awaitTask(AppUpdateService::check()); // one more check, after any resume check
        // The "+ 1" is the explicit check above.
        QTRY_COMPARE(m_backend->countOf("GET", kFeedPath), checks + 1);
    }

    void startRunsOnceAndChecksNow()
    {
        FakeClock clock;
        // A second start sends no second check.
        AppUpdateService::start();
        AppUpdateService::start();
        QTRY_COMPARE(m_backend->countOf("GET", kFeedPath), 1);
        // Each tick checks again.
        AppUpdateService::onTimerTick();
        QTRY_COMPARE(m_backend->countOf("GET", kFeedPath), 2);
    }

    void checkDuringDownloadChangesNothing()
    {
        offer(feedObject("1.7.0", "https://x/s.exe", "c2ln"));
        mirevo::test::awaitTask(AppUpdateService::check());
        // A native progress report puts the state into downloading; from then on check does not
        // even ask the feed, so the count stays 1.
        AppUpdateService::onNative(QStringLiteral("progress"), 0.4);
        const UpdateState during = st();
        // Had the feed been asked, this withdrawal would have cleared the offer.
        offer(nullptr);
        mirevo::test::awaitTask(AppUpdateService::check());
        QCOMPARE(m_backend->countOf("GET", kFeedPath), 1);
        QCOMPARE(st(), during);
    }

    void nativeReports()
    {
        offer(feedObject("1.7.0", "https://x/s.exe", "c2ln"));
        mirevo::test::awaitTask(AppUpdateService::check());
        // "failed" clears progress, and a later progress report clears failed.
        AppUpdateService::onNative(QStringLiteral("failed"));
        QVERIFY(st().failed);
        QVERIFY(!st().progress);
        AppUpdateService::onNative(QStringLiteral("progress"), 0.25);
        QCOMPARE(st().progress, std::optional<double>(0.25));
        QVERIFY(!st().failed);
        const UpdateState before = st();
        // A progress value given as a string and an unknown report name both leave the state
        // untouched.
        AppUpdateService::onNative(QStringLiteral("progress"), QStringLiteral("0.5"));
        AppUpdateService::onNative(QStringLiteral("other"), 0.5);
        QCOMPARE(st(), before);
    }

    void progressValues_data()
    {
        QTest::addColumn<qint64>("received");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<double>("value");
        // A total of 0 means the length is unknown, which gives 0.0.
        QTest::newRow("unknown length") << qint64(5000) << qint64(0) << 0.0;
        // 125/1000 = 0.125 comes out as 0.12, and 999/1000 = 0.999 as 0.99: rounded down to
        // hundredths.
        QTest::newRow("125 of 1000") << qint64(125) << qint64(1000) << 0.12;
        QTest::newRow("999 of 1000") << qint64(999) << qint64(1000) << 0.99;
        // A finished or overlong download stays at 0.99; only verification brings 1.0.
        QTest::newRow("all of 1000") << qint64(1000) << qint64(1000) << 0.99;
        QTest::newRow("more than announced") << qint64(5000) << qint64(1000) << 0.99;
        // 3e9/4e9 = 0.75, with both values past the 32-bit range.
        QTest::newRow("large file") << qint64(3'000'000'000) << qint64(4'000'000'000) << 0.75;
    }
    void progressValues()
    {
        QFETCH(qint64, received);
        QFETCH(qint64, total);
        QFETCH(double, value);
        QCOMPARE(AppUpdateService::downloadProgress(received, total), value);
    }

    // The whole path: hook, download into a private folder, progress held below 1
    // until verified, the hook once more, the verified bytes started with the
    // silent-install arguments.
    void installRunsHookThenVerifiedInstaller()
    {
        offerSignedInstaller();
        // One entry is added per hook run, recording what had happened up to that point.
        QList<int> downloadsWhenHookRan;
        QList<bool> progressWhenHookRan;
        QList<int> startsWhenHookRan;
        beforeLeaveHook() = [&]() -> QCoro::Task<void> {
            downloadsWhenHookRan << m_backend->countOf("GET", kInstallerPath);
            progressWhenHookRan << st().progress.has_value();
            startsWhenHookRan << m_launcher.starts;
            co_return;
        };
        m_seen.clear();
        mirevo::test::awaitTask(AppUpdateService::install());

        // First run before the download (no request, no progress), second after it (one request,
        // progress set), and the launcher has not started in either.
        QCOMPARE(downloadsWhenHookRan, (QList<int>{0, 1}));
        QCOMPARE(progressWhenHookRan, (QList<bool>{false, true}));
        QCOMPARE(startsWhenHookRan, (QList<int>{0, 0}));
        QCOMPARE(m_launcher.starts, 1);
        // The arguments for an installation with no questions, message boxes or restart.
        QCOMPARE(m_launcher.arguments, (QStringList{"/VERYSILENT", "/SUPPRESSMSGBOXES", "/NORESTART", "/SP-"}));
        QCOMPARE(m_launcher.exitCode, std::optional<int>(0));
        // What was started is exactly the signed installer.
        QCOMPARE(m_launcher.bytesAtStart, m_installer);

        const QFileInfo file(m_launcher.program);
        QCOMPARE(file.fileName(), QStringLiteral("mirevo_staff_update.exe"));
        const QFileInfo folder(file.absolutePath());
        // The folder comes from a template, and its name must not be the template itself.
        QVERIFY(folder.fileName().startsWith(QStringLiteral("mirevo-update-")));
        QVERIFY(folder.fileName() != QStringLiteral("mirevo-update-XXXXXX"));
#ifdef Q_OS_UNIX
        // On Unix neither group nor others may read or write the folder.
        QCOMPARE(folder.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
                 QFile::Permissions());
#endif
        // The folder is left for the installer to use, so the test removes it.
        QDir(folder.absoluteFilePath()).removeRecursively();

        // Progress: 0.0 first, below 1 while downloading, 1.0 only at the end.
        QVERIFY(m_seen.size() >= 2);
        QCOMPARE(m_seen.front().progress, std::optional<double>(0.0));
        // Every state before the last is downloading, below 1 and not failed.
        for (std::size_t i = 0; i + 1 < m_seen.size(); ++i) {
            QVERIFY(m_seen[i].progress);
            QVERIFY(*m_seen[i].progress < 1.0);
            QVERIFY(!m_seen[i].failed);
        }
        QCOMPARE(m_seen.back().progress, std::optional<double>(1.0));
        QCOMPARE(m_seen.back().info->version, QStringLiteral("1.7.0"));
    }

    void downloadWithoutContentLength()
    {
        // The installer is served with no Content-Length, so the total is unknown.
        NoLengthServer server(m_installer);
        offer(feedObject("1.7.0", server.url(), m_key->signInstaller(m_installer)));
        mirevo::test::awaitTask(AppUpdateService::check());
        m_seen.clear();
        mirevo::test::awaitTask(AppUpdateService::install());
        QCOMPARE(m_launcher.starts, 1);
        QCOMPARE(m_launcher.bytesAtStart, m_installer);
        QDir(QFileInfo(m_launcher.program).absolutePath()).removeRecursively();
        // Unknown length: 0.0 throughout, then 1.0 once verified.
        QCOMPARE(m_seen.front().progress, std::optional<double>(0.0));
        QCOMPARE(m_seen.back().progress, std::optional<double>(1.0));
        // With an unknown total, each report is 0.0, as in progressValues.
        for (std::size_t i = 0; i + 1 < m_seen.size(); ++i)
            QCOMPARE(m_seen[i].progress, std::optional<double>(0.0));
    }

    // A download that stops (before its head, or in its body) fails the installation
    // instead of hanging on "downloading".
    void stalledDownloadFails_data()
    {
        QTest::addColumn<bool>("sendsHead");
        QTest::newRow("no answer") << false;
        QTest::newRow("body stops") << true;
    }
    void stalledDownloadFails()
    {
        QFETCH(bool, sendsHead);
        // 1000 bytes and then silence, or no answer at all.
        NoLengthServer server(m_installer.left(1000), sendsHead ? NoLengthServer::Mode::StallAfterBody
                                                                : NoLengthServer::Mode::NeverAnswer);
        offer(feedObject("1.7.0", server.url(), m_key->signInstaller(m_installer)));
        mirevo::test::awaitTask(AppUpdateService::check());
        AppUpdateService::setDownloadTimeouts(50, 50); // a real socket needs a real (short) timer
        mirevo::test::awaitTask(AppUpdateService::install());
        QVERIFY(st().failed);
        // A failure clears progress.
        QVERIFY(!st().progress);
        QCOMPARE(m_launcher.starts, 0);
    }

    // An installer larger than any real one stops the download, announced or not; the
    // file on disk never grows past the limit and nothing starts.
    void oversizedInstallerStops_data()
    {
        QTest::addColumn<bool>("announced");
        QTest::newRow("length announced") << true;
        QTest::newRow("no length") << false;
    }
    void oversizedInstallerStops()
    {
        QFETCH(bool, announced);
        // One byte under the installer's 307213 bytes, so the download must stop.
        AppUpdateService::setMaxInstallerBytes(m_installer.size() - 1);
        // The server lives until the end of the slot, because the second install below downloads
        // from it again.
        std::unique_ptr<NoLengthServer> server;
        QString url = installerUrl();
        if (announced) {
            // From the fake backend, which is expected to announce the length.
            serveInstaller(m_installer);
        } else {
            server = std::make_unique<NoLengthServer>(m_installer);
            url = server->url();
        }
        offer(feedObject(QStringLiteral("1.7.0"), url, m_key->signInstaller(m_installer)));
        mirevo::test::awaitTask(AppUpdateService::check());
        mirevo::test::awaitTask(AppUpdateService::install());
        QVERIFY(st().failed);
        QVERIFY(!st().progress);
        QCOMPARE(m_launcher.starts, 0);

        // Within the limit the same installer goes through (a fresh offer: after a failure
        // the offer sends staff to the browser instead).
        AppUpdateService::setMaxInstallerBytes(m_installer.size());
        // Clears the failed flag, so install downloads again instead of opening the browser.
        AppUpdateService::resetForTesting();
        // The same offer is still served, by the backend or by the server kept above.
        mirevo::test::awaitTask(AppUpdateService::check());
        mirevo::test::awaitTask(AppUpdateService::install());
        QCOMPARE(m_launcher.starts, 1);
        QDir(QFileInfo(m_launcher.program).absolutePath()).removeRecursively();
    }

    // Every failing installation ends in (failed, update, none) and starts nothing.
    void installFailures_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("flipped installer byte") << "tampered";
        QTest::newRow("signature of other bytes") << "wrong-signature";
        QTest::newRow("installer 404") << "404";
        QTest::newRow("no platforms in feed") << "no-url";
        QTest::newRow("connection dropped") << "drop";
        QTest::newRow("installer will not start") << "no-start";
    }
    void installFailures()
    {
        QFETCH(QString, kind);
        QByteArray served = m_installer;
        QString signature = m_key->signInstaller(m_installer);
        QString url = installerUrl();
        if (kind == QLatin1String("tampered"))
            served[served.size() / 2] = char(served[served.size() / 2] ^ 0x01);
        if (kind == QLatin1String("wrong-signature"))
            signature = m_key->signInstaller("something else");
        if (kind == QLatin1String("no-url"))
            url.clear();
        if (kind == QLatin1String("no-start"))
            m_launcher.canStart = false;
        serveInstaller(served);
        // serveInstaller ran first, so erasing the key afterwards makes the installer request
        // fail.
        if (kind == QLatin1String("404"))
            m_backend->state()["update"].erase("installer_base64");
        if (kind == QLatin1String("drop"))
            m_backend->on("GET", kInstallerPath, [](const RecordedRequest &) { return FakeReply::drop(); });
        // Without platforms the offer has no url and no signature.
        offer(kind == QLatin1String("no-url") ? Json{{"version", "1.7.0"}}
                                             : feedObject(QStringLiteral("1.7.0"), url, signature));
        mirevo::test::awaitTask(AppUpdateService::check());

        mirevo::test::awaitTask(AppUpdateService::install());
        QVERIFY(st().failed);
        QCOMPARE(st().info->version, QStringLiteral("1.7.0"));
        QVERIFY(!st().progress);
        // No failure asks the program to exit.
        QCOMPARE(m_launcher.exitCode, std::optional<int>());
        // In the no-start case the launcher was called once and returned false.
        if (kind != QLatin1String("no-start")) {
            QCOMPARE(m_launcher.starts, 0);
        }
        // Nothing is left behind: the private folder goes with the failed file.
        const QStringList left = QDir(QDir::tempPath()).entryList({QStringLiteral("mirevo-update-*")}, QDir::Dirs);
        // Every matching temp folder is checked, since the failed run's folder name is not known.
        for (const QString &name : left) {
            QVERIFY2(!QFile::exists(QDir(QDir::tempPath()).filePath(name + QStringLiteral("/mirevo_staff_update.exe"))),
                     qPrintable(name));
        }

        // A re-check that finds the update keeps the failed flag.
        mirevo::test::awaitTask(AppUpdateService::check());
        // The re-check finds the same version and keeps it marked as failed.
        QVERIFY(st().failed);
    }

    // After a failure, install opens the address in the browser, only when it is https.
    void afterFailureOpensOnlyHttps_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("opened");
        QTest::newRow("https") << "https://updates.example.lt/mirevo_staff_update.exe" << true;
        QTest::newRow("http") << "http://updates.example.lt/mirevo_staff_update.exe" << false;
        QTest::newRow("file") << "file:///C:/Windows/System32/calc.exe" << false;
        QTest::newRow("empty") << "" << false;
        // https with an empty host is refused as well.
        QTest::newRow("no host") << "https:///x.exe" << false;
    }
    void afterFailureOpensOnlyHttps()
    {
        QFETCH(QString, url);
        QFETCH(bool, opened);
        offer(feedObject(QStringLiteral("1.7.0"), url, QStringLiteral("c2ln")));
        mirevo::test::awaitTask(AppUpdateService::check());
        // Marks the offer as failed, so install opens the browser instead of downloading.
        AppUpdateService::onNative(QStringLiteral("failed"));
        bool hookRan = false;
        beforeLeaveHook() = [&]() -> QCoro::Task<void> {
            hookRan = true;
            co_return;
        };
        const UpdateState before = st();
        mirevo::test::awaitTask(AppUpdateService::install());
        // The hook still runs before the browser is opened.
        QVERIFY(hookRan);
        // Opening the browser leaves the state and the launcher as they were.
        QCOMPARE(st(), before);
        QCOMPARE(m_launcher.starts, 0);
        QCOMPARE(m_opener.opened.size(), opened ? 1 : 0);
        if (opened)
            QCOMPARE(m_opener.opened.front(), QUrl(url));
    }

    // The installer ends the program: a sale the till could not park keeps it running (the
    // till has said why), and nothing is downloaded or started. Once parked, it installs.
    void installRefusedWhileTheSaleCannotBeParked()
    {
        offerSignedInstaller();
        int hookRuns = 0;
        beforeLeaveHook() = [&]() -> QCoro::Task<void> {
            ++hookRuns;
            // The refusal is thrown from the hook; install keeps the state as it was and downloads
            // nothing.
            throw ParkFailedError("Pardavimo nepavyko atidėti");
            // The co_return makes the lambda a coroutine, so the throw happens inside the task.
            co_return;
        };
        const UpdateState before = st();
        mirevo::test::awaitTask(AppUpdateService::install());
        QCOMPARE(hookRuns, 1);
        QCOMPARE(st(), before);
        QCOMPARE(m_backend->countOf("GET", kInstallerPath), 0);
        QCOMPARE(m_launcher.starts, 0);
        QVERIFY(m_opener.opened.empty());

        // A hook that parks without trouble.
        beforeLeaveHook() = []() -> QCoro::Task<void> { co_return; };
        mirevo::test::awaitTask(AppUpdateService::install());
        QCOMPARE(m_launcher.starts, 1);
        QDir(QFileInfo(m_launcher.program).absolutePath()).removeRecursively();
    }

    // The till stays usable while the installer downloads. Once the installer is verified
    // the hook runs again: a sale rung up meanwhile is parked before the program ends, and
    // one the till cannot put aside keeps the installer from starting, its file removed and
    // the update offered again as it was.
    void secondHookRunAfterVerification_data()
    {
        QTest::addColumn<QString>("refusal"); // the till's word at the second run; empty: it parked
        QTest::newRow("parks a sale opened during the download") << QString();
        QTest::newRow("refuses: a sale is being sent") << QStringLiteral("Mokėjimas siunčiamas");
        QTest::newRow("refuses: the disk is full") << QStringLiteral("Pardavimo nepavyko atidėti");
    }
    void secondHookRunAfterVerification()
    {
        QFETCH(QString, refusal);
        offerSignedInstaller();
        // Taken before the install, so the folder it creates can be told apart.
        const QStringList foldersBefore = QDir::temp().entryList({QStringLiteral("mirevo-update-*")}, QDir::Dirs);
        bool saleOpen = false;
        int parked = 0;
        QString installerAtSecondRun;
        // A sale is rung up as soon as the download has begun.
        const auto opens = connect(&AppUpdateService::state(), &UpdateStateNotifier::changed, this, [&] {
            if (st().progress)
                saleOpen = true;
        });
        beforeLeaveHook() = [&]() -> QCoro::Task<void> {
            // At the first run, before the download, no sale is open and the hook does nothing.
            if (!saleOpen)
                co_return;
            // At the second run the installer's path in the new folder is recorded, so the test
            // can check later whether the file remains.
            for (const QString &d : QDir::temp().entryList({QStringLiteral("mirevo-update-*")}, QDir::Dirs))
                if (!foldersBefore.contains(d))
                    installerAtSecondRun = QDir::temp().filePath(d + QStringLiteral("/mirevo_staff_update.exe"));
            if (!refusal.isEmpty())
                throw ParkFailedError(refusal.toStdString());
            ++parked;
            saleOpen = false;
        };
        const UpdateState offered = st();
        mirevo::test::awaitTask(AppUpdateService::install());
        disconnect(opens);

        // The file remains only when the sale was parked and the installer started; a refusal
        // removes it.
        QVERIFY(QFile::exists(installerAtSecondRun) == refusal.isEmpty());
        if (refusal.isEmpty()) {
            QCOMPARE(parked, 1);
            QCOMPARE(m_launcher.starts, 1);
            QCOMPARE(m_launcher.program, installerAtSecondRun);
            QCOMPARE(st().progress, std::optional<double>(1.0));
            QDir(QFileInfo(m_launcher.program).absolutePath()).removeRecursively();
        } else {
            QVERIFY(saleOpen);
            QCOMPARE(m_launcher.starts, 0);
            QVERIFY(!m_launcher.exitCode);
            QVERIFY(!installerAtSecondRun.isEmpty());
            // State back to the offer, not failed and with no progress.
            QCOMPARE(st(), offered); // the card offers Install again, with no failure said
        }
        QVERIFY(m_opener.opened.empty());
    }

    void installWithoutOfferOrDuringDownloadDoesNothing()
    {
        bool hookRan = false;
        beforeLeaveHook() = [&]() -> QCoro::Task<void> {
            hookRan = true;
            co_return;
        };
        // With no offer, install does nothing and the hook does not run.
        mirevo::test::awaitTask(AppUpdateService::install());
        offerSignedInstaller();
        // A download already reported as running makes install do nothing.
        AppUpdateService::onNative(QStringLiteral("progress"), 0.5);
        mirevo::test::awaitTask(AppUpdateService::install());
        QVERIFY(!hookRan);
        QCOMPARE(m_backend->countOf("GET", kInstallerPath), 0);
    }

    // A second tap while the hook still parks the sale starts no second download.
    void secondInstallWhileHookRunsIsIgnored()
    {
        offerSignedInstaller();
        int hookRuns = 0;
        beforeLeaveHook() = [&]() -> QCoro::Task<void> {
            ++hookRuns;
            // A 0 ms single-shot timer suspends the hook until the event loop turns, so the second
            // install arrives while the first is still in the hook.
            QTimer timer;
            timer.setSingleShot(true);
            timer.start(0);
            co_await qCoro(&timer, &QTimer::timeout);
        };
        // Not awaited yet: the first installation runs until it suspends in the hook.
        auto first = AppUpdateService::install();
        mirevo::test::awaitTask(AppUpdateService::install());
        mirevo::test::awaitTask(std::move(first));
        QCOMPARE(hookRuns, 2); // the one installation's: before the download and once verified
        // Only one download for both taps.
        QCOMPARE(m_backend->countOf("GET", kInstallerPath), 1);
        QCOMPARE(m_launcher.starts, 1);
        QDir(QFileInfo(m_launcher.program).absolutePath()).removeRecursively();
    }
};

MIREVO_TEST(TestAppUpdate)
#include "tst_app_update.moc"
