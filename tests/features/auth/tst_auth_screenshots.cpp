/*
 * Saves screenshots of the sign-in area for each pair of light or dark theme and 1280 by 800 or
 * 800 by 600 window. It covers the login screen in its idle, keyboard, busy, error and camera
 * states, the staff switch list and PIN pad, and the PIN setup dialog. Each row builds a fresh
 * AuthWorld against the fake backend with an image-backed QR camera, and drives the screens
 * through their underscore-prefixed handlers instead of real input. The theme and the camera
 * factory are process-wide, so both are reset after use.
 */
#include "async_test.h"
#include "test_registry.h"
#include "fake_permissions.h"
#include "auth_test_world.h"

#include "core/theme/app_theme.h"
#include "features/auth/login_screen.h"
#include "features/auth/pin_setup_dialog.h"
#include "features/auth/qr_camera_source.h"
#include "features/auth/staff_switch_screen.h"

#include <QLineEdit>

using namespace mirevo;
using namespace mirevo::test;

// Every screen of the area in both themes and two window sizes, for a person to look at.
class TestAuthScreenshots : public QObject
{
    Q_OBJECT
private slots:
    void cleanupTestCase()
    {
        // Restores the light theme and the flag so later test classes in the same run do not
        // inherit dark mode.
        AppTheme::apply(qApp, AppTheme::lightTheme());
        qApp->setProperty("mirevoDark", false);
    }

    void screens_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QSize>("size");
        // Four rows, named like dark_800x600; the same tag also ends every screenshot name.
        for (bool dark : {false, true})
            for (QSize size : {QSize(1280, 800), QSize(800, 600)})
                QTest::addRow("%s_%dx%d", dark ? "dark" : "light", size.width(), size.height()) << dark << size;
    }
    void screens()
    {
        QFETCH(bool, dark);
        QFETCH(QSize, size);
        AppTheme::apply(qApp, dark ? AppTheme::darkTheme() : AppTheme::lightTheme());
        // The shared widgets still read their own dark flag rather than AppColors.
        qApp->setProperty("mirevoDark", dark);
        const QString tag = QStringLiteral("%1_%2x%3").arg(dark ? "dark" : "light").arg(size.width()).arg(size.height());
        AuthWorld world;
        InstalledPermissions permissions; // the camera is allowed
        QrCameraSource::setFactory([] { return std::make_unique<ImageQrCameraSource>(); });

        {
            auto *login = new LoginScreen;
            // A health check that succeeds at once lets the login screen finish checking without a
            // server call.
            login->setHealthCheck([]() -> QCoro::Task<ApiResponse> {
                ApiResponse r;
                r.success = true;
                r.data = Json{{"responseTime", 150}};
                co_return r;
            });
            std::unique_ptr<OverlayHost> host(shownHost(login, size.width(), size.height()));
            QTRY_VERIFY(!login->isChecking());
            saveShot(host.get(), QStringLiteral("auth_login_") + tag);
            login->_toggleKeyboard();
            login->barcodeField()->setText(QStringLiteral("STAFF-00"));
            QApplication::processEvents();
            saveShot(host.get(), QStringLiteral("auth_login_keyboard_") + tag);
            login->_toggleKeyboard();
            login->barcodeField()->setText(QStringLiteral("STAFF-0001"));
            // The task is kept and the busy shot is taken before it finishes, so the screen is
            // caught in the middle of signing in.
            QCoro::Task<void> signIn = login->_handleBarcodeLogin();
            saveShot(host.get(), QStringLiteral("auth_login_busy_") + tag);
            QTRY_VERIFY(!login->isBusy());
            // Signing out again returns the till to the signed-out state that the remaining shots
            // expect.
            mirevo::test::awaitTask(AuthProvider::instance().logout());
            login->barcodeField()->clear();
            QCoro::Task<void> empty = login->_handleBarcodeLogin(); // the inline error box
            QApplication::processEvents();
            saveShot(host.get(), QStringLiteral("auth_login_error_") + tag);
            login->_openBarcodeScanner();
            saveShot(host.get(), QStringLiteral("auth_login_camera_") + tag);
        }
        {
            // Three members, one with a very long name, to show how the list fits it; enrol also
            // makes the till known to the backend so that the list can load.
            world.enrol({{101, 11, QStringLiteral("Ona Kasininkė"), QStringLiteral("2468")},
                         {102, 12, QStringLiteral("Jonas Vadovas"), QStringLiteral("1357")},
                         {103, 13, QStringLiteral("Aleksandra Labai-Ilgapavardė-Kazlauskienė"), QStringLiteral("1111")}});
            auto *sw = new StaffSwitchScreen;
            std::unique_ptr<OverlayHost> host(shownHost(sw, size.width(), size.height()));
            QTRY_VERIFY(!sw->isLoading());
            QTRY_COMPARE(sw->staff().size(), 3);
            saveShot(host.get(), QStringLiteral("auth_switch_list_") + tag);
            // Choosing the first member and entering two digits shows the PIN pad partly filled.
            sw->_choose(sw->staff()[0]);
            sw->_digit(QStringLiteral("1"));
            sw->_digit(QStringLiteral("2"));
            saveShot(host.get(), QStringLiteral("auth_switch_pin_") + tag);
        }
        {
            auto *page = new QWidget;
            page->setStyleSheet(QStringLiteral("background: %1;").arg(AppColors::css(AppColors::screenBg())));
            std::unique_ptr<OverlayHost> host(shownHost(page, size.width(), size.height()));
            // The dialog's task is kept but never awaited; the dialog is found as a child of the
            // host and driven directly.
            QCoro::Task<std::optional<QString>> dialog = PinSetupDialog::showDialog(page, true);
            auto *d = host->findChild<PinSetupDialog *>();
            QVERIFY(d);
            d->_digit(QStringLiteral("1"));
            QApplication::processEvents();
            saveShot(host.get(), QStringLiteral("auth_pin_setup_") + tag);
            // Digits keep coming after the first entry so that the dialog reaches the state saved
            // as the mismatch shot.
            for (QChar c : QStringLiteral("2341243"))
                d->_digit(QString(c));
            saveShot(host.get(), QStringLiteral("auth_pin_setup_mismatch_") + tag);
        }
        // Clearing the factory keeps later tests from getting the image camera.
        QrCameraSource::setFactory({});
    }
};

MIREVO_TEST(TestAuthScreenshots)
#include "tst_auth_screenshots.moc"
