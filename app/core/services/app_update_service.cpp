/*
 * Checks an update feed on the production host at start, on a timer and on resume, publishes the
 * result through one UpdateStateNotifier, and on request downloads, verifies and starts a Windows
 * installer. check asks _latest and offers its answer unless it is snoozed or a download is in
 * progress. install parks the sale through the before-leave hook, downloads into a fresh temporary
 * folder, parks again, then hands the file to the launcher and exits. After a failed attempt it
 * opens the address in the browser instead. All mutable settings and flags sit in one Statics
 * record that the test setters overwrite.
 */
#include "core/services/app_update_service.h"

#include "core/constants/app_version.h"
#include "core/constants/build_config.h"
#include "core/services/api_service.h"
#include "core/services/before_leave_hook.h"
#include "core/services/http_client.h"
#include "core/utils/clock.h"
#include "core/utils/update_signature.h"
#include "core/utils/url_rules.h"
#include "core/utils/log.h"

#include <QCoreApplication>
#include <QCoroNetworkReply>
#include <QCoroSignal>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QtDebug>

#include <openssl/evp.h>

#include <algorithm>
#include <memory>
#include <stdexcept>

namespace mirevo {

namespace {

// Default launcher: starts the installer detached, so it can outlive this process, with the path
// converted to native separators, and exits through the Qt event loop with the given code.
class ProcessLauncher final : public InstallerLauncher
{
public:
    bool startDetached(const QString &program, const QStringList &arguments) override
    {
        return QProcess::startDetached(QDir::toNativeSeparators(program), arguments);
    }
    void exitApplication(int code) override { QCoreApplication::exit(code); }
};

// Default opener; returns whatever the desktop reports about opening the URL.
class BrowserOpener final : public UrlOpener
{
public:
    bool openUrl(const QUrl &url) override { return QDesktopServices::openUrl(url); }
};

// Process-wide state of the update service. A zero or empty value in the last four fields means
// the compiled default applies.
struct Statics
{
    QTimer *timer = nullptr;
    // Kept so resetForTesting can disconnect the application-state handler.
    QMetaObject::Connection resumeListener;
    // Guards against connecting the application-state handler a second time.
    bool resumeListening = false;
    // Monotonic time at which the latest check started; onResumed measures its gap from it.
    std::optional<std::int64_t> lastCheckMs;
    // Monotonic deadline set by later; no update is offered before it.
    std::optional<std::int64_t> snoozeUntilMs;
    // True from the start of install until its Reset guard runs, which covers the hook's await
    // before any progress is set.
    bool installing = false;
    // Non-owning test overrides; null selects the built-in implementation.
    InstallerLauncher *launcher = nullptr;
    UrlOpener *opener = nullptr;
    QString publicKeyPem;
    int headTimeoutMs = 0;
    int chunkTimeoutMs = 0;
    qint64 maxInstallerBytes = 0;
};


Statics &statics()
{
    static Statics s;
    return s;
}

// A positive override wins, and zero or a negative value falls back to the compiled constant. The
// two helpers below follow the same rule.
int headTimeoutMs()
{
    return statics().headTimeoutMs > 0 ? statics().headTimeoutMs : AppUpdateService::kDownloadHeadTimeoutMs;
}

int chunkTimeoutMs()
{
    return statics().chunkTimeoutMs > 0 ? statics().chunkTimeoutMs : AppUpdateService::kDownloadChunkTimeoutMs;
}

qint64 maxInstallerBytes()
{
    return statics().maxInstallerBytes > 0 ? statics().maxInstallerBytes : AppUpdateService::kMaxInstallerBytes;
}

InstallerLauncher &launcher()
{
    static ProcessLauncher process;
    return statics().launcher ? *statics().launcher : process;
}

UrlOpener &opener()
{
    static BrowserOpener browser;
    return statics().opener ? *statics().opener : browser;
}

// An installed PEM wins. Otherwise at most 64 KiB of the bundled resource is read, and a missing
// resource throws, which install reports as a failed update.
QString publicKeyPem()
{
    if (!statics().publicKeyPem.isEmpty())
        return statics().publicKeyPem;
    QFile file(QStringLiteral(":/assets/dsa_pub.pem"));
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("update key missing");
    return QString::fromUtf8(file.read(64 * 1024));
}

// Streams the file through SHA-1 in 64 KiB chunks, so the installer's size does not drive memory
// use. Any read or digest failure throws, and the unique_ptr frees the context on every path.
QByteArray sha1OfFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read the downloaded installer");
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX *)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!ctx || !EVP_DigestInit_ex(ctx.get(), EVP_sha1(), nullptr))
        throw std::runtime_error("sha1");
    QByteArray chunk(64 * 1024, Qt::Uninitialized);
    for (;;) {
        const qint64 n = file.read(chunk.data(), chunk.size());
        if (n < 0)
            throw std::runtime_error("cannot read the downloaded installer");
        if (n == 0)
            break;
        if (!EVP_DigestUpdate(ctx.get(), chunk.constData(), std::size_t(n)))
            throw std::runtime_error("sha1");
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!EVP_DigestFinal_ex(ctx.get(), digest, &length))
        throw std::runtime_error("sha1");
    return QByteArray(reinterpret_cast<const char *>(digest), int(length));
}

// Gives 0 when the reply carries no HTTP status, because toInt of an invalid QVariant is 0.
int httpStatus(const QNetworkReply *reply)
{
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

// Releases the reply through the event loop rather than at once, since it may still be delivering
// signals.
struct ReplyDeleter
{
    void operator()(QNetworkReply *reply) const
    {
        if (reply)
            reply->deleteLater();
    }
};
using ReplyPtr = std::unique_ptr<QNetworkReply, ReplyDeleter>;

} // namespace

UpdateStateNotifier &AppUpdateService::state()
{
    static auto *holder = new UpdateStateNotifier; // lives for the run
    return *holder;
}

// Replaces the whole state in one step; every field is passed, so an omitted value clears that
// field.
void AppUpdateService::setState(bool failed, std::optional<UpdateInfo> info, std::optional<double> progress)
{
    state().setValue(UpdateState{failed, std::move(info), progress});
}

QNetworkAccessManager *AppUpdateService::client()
{
    static auto *manager = new QNetworkAccessManager; // lives for the run
    return manager;
}

// start runs only if guard still exists when kFirstCheckDelayMs has passed.
void AppUpdateService::startAfterFirstFrame(QObject *guard)
{
    QPointer<QObject> alive(guard);
    QTimer::singleShot(kFirstCheckDelayMs, guard, [alive] {
        if (alive)
            start();
    });
}

// Does nothing while a timer exists. The resume listener is connected only when the application is
// a QGuiApplication; otherwise only the timer and the first check run.
void AppUpdateService::start()
{
    auto &s = statics();
    if (s.timer)
        return;
    s.timer = new QTimer; // lives for the run
    s.timer->setInterval(kCheckIntervalMs);
    QObject::connect(s.timer, &QTimer::timeout, [] { onTimerTick(); });
    s.timer->start();
    if (!s.resumeListening) {
        s.resumeListening = true;
        if (auto *gui = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
            s.resumeListener = QObject::connect(gui, &QGuiApplication::applicationStateChanged,
                                                [](Qt::ApplicationState st) {
                                                    if (st == Qt::ApplicationActive)
                                                        onResumed();
                                                });
        }
    }
    check(); // not awaited: the task runs on by itself
}

void AppUpdateService::onTimerTick()
{
    check();
}

// Skips the check when the last one started no more than kResumeMinGapMs ago, so rapid switches
// back to the foreground do not flood the feed. With no earlier check it always checks.
void AppUpdateService::onResumed()
{
    const auto &last = statics().lastCheckMs;
    if (last && Clock::instance().monotonicMs() - *last <= kResumeMinGapMs)
        return;
    check();
}

QUrl AppUpdateService::feedUrl()
{
    // Always the production API host, whatever environment is chosen: a staging backend
    // offers no builds.
    const QString base = url_rules::withoutTrailingSlash(ApiService::productionBaseUrl());
    // The trailing slash is dropped from the base first, so the joined path has exactly one slash.
    QUrl url(base + QStringLiteral("/lt/partner-staff/updates/latest"));
    // Percent-encode the version: a "+" build suffix must not read as a space.
    url.setQuery(QStringLiteral("current_version=") + QString::fromLatin1(QUrl::toPercentEncoding(appVersion()))
                     + QStringLiteral("&platform=windows&arch=x86_64"),
                 QUrl::StrictMode);
    return url;
}

// Returns nullopt for a 204 or for a feed entry that is not newer than the running version. Any
// other status, a body that is not an object, an oversized answer or a transport failure becomes a
// runtime_error whose text check logs.
QCoro::Task<std::optional<UpdateInfo>> AppUpdateService::_latest()
{
    // A plain client of its own (no token, no rewrite), under the app's one time rule: the
    // whole request, however its answer trickles in, within the feed's bound.
    HttpClient::Options options;
    const std::chrono::milliseconds bound(kFeedTimeoutMs);
    // All three client time-outs share the bound, and totalTimeout below caps the whole exchange.
    options.timeouts = HttpTimeouts{bound, bound, bound};
    auto http = HttpClient::create(std::move(options));
    HttpRequest request;
    request.path = feedUrl().toString(QUrl::FullyEncoded);
    request.totalTimeout = bound;
    HttpResponse reply;
    try {
        auto asking = http->send(std::move(request));
        reply = co_await std::move(asking);
    } catch (const HttpClientError &e) {
        const HttpFailure &failure = e.failure();
        // A bad response is reported by its status alone; for example, a 500 becomes "HTTP 500".
        if (failure.kind == HttpFailureKind::BadResponse && failure.response)
            throw std::runtime_error("HTTP " + std::to_string(failure.response->status));
        if (failure.kind == HttpFailureKind::TooLarge)
            throw std::runtime_error("update feed: the answer is larger than any real one");
        throw std::runtime_error(e.what());
    }
    if (reply.status == 204)
        co_return std::nullopt;
    if (reply.status != 200)
        throw std::runtime_error("HTTP " + std::to_string(reply.status));
    if (!reply.data.is_object())
        throw std::runtime_error("update feed: not a JSON object");
    UpdateInfo info = UpdateInfo::fromJson(reply.data);
    if (!info.isNewerThan(appVersion()))
        co_return std::nullopt;
    co_return info;
}

// Does nothing while a download shows progress. Errors are only logged and the current state stays
// as it is, so a failed check neither hides an update nor offers one.
QCoro::Task<void> AppUpdateService::check()
{
    if (state().value().progress)
        co_return;
    // Stamped before the request, so the resume gap counts from this attempt even if it fails.
    statics().lastCheckMs = Clock::instance().monotonicMs();
    try {
        const std::optional<UpdateInfo> update = co_await _latest();
        const UpdateState current = state().value();
        if (current.progress)
            co_return; // an installation began meanwhile; its state wins
        const auto &snooze = statics().snoozeUntilMs;
        // With a snooze ending at 5000 ms and the clock at 4000 ms, the update is withheld and the
        // state cleared; at 5000 ms or later it is offered. current.failed is kept, so an earlier
        // failure still routes install to the browser.
        const bool offered = update && (!snooze || *snooze <= Clock::instance().monotonicMs());
        if (offered)
            setState(current.failed, *update, std::nullopt);
        else
            setState(false, std::nullopt, std::nullopt);
    } catch (const std::exception &e) {
        qCInfo(lcUpdate, "update check failed: %s", e.what());
    } catch (...) {
        qCInfo(lcUpdate, "update check failed");
    }
}

// Hides the offer and holds it back for kSnoozeMs of monotonic time. The timer keeps running, and
// the first check after the deadline offers the update again.
void AppUpdateService::later()
{
    statics().snoozeUntilMs = Clock::instance().monotonicMs() + kSnoozeMs;
    setState(false, std::nullopt, std::nullopt);
}

// Acts only when an offer exists and no download or installation is under way.
QCoro::Task<void> AppUpdateService::install()
{
    const UpdateState taken = state().value();
    if (!taken.info || taken.progress || statics().installing)
        co_return;
    // A second tap while the hook parks the sale must not start a second download.
    statics().installing = true;
    // Clears the flag on every exit from the coroutine, including early returns and exceptions.
    struct Reset { ~Reset() { statics().installing = false; } } reset;
    // Copied now, because the state may change while the hook is awaited.
    const UpdateInfo info = *taken.info;

    // The installer ends this program: an open sale that could not be parked keeps it
    // running (the till has said why).
    const bool saleSafe = co_await runBeforeLeaveHook();

    // After a failed attempt the download is not retried here: the feed's address goes to the
    // browser, whether or not the sale could be parked.
    if (taken.failed) {
        // Only a secure web address goes to the browser; anything else from the feed stays put.
        const QUrl url(info.url, QUrl::StrictMode);
        if (url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty())
            opener().openUrl(url);
        else
            qCWarning(lcUpdate, "update download address is not an https URL; not opened");
        co_return;
    }

    if (!saleSafe) {
        qCWarning(lcUpdate, "update not installed: the open sale could not be parked");
        co_return;
    }
    // A progress of 0 marks a download in flight, so check and any further install stand aside.
    setState(false, info, 0.0);
    QString folder;
    try {
        // A fresh private folder with an unpredictable name: nobody else can swap the
        // file between its verification and its start.
        QTemporaryDir dir(QDir(QDir::tempPath()).filePath(QStringLiteral("mirevo-update-XXXXXX")));
        if (!dir.isValid())
            throw std::runtime_error("cannot create the update folder");
        // The folder stays on disk because the detached installer runs from it after this process
        // exits; the failure paths below remove it by hand.
        dir.setAutoRemove(false);
        folder = dir.path();
        const QString file = co_await download(info, folder);
        // The till stayed usable during the download: a sale rung up meanwhile is parked
        // now, and one that cannot be put aside (being sent, a park the disk refused) keeps
        // the installer from starting. The till has said why; the update is offered again.
        const bool stillSafe = co_await runBeforeLeaveHook();
        if (!stillSafe) {
            qCWarning(lcUpdate, "update not installed: the sale opened during the download could not be parked");
            QDir(folder).removeRecursively();
            // Progress is cleared with failed false, so the offer returns and a later tap tries
            // the download again.
            setState(false, info, std::nullopt);
            co_return;
        }
        // Full progress is shown just before the launcher starts the installer and exits.
        setState(false, info, 1.0);
        runSetup(file);
    } catch (const std::exception &e) {
        qCWarning(lcUpdate, "update installation failed: %s", e.what());
        if (!folder.isEmpty())
            QDir(folder).removeRecursively();
        // Marks the state failed and keeps the info, so the next install opens the address in the
        // browser.
        onNative(QStringLiteral("failed"));
    } catch (...) {
        qCWarning(lcUpdate, "update installation failed");
        if (!folder.isEmpty())
            QDir(folder).removeRecursively();
        onNative(QStringLiteral("failed"));
    }
}

// Writes the reply to a fixed file name in folder as it arrives, guarded by a watchdog. It then
// checks the signature against the SHA-1 of the written file and returns its path. Every failure
// throws.
QCoro::Task<QString> AppUpdateService::download(UpdateInfo info, QString folder)
{
    const QUrl url(info.url, QUrl::StrictMode);
    // Unlike the browser path in install, plain http is accepted here as well as https.
    if (!url.isValid() || (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http")))
        throw std::runtime_error("update download address is not an http(s) URL");
    const QString path = QDir(folder).filePath(QStringLiteral("mirevo_staff_update.exe"));

    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error("cannot write the installer: " + file.errorString().toStdString());

    QNetworkRequest request(url);
    askForNoLanguage(request);
    // ReplyPtr owns the reply, so it is released through deleteLater on every exit, throws
    // included.
    ReplyPtr reply(client()->get(request));

    // Flags set by the handlers and read after finished; once any of them is set, no further byte
    // is written.
    struct Progress
    {
        qint64 received = 0;
        qint64 total = 0;
        bool headSeen = false;
        bool timedOut = false;
        bool writeFailed = false;
        bool tooLarge = false;
        int badStatus = 0;
    } progress;
    const qint64 limit = maxInstallerBytes();

    QObject context; // ends the connections below with this frame
    // Restarted by onHead and by each written chunk, so it bounds first the wait for headers and
    // then each silence between chunks. It does not bound the total time.
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QNetworkReply *r = reply.get();
    // Aborting emits finished, which resumes this frame; do it from the event loop rather
    // than from inside a handler whose captures belong to the frame.
    const auto abortSoon = [r] { QTimer::singleShot(0, r, [r] { r->abort(); }); };
    // After finished, this flag decides which error is reported.
    QObject::connect(&watchdog, &QTimer::timeout, &context, [&progress, abortSoon] {
        progress.timedOut = true;
        abortSoon();
    });
    watchdog.start(headTimeoutMs());

    // Returns true once headers with status 200 and an acceptable announced length have been seen.
    // It returns false while no status has arrived or after it has aborted. The first status it
    // sees switches the watchdog to the chunk time-out.
    auto onHead = [&progress, &watchdog, r, abortSoon, limit] {
        if (progress.headSeen)
            return true;
        const QVariant statusAttr = r->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!statusAttr.isValid())
            return false;
        progress.headSeen = true;
        watchdog.start(chunkTimeoutMs());
        if (statusAttr.toInt() != 200) {
            progress.badStatus = statusAttr.toInt();
            abortSoon();
            return false;
        }
        const QVariant length = r->header(QNetworkRequest::ContentLengthHeader);
        // A missing or negative Content-Length gives 0, which downloadProgress reports as 0 until
        // the end.
        progress.total = length.isValid() ? std::max<qint64>(0, length.toLongLong()) : 0;
        // With a limit of 100 bytes, an announced 150 stops the download before any byte is
        // written.
        if (progress.total > limit) {
            progress.tooLarge = true;
            abortSoon();
            return false;
        }
        return true;
    };

    // Runs on readyRead and once more after finished; it stops writing once any flag is set.
    auto readChunk = [&] {
        if (!onHead() || progress.badStatus || progress.writeFailed || progress.tooLarge)
            return;
        const QByteArray chunk = r->readAll();
        if (chunk.isEmpty())
            return;
        // Also without an announced length: the file on disk never grows past the limit.
        if (progress.received + chunk.size() > limit) {
            // With a limit of 1000, 900 bytes received and a 200-byte chunk, the total of 1100
            // exceeds the limit and none of the chunk is written.
            progress.tooLarge = true;
            abortSoon();
            return;
        }
        if (file.write(chunk) != chunk.size()) {
            progress.writeFailed = true;
            abortSoon();
            return;
        }
        watchdog.start(chunkTimeoutMs());
        progress.received += chunk.size();
        // Only a changed value is published; for example, 500 of 2000 bytes gives 0.25 once, not
        // once per chunk.
        const double value = downloadProgress(progress.received, progress.total);
        if (state().value().progress != value)
            onNative(QStringLiteral("progress"), value);
    };
    // Headers can arrive with no body chunk, so metaDataChanged also moves the watchdog to the
    // chunk time-out.
    QObject::connect(r, &QNetworkReply::metaDataChanged, &context, [&] { onHead(); });
    QObject::connect(r, &QNetworkReply::readyRead, &context, readChunk);

    // A reply that has already finished never emits finished again, so it is not awaited.
    if (!r->isFinished())
        co_await qCoro(r, &QNetworkReply::finished);
    watchdog.stop();
    if (!progress.timedOut && !progress.badStatus && !progress.writeFailed && !progress.tooLarge && r->error() == QNetworkReply::NoError)
        readChunk(); // whatever arrived with the end of the body

    const int status = httpStatus(r);
    // The checks run in this order so the first cause wins: a watchdog abort also leaves a network
    // error on the reply but is reported as a time-out.
    if (progress.timedOut)
        throw std::runtime_error("update download timed out");
    if (progress.tooLarge)
        throw std::runtime_error("update download is larger than " + std::to_string(limit) + " bytes; stopped");
    // A status other than 200 on a reply that was not aborted, for example 404, is reported as
    // "HTTP 404". Status 0 means no HTTP answer and is reported after the network error.
    if (progress.badStatus || (status != 0 && status != 200))
        throw std::runtime_error("HTTP " + std::to_string(progress.badStatus ? progress.badStatus : status));
    if (progress.writeFailed)
        throw std::runtime_error("cannot write the installer: " + file.errorString().toStdString());
    if (r->error() != QNetworkReply::NoError)
        throw std::runtime_error(r->errorString().toStdString());
    if (status != 200)
        throw std::runtime_error("update download: no HTTP answer");
    // Flushing and closing before hashing lets sha1OfFile read every written byte.
    if (!file.flush())
        throw std::runtime_error("cannot write the installer: " + file.errorString().toStdString());
    file.close();
    if (file.error() != QFileDevice::NoError)
        throw std::runtime_error("cannot write the installer: " + file.errorString().toStdString());

    // Verify the bytes as they now lie on disk: these are the ones that will run.
    const QByteArray digest = sha1OfFile(path);
    // On a mismatch the file is deleted at once, and install then removes the folder.
    if (!verifyUpdateSignature(digest, publicKeyPem(), info.signature)) {
        QFile::remove(path);
        throw std::runtime_error("signature");
    }
    co_return path;
}

// Capped at 99, so 1.0 appears only when install publishes it. For example, 1999 of 2000 bytes
// gives 99 percent, thus 0.99, and an unknown total gives 0.
double AppUpdateService::downloadProgress(qint64 received, qint64 total)
{
    const qint64 percent = total <= 0 ? 0 : std::clamp<qint64>(received * 100 / total, 0, 99);
    return double(percent) / 100.0;
}

QStringList AppUpdateService::silentInstallArguments()
{
    return {QStringLiteral("/VERYSILENT"), QStringLiteral("/SUPPRESSMSGBOXES"), QStringLiteral("/NORESTART"),
            QStringLiteral("/SP-")};
}

// Exits only if the launcher reports a start. Otherwise the throw reaches install, which marks the
// update failed.
void AppUpdateService::runSetup(const QString &file)
{
    if (!launcher().startDetached(file, silentInstallArguments()))
        throw std::runtime_error("cannot start the installer");
    launcher().exitApplication(0);
}

// A progress argument that is not a double or a float is ignored, and a progress value clears
// failed. "failed" drops the progress and keeps the info. Any other method name does nothing.
void AppUpdateService::onNative(const QString &method, const QVariant &argument)
{
    const UpdateState current = state().value();
    if (method == QLatin1String("progress")) {
        const auto type = argument.metaType().id();
        if (type != QMetaType::Double && type != QMetaType::Float)
            return;
        setState(false, current.info, argument.toDouble());
    } else if (method == QLatin1String("failed")) {
        setState(true, current.info, std::nullopt);
    }
}

// The pointer is not owned: the caller keeps it alive while the service may use it, and null
// restores the default.
void AppUpdateService::setLauncher(InstallerLauncher *l)
{
    statics().launcher = l;
}

void AppUpdateService::setUrlOpener(UrlOpener *o)
{
    statics().opener = o;
}

void AppUpdateService::setPublicKeyPem(const QString &pem)
{
    statics().publicKeyPem = pem;
}


// Zero or a negative value restores the compiled limit; zero time-outs below likewise restore the
// defaults.
void AppUpdateService::setMaxInstallerBytes(qint64 bytes) { statics().maxInstallerBytes = bytes; }

void AppUpdateService::setDownloadTimeouts(int headMs, int chunkMs)
{
    statics().headTimeoutMs = headMs;
    statics().chunkTimeoutMs = chunkMs;
}

// Returns the service to its state before start, so a later start builds a new timer and listener.
// The installed launcher, opener, key, limit and time-outs are left as set.
void AppUpdateService::resetForTesting()
{
    auto &s = statics();
    delete s.timer;
    s.timer = nullptr;
    QObject::disconnect(s.resumeListener);
    s.resumeListening = false;
    s.lastCheckMs.reset();
    s.snoozeUntilMs.reset();
    s.installing = false;
    setState(false, std::nullopt, std::nullopt);
}

} // namespace mirevo
