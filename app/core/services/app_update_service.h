#pragma once
// Self-update: asks the update feed for a newer Windows build, offers it through an
// observable state, and on request downloads, verifies and starts the installer.
#include "core/models/update_info.h"
#include "core/models/update_state.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>

#include <cstdint>
#include <optional>

class QNetworkAccessManager;

namespace mirevo {

// Starts the verified installer and ends the application. Tests install a fake.
class InstallerLauncher
{
public:
    virtual ~InstallerLauncher() = default;
    // Starts the program without a shell; true once it has started.
    virtual bool startDetached(const QString &program, const QStringList &arguments) = 0;
    virtual void exitApplication(int code) = 0;
};

// Opens an address in the system browser. Tests install a fake.
class UrlOpener
{
public:
    virtual ~UrlOpener() = default;
    virtual bool openUrl(const QUrl &url) = 0;
};

class AppUpdateService
{
public:
    static constexpr int kFirstCheckDelayMs = 2000;
    static constexpr int kCheckIntervalMs = 900 * 1000;
    static constexpr std::int64_t kResumeMinGapMs = 300 * 1000;
    static constexpr std::int64_t kSnoozeMs = 14400 * 1000;
    static constexpr int kFeedTimeoutMs = 15 * 1000;
    static constexpr int kDownloadHeadTimeoutMs = 30 * 1000;
    static constexpr int kDownloadChunkTimeoutMs = 60 * 1000;
    // Far beyond any installer of the program; a download past it stops with an error.
    static constexpr qint64 kMaxInstallerBytes = 512LL * 1024 * 1024;

    // The observable state (failed, info, progress); lives for the run.
    static UpdateStateNotifier &state();

    // Calls start() after the first-check delay unless `guard` is gone by then.
    static void startAfterFirstFrame(QObject *guard);
    // Once per run: periodic timer, resume listener, and a first check now.
    static void start();
    // One check of the feed. Never throws; failures leave the state as it was.
    static QCoro::Task<void> check();
    // Periodic timer and application resume entry points.
    static void onTimerTick();
    static void onResumed();
    // Snoozes the offer for four hours.
    static void later();
    // Runs the installation of the offered update. Never throws; a failure sets `failed`.
    static QCoro::Task<void> install();
    // Downloads the update into `folder` and verifies it; returns the verified file.
    // Throws std::runtime_error ("HTTP <status>", "signature", transport/file errors).
    static QCoro::Task<QString> download(UpdateInfo info, QString folder);
    // Starts the installer silently and ends the application. Throws when it cannot start.
    static void runSetup(const QString &file);
    // Progress / failure reports from the platform side ("progress" with a real, "failed").
    static void onNative(const QString &method, const QVariant &argument = {});

    // Download progress shown for `received` of `total` bytes (total 0: unknown):
    // whole percent, held at 0.99 at most until the file is verified.
    static double downloadProgress(qint64 received, qint64 total);

    static QStringList silentInstallArguments();
    static QUrl feedUrl();

    // Replaceable collaborators (not owned; nullptr restores the default).
    static void setLauncher(InstallerLauncher *launcher);
    static void setUrlOpener(UrlOpener *opener);
    // Update-signing public key; empty restores the compiled-in asset.
    static void setPublicKeyPem(const QString &pem);
    // Download time limits (head, then each chunk); 0 restores the defaults (tests).
    static void setDownloadTimeouts(int headMs, int chunkMs);
    // Largest installer accepted; 0 restores kMaxInstallerBytes (tests).
    static void setMaxInstallerBytes(qint64 bytes);
    // Clears timers, snooze, last check and state (tests).
    static void resetForTesting();

private:
    static QCoro::Task<std::optional<UpdateInfo>> _latest();
    static QNetworkAccessManager *client();
    static void setState(bool failed, std::optional<UpdateInfo> info, std::optional<double> progress);
};

} // namespace mirevo
