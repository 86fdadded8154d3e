/*
 * Tests the staff sign-in page. It covers barcode entry by keyboard, wedge scanner, on-screen
 * keypad, the automatic timer and camera QR codes, along with camera permission handling, the
 * connection health indicator, and the page's layout at several window sizes, languages and
 * themes. Each test builds an AuthWorld, which supplies the backend whose requests are counted and
 * the toast that is read. It also builds a Screen fixture, which gives the page a health probe and
 * records navigation requests. init installs an image-fed camera source factory and fake
 * permissions before every test, so no test reaches a real camera or asks the platform about one.
 * A sign-in is checked by counting POSTs to the login-barcode path.
 */
#include "async_test.h"
#include "test_registry.h"
#include "auth_test_world.h"
#include "fake_permissions.h"
#include "injected_faults.h"

#include "core/theme/app_theme.h"
#include "core/utils/app_module.h"
#include "core/utils/localization.h"
#include "features/auth/camera_module.h"
#include "features/auth/login_screen.h"
#include "features/auth/qr_camera_source.h"
#include "shared/widgets/custom_button.h"
#include "shared/widgets/responsive_number_keyboard.h"

#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QToolButton>
#include <QPainter>
#include <QScopeGuard>
#include <QCoroSignal>
#include <QDebug>

#ifdef MIREVO_HAVE_ZXING
#include <ZXing/BitMatrix.h>
#include <ZXing/MultiFormatWriter.h>
#endif

using namespace mirevo;
using namespace mirevo::test;

// Registered so these types can be test data columns and be read back with QFETCH.
Q_DECLARE_METATYPE(mirevo::PermissionStatus)
Q_DECLARE_METATYPE(std::optional<mirevo::PermissionStatus>)

namespace {

// A health probe that answers with a fixed response time, or fails.
LoginScreen::HealthCheck probeAnswering(std::optional<int> ms)
{
    // A given time becomes a successful response carrying responseTime and status; no time gives a
    // failed response with a message.
    return [ms]() -> QCoro::Task<ApiResponse> {
        ApiResponse r;
        if (ms) {
            r.success = true;
            r.data = Json{{"responseTime", *ms}, {"status", 200}};
        } else {
            r.success = false;
            r.message = QStringLiteral("Connection error");
        }
        co_return r;
    };
}

struct Screen
{
    LoginScreen *screen;
    std::unique_ptr<OverlayHost> host;
    QStringList navigations;

    // The default probe answers in 42 ms.
    explicit Screen(LoginScreen::HealthCheck probe = probeAnswering(42), QSize size = {1280, 800})
    {
        screen = new LoginScreen;
        screen->setHealthCheck(std::move(probe));
        // Navigation requests are only recorded; the sign-in tests check that none were made.
        screen->setNavigate([this](const QString &to) { navigations << to; });
        // The host returned by shownHost is held by the unique_ptr and released when the Screen
        // goes.
        host.reset(shownHost(screen, size.width(), size.height()));
    }
    QLineEdit *field() const { return screen->barcodeField(); }
    // Returns a readable placeholder when there is no error, so a failed comparison prints
    // something visible.
    QString error() const { return screen->inlineError().value_or(QStringLiteral("<none>")); }
};

// A till without a camera: the source says so and never delivers a frame.
class NoCameraSource : public QrCameraSource
{
public:
    // The page is told there is no camera; start and stop do nothing.
    bool isAvailable() const override { return false; }
    void start() override {}
    void stop() override {}
};

#ifdef MIREVO_HAVE_ZXING
QImage qrImage(const QString &text)
{
    const ZXing::BitMatrix m = ZXing::MultiFormatWriter(ZXing::BarcodeFormat::QRCode).setMargin(4).encode(text.toStdWString(), 240, 240);
    QImage img(m.width(), m.height(), QImage::Format_Grayscale8);
    // Each set bit of the matrix becomes a black pixel and each clear bit a white one.
    for (int y = 0; y < m.height(); ++y)
        for (int x = 0; x < m.width(); ++x)
            img.setPixel(x, y, m.get(x, y) ? qRgb(0, 0, 0) : qRgb(255, 255, 255));
    // A camera frame is larger than the code and not centred.
    QImage frame(640, 480, QImage::Format_RGB32);
    frame.fill(QColor(0x8899AA));
    // Drawn at (300, 120) for a 240 px code: 300 + 240 = 540 and 120 + 240 = 360, so the whole
    // code sits inside the 640 × 480 frame, off centre.
    QPainter(&frame).drawImage(300, 120, img);
    return frame;
}
#endif

} // namespace

class TestSignInScreen : public QObject
{
    Q_OBJECT
private slots:
    // Tests never reach for a real camera, nor ask the platform about one.
    void init()
    {
        QrCameraSource::setFactory([] { return std::make_unique<ImageQrCameraSource>(); });
        // Fresh fake permissions for each test, dropped again in cleanup.
        m_permissions = std::make_unique<InstalledPermissions>();
    }
    void cleanup() { m_permissions.reset(); }
    // Back to no factory once the whole class has run.
    void cleanupTestCase() { QrCameraSource::setFactory({}); }

    // The sign-in page shows its camera button without loading the camera module (the
    // multimedia backend and the code reader): only a press of the button asks for them.
    // (First here: a later test reads codes through the module.)
    void signInShowsWithoutTheCameraModule()
    {
        // Cleared so no test source stands in: only the page's own path could load the camera
        // module.
        QrCameraSource::setFactory({});
        AuthWorld world;
        Screen s;
        QCoreApplication::processEvents();
        QVERIFY(s.screen->isVisible());
        QVERIFY(s.screen->findChild<QToolButton *>(QStringLiteral("cameraButton"))->isVisible());
        QVERIFY(!appModuleLoaded(camera_module::kName));
    }

    // The camera button, shown on every till, asks the permission first: the page opens only
    // once it is granted, and on a till without a camera the press says there is none.
    void cameraPermission_data()
    {
        // status is what the first query reports, and afterRequest, when set, is what a request
        // turns it into. statusFails makes the query fail. The remaining columns are the expected
        // outcome, with an empty toast meaning none.
        QTest::addColumn<bool>("hasCamera");
        QTest::addColumn<PermissionStatus>("status");
        QTest::addColumn<std::optional<PermissionStatus>>("afterRequest");
        QTest::addColumn<bool>("statusFails");
        QTest::addColumn<bool>("scannerShown");
        QTest::addColumn<int>("requests");
        QTest::addColumn<int>("settingsOpened");
        QTest::addColumn<QString>("toast");
        using P = PermissionStatus;
        using O = std::optional<PermissionStatus>;
        QTest::newRow("granted") << true << P::granted << O() << false << true << 0 << 0 << "";
        QTest::newRow("denied, granted on request") << true << P::denied << O(P::granted) << false << true << 1 << 0 << "";
        QTest::newRow("denied, denied again") << true << P::denied << O() << false << false << 1 << 0 << "permission.cameraRequired";
        QTest::newRow("restricted") << true << P::restricted << O() << false << false << 1 << 0 << "permission.cameraRequired";
        // Permanently denied still counts one request here, and it opens the settings page instead
        // of showing a toast.
        QTest::newRow("permanently denied: the settings page")
            << true << P::permanentlyDenied << O() << false << false << 1 << 1 << "";
        QTest::newRow("denied, permanently on request") << true << P::denied << O(P::permanentlyDenied) << false << false << 1 << 1 << "";
        // A failing query stops before any request and shows the generic error.
        QTest::newRow("asking fails") << true << P::granted << O() << true << false << 0 << 0 << "common.error";
        // Permission is granted but the source reports no camera, so nothing is requested and the
        // camera-required toast shows.
        QTest::newRow("granted, no camera on the till") << false << P::granted << O() << false << false << 0 << 0
                                                        << "permission.cameraRequired";
    }
    void cameraPermission()
    {
        QFETCH(bool, hasCamera);
        QFETCH(PermissionStatus, status);
        QFETCH(std::optional<PermissionStatus>, afterRequest);
        QFETCH(bool, statusFails);
        QFETCH(bool, scannerShown);
        QFETCH(int, requests);
        QFETCH(int, settingsOpened);
        QFETCH(QString, toast);
        AuthWorld world;
        FakePermissions &permissions = m_permissions->fake;
        permissions.current = status;
        permissions.afterRequest = afterRequest;
        permissions.statusFails = statusFails;
        // Each row chooses the till's camera through the factory.
        QrCameraSource::setFactory([hasCamera]() -> std::unique_ptr<QrCameraSource> {
            if (hasCamera)
                return std::make_unique<ImageQrCameraSource>();
            return std::make_unique<NoCameraSource>();
        });
        Screen s;
        auto *button = s.screen->findChild<QToolButton *>(QStringLiteral("cameraButton"));
        QVERIFY(button->isVisible());
        QTest::mouseClick(button, Qt::LeftButton);
        // Waits for the asynchronous permission flow to make its single status query before
        // checking the outcome.
        QTRY_COMPARE(permissions.statusCalls, 1);
        QCOMPARE(s.screen->isScannerShown(), scannerShown);
        QCOMPARE(permissions.requests, requests);
        QCOMPARE(permissions.settingsOpened, settingsOpened);
        QCOMPARE(world.toast(), toast.isEmpty() ? std::optional<QString>() : std::optional<QString>(t(toast)));
        // The form and the scanner take turns: the form is visible exactly when the scanner is
        // not.
        QCOMPARE(s.screen->findChild<QWidget *>(QStringLiteral("loginForm"))->isVisible(), !scannerShown);
    }

    void scannerBurstThenEnterSignsIn()
    {
        AuthWorld world;
        Screen s;
        // The barcode field holds focus as soon as the page shows, ready for a wedge scanner.
        QVERIFY(s.field()->hasFocus());
        // A keyboard-wedge scanner types the code and Enter into the focused field; a
        // second Enter while the sign-in runs starts nothing more.
        QTest::keyClicks(s.field(), QStringLiteral("  STAFF-0001 "));
        QTest::keyClick(s.field(), Qt::Key_Return);
        // Busy and its overlay show right after Enter, before the reply arrives.
        QVERIFY(s.screen->isBusy());
        QVERIFY(s.screen->findChild<QWidget *>(QStringLiteral("busyOverlay"))->isVisible());
        QTest::keyClick(s.field(), Qt::Key_Return);
        QTRY_VERIFY(AuthProvider::instance().isAuthenticated());
        QTRY_VERIFY(!s.screen->isBusy());
        // Only one POST despite the second Enter, and the spaces around the code are trimmed from
        // the request body.
        const auto logins = world.backend.requestsTo("POST", QStringLiteral("/lt/partner-staff/auth/login-barcode"));
        QCOMPARE(int(logins.size()), 1);
        QCOMPARE(jsonText(jsonAt(logins.front().json(), "barcode")), QStringLiteral("STAFF-0001"));
        QCOMPARE(world.toast(), std::optional<QString>(t(QStringLiteral("auth.login_successful"))));
        // The router's redirect moves on from the signed-in state; the screen itself does not.
        QCOMPARE(AuthProvider::instance().currentShopId(), std::optional<std::int64_t>(1));
        QVERIFY(s.navigations.isEmpty());
        // Typing started the automatic sign-in timer, and it is not left running after the
        // sign-in.
        QVERIFY(!s.screen->autoLoginTimer().isActive());
    }

    void refusedCardShowsTheServersMessage()
    {
        AuthWorld world;
        Screen s;
        s.field()->setText(QStringLiteral("STAFF-9999"));
        QTest::mouseClick(s.screen->findChild<CustomButton *>(QStringLiteral("loginButton")), Qt::LeftButton);
        QTRY_VERIFY(!s.screen->isBusy());
        // The toast carries the server's own message, while the inline error is the translated
        // invalid-credentials text.
        QCOMPARE(world.toast(), std::optional<QString>(QStringLiteral("Darbuotojo kortelė nerasta.")));
        QCOMPARE(s.error(), t(QStringLiteral("auth.invalidCredentials")));
        QVERIFY(s.screen->findChild<QLabel *>(QStringLiteral("loginError"))->isVisible());
        // The refused code stays in the field so it can be corrected.
        QCOMPARE(s.field()->text(), QStringLiteral("STAFF-9999"));
        QVERIFY(!AuthProvider::instance().isAuthenticated());
        saveShot(s.host.get(), QStringLiteral("signin_refused_light_1280x800"));
        // Typing does not clear the error; an on-screen digit does.
        QTest::keyClicks(s.field(), QStringLiteral("1"));
        QCOMPARE(s.error(), t(QStringLiteral("auth.invalidCredentials")));
        // The keypad's input path clears the error as it adds its digit.
        s.screen->_onKeyboardCharacter(QStringLiteral("2"));
        QVERIFY(!s.screen->inlineError());
    }

    // The backend took the card, but this till's disk is full and it cannot keep the
    // session: the banner says so, and nothing under the field blames the card.
    void fullDiskSaysOnlyTheBanner()
    {
        AuthWorld world;
        Screen s;
        s.field()->setText(QStringLiteral("STAFF-0001"));
        {
            // Three noSpace faults on writes to secure_storage.bin, scoped to this block; the
            // checks run after it ends.
            InjectedFaults full(QStringLiteral("write:noSpace write:noSpace write:noSpace"), QStringLiteral("secure_storage.bin"));
            QTest::mouseClick(s.screen->findChild<CustomButton *>(QStringLiteral("loginButton")), Qt::LeftButton);
            QTRY_VERIFY(!s.screen->isBusy());
        }
        // The card was accepted, yet the user stays signed out, and only the banner explains why.
        QCOMPARE(world.toast(), std::optional<QString>(t(QStringLiteral("auth.session_not_saved_disk_full"))));
        QVERIFY(!s.screen->inlineError());
        // The error label is hidden, not just empty.
        QVERIFY(!s.screen->findChild<QLabel *>(QStringLiteral("loginError"))->isVisible());
        QVERIFY(!AuthProvider::instance().isAuthenticated());
        saveShot(s.host.get(), QStringLiteral("signin_full_disk_light_1280x800"));
    }

    void blankBarcodeAsksForOne()
    {
        AuthWorld world;
        Screen s;
        // Spaces alone count as empty, so the request is never sent.
        s.field()->setText(QStringLiteral("   "));
        QTest::keyClick(s.field(), Qt::Key_Return);
        QCOMPARE(s.error(), t(QStringLiteral("auth.enterBarcode")));
        QVERIFY(!s.screen->isBusy());
        QCOMPARE(world.backend.countOf("POST", QStringLiteral("/lt/partner-staff/auth/login-barcode")), 0);
    }

    // The 16 under the sign-in button belong to the error box: without an error the help
    // link follows the button 24 below, with one the box is 16 below and the link 24 below it.
    void errorBoxBringsItsOwnGap()
    {
        AuthWorld world;
        Screen s;
        auto *card = s.screen->findChild<QWidget *>(QStringLiteral("loginCard"));
        auto *button = s.screen->findChild<CustomButton *>(QStringLiteral("loginButton"));
        auto *errorBox = s.screen->findChild<QLabel *>(QStringLiteral("loginError"));
        auto *help = s.screen->findChild<QWidget *>(QStringLiteral("helpLink"));
        // Positions are taken in the card's coordinates. bottom is y + height, one past the last
        // row, so these gaps need no − 1.
        auto top = [card](QWidget *w) { return w->mapTo(card, QPoint(0, 0)).y(); };
        auto bottom = [card](QWidget *w) { return w->mapTo(card, QPoint(0, w->height())).y(); };
        // Posted layout requests are sent before the loop runs, so geometry is settled before it
        // is measured.
        auto settle = [] {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        };
        settle();
        QVERIFY(!errorBox->isVisible());
        QCOMPARE(top(help) - bottom(button), 24);

        QTest::keyClick(s.field(), Qt::Key_Return); // nothing typed: the error box shows
        settle();
        QVERIFY(errorBox->isVisible());
        QCOMPARE(top(errorBox) - bottom(button), 16);
        QCOMPARE(top(help) - bottom(errorBox), 24);
        saveShot(s.host.get(), QStringLiteral("signin_blank_light_1280x800"));

        s.screen->_onKeyboardClear(); // clears the error
        settle();
        QVERIFY(!errorBox->isVisible());
        QCOMPARE(top(help) - bottom(button), 24);
    }

    void automaticSignInAfterAPause()
    {
        AuthWorld world;
        Screen s;
        QTest::keyClicks(s.field(), QStringLiteral("ST"));
        // Two characters are not enough; the third arms a 2000 ms timer.
        QVERIFY(!s.screen->autoLoginTimer().isActive());
        QTest::keyClicks(s.field(), QStringLiteral("A"));
        QVERIFY(s.screen->autoLoginTimer().isActive());
        QCOMPARE(s.screen->autoLoginTimer().interval(), 2000);
        // Back below three characters: the pending timer keeps running.
        QTest::keyClick(s.field(), Qt::Key_Backspace);
        QVERIFY(s.screen->autoLoginTimer().isActive());
        s.field()->setText(QStringLiteral("STAFF-0002"));
        // Called directly instead of waiting 2 s; it signs in with whatever the field holds when
        // it fires.
        s.screen->_onAutoLoginTimer();
        QVERIFY(s.screen->isBusy());
        QTRY_VERIFY(AuthProvider::instance().isAuthenticated());
        QTRY_VERIFY(!s.screen->isBusy());
        QCOMPARE(world.backend.countOf("POST", QStringLiteral("/lt/partner-staff/auth/login-barcode")), 1);
        // Jonas has no default shop: the router will send him to the shop choice.
        QVERIFY(AuthProvider::instance().requiresShopSelection());
        // A timer firing on an emptied field does nothing.
        s.field()->clear();
        s.screen->_onAutoLoginTimer();
        QVERIFY(!s.screen->isBusy());
    }

    void onScreenKeyboardSignsInAndHides()
    {
        AuthWorld world;
        Screen s;
        QTest::mouseClick(s.screen->findChild<QToolButton *>(QStringLiteral("keyboardButton")), Qt::LeftButton);
        QVERIFY(s.screen->isKeyboardShown());
        auto *keyboard = s.screen->findChild<ResponsiveNumberKeyboard *>(QStringLiteral("loginKeyboard"));
        QVERIFY(keyboard && keyboard->isVisible());
        saveShot(s.host.get(), QStringLiteral("signin_keyboard_light_1280x800"));
        // STAFF-000, then 1, a backspace and 1 again leaves STAFF-0001.
        s.field()->setText(QStringLiteral("STAFF-000"));
        s.screen->_onKeyboardCharacter(QStringLiteral("1"));
        s.screen->_onKeyboardBackspace();
        s.screen->_onKeyboardCharacter(QStringLiteral("1"));
        QCOMPARE(s.field()->text(), QStringLiteral("STAFF-0001"));
        // The keypad's Enter hides the keypad and starts the sign-in in one step.
        s.screen->_onKeyboardEnter();
        QVERIFY(!s.screen->isKeyboardShown());
        QVERIFY(s.screen->isBusy());
        QTRY_VERIFY(AuthProvider::instance().isAuthenticated());
        QTRY_VERIFY(!s.screen->isBusy());
    }

    // Whatever hides the keypad while it holds the keys (its own sign-in key, or the toggle
    // beside the field), the keys go back to the barcode field: the next card scanned lands
    // there, and its Enter signs in rather than pressing whatever control came next.
    void keypadHidingGivesTheFieldTheKeys_data()
    {
        QTest::addColumn<QString>("hideBy");
        QTest::newRow("the keypad's sign-in key") << "keyboardAction";
        QTest::newRow("the toggle") << "keyboardButton";
    }
    void keypadHidingGivesTheFieldTheKeys()
    {
        QFETCH(QString, hideBy);
        AuthWorld world;
        Screen s;
        auto *toggle = s.screen->findChild<QToolButton *>(QStringLiteral("keyboardButton"));
        QTest::mouseClick(toggle, Qt::LeftButton);
        QVERIFY(s.screen->isKeyboardShown());
        // A key of the keypad pressed: the keypad has the keys now.
        QTest::mouseClick(s.screen->findChild<QWidget *>(QStringLiteral("key_7")), Qt::LeftButton);
        QVERIFY(!s.field()->hasFocus());
        // Drops the 7 the keypad typed, so the code scanned below stands alone.
        s.field()->clear();
        QWidget *hider = s.screen->findChild<QWidget *>(hideBy);
        // Focus moves to the hiding control first, so Space presses it the way a keyboard user
        // would.
        hider->setFocus(Qt::TabFocusReason);
        QTest::keyClick(hider, Qt::Key_Space);
        QTRY_VERIFY(!s.screen->isKeyboardShown());
        QVERIFY(s.field()->hasFocus());
        // Keys go to whatever has focus, not to the field by name, so they must really land there.
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("STAFF-0001"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QTRY_VERIFY(AuthProvider::instance().isAuthenticated());
        // Exactly one POST: the Enter signed in instead of pressing some other control.
        QCOMPARE(world.backend.countOf("POST", QStringLiteral("/lt/partner-staff/auth/login-barcode")), 1);
    }

    // The on-screen keyboard opens whole inside the window, with the barcode field it types
    // into and the sign-in button still in view, down to the smallest window.
    void keyboardFitsTheWindow_data()
    {
        QTest::addColumn<QSize>("size");
        for (QSize size : {QSize(1280, 800), QSize(1280, 720), QSize(1024, 768), QSize(800, 600)})
            QTest::addRow("%dx%d", size.width(), size.height()) << size;
    }
    void keyboardFitsTheWindow()
    {
        QFETCH(QSize, size);
        AuthWorld world;
        Screen s(probeAnswering(42), size);
        // Opens the keypad without a click.
        s.screen->_toggleKeyboard();
        QApplication::processEvents();
        auto *keyboard = s.screen->findChild<ResponsiveNumberKeyboard *>(QStringLiteral("loginKeyboard"));
        QVERIFY(keyboard && keyboard->isVisible());
        auto *scroll = s.screen->findChild<QScrollArea *>(QStringLiteral("loginScroll"));
        // The scroll area's visible viewport in host coordinates; the keyboard and the field must
        // lie wholly inside it.
        const QRect view(scroll->viewport()->mapTo(s.host.get(), QPoint(0, 0)), scroll->viewport()->size());
        const auto box = [&](const QWidget *w) { return QRect(w->mapTo(s.host.get(), QPoint(0, 0)), w->size()); };
        QVERIFY2(view.contains(box(keyboard)), qPrintable(QStringLiteral("keyboard %1 outside %2")
                                                               .arg(QDebug::toString(box(keyboard)), QDebug::toString(view))));
        QVERIFY(view.contains(box(s.field())));
        // Keys stay at least 44 px on a side at every window size.
        QVERIFY(keyboard->keySide() >= 44);
        saveShot(s.host.get(), QStringLiteral("signin_keyboard_fit_%1x%2").arg(size.width()).arg(size.height()));
    }

    // The title keeps its 22 px bold on one line at the till's widths, in both languages and
    // themes, with the on-screen keys beside the form too; a window too narrow for it wraps it
    // whole rather than cutting it.
    void titleFitsOneLine_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<QString>("language");
        QTest::addColumn<bool>("dark");
        QTest::addColumn<bool>("keyboard");
        QTest::addColumn<int>("lines");
        // Two widths, two languages and two themes give eight one-line rows. Two more rows have
        // the keypad beside the form, and a 360 px row must wrap to two lines.
        for (int width : {1280, 1024})
            for (const char *language : {"lt", "en"})
                for (bool dark : {false, true})
                    QTest::addRow("%d %s %s", width, language, dark ? "dark" : "light")
                        << width << QString::fromLatin1(language) << dark << false << 1;
        QTest::newRow("1280 lt keyboard beside") << 1280 << QStringLiteral("lt") << false << true << 1;
        QTest::newRow("1280 en keyboard beside dark") << 1280 << QStringLiteral("en") << true << true << 1;
        QTest::newRow("360 lt") << 360 << QStringLiteral("lt") << false << false << 2;
    }
    void titleFitsOneLine()
    {
        QFETCH(int, width);
        QFETCH(QString, language);
        QFETCH(bool, dark);
        QFETCH(bool, keyboard);
        QFETCH(int, lines);
        // Restores the language and theme even when a check fails and the test returns early.
        const auto restore = qScopeGuard([] {
            Localization::instance().setLanguage(QStringLiteral("lt"));
            AppTheme::apply(qApp, AppTheme::lightTheme());
        });
        AppTheme::apply(qApp, dark ? AppTheme::darkTheme() : AppTheme::lightTheme());
        Localization::instance().setLanguage(language);
        AuthWorld world;
        Screen s(probeAnswering(42), QSize(width, 800));
        if (keyboard)
            s.screen->_toggleKeyboard();
        QApplication::processEvents();
        auto *title = s.screen->findChild<QLabel *>(QStringLiteral("loginTitle"));
        QVERIFY(title && title->isVisible());
        QCOMPARE(title->text(), t(QStringLiteral("auth.partnerStaffLogin")));
        QCOMPARE(title->font().pixelSize(), 22);
        QCOMPARE(title->font().weight(), QFont::Bold);

        // heightForWidth with unlimited width is the height of one unwrapped line; the same height
        // at the real width means no wrap.
        const int oneLine = title->heightForWidth(QWIDGETSIZE_MAX);
        const int needed = title->heightForWidth(title->width());
        // A height below what the text needs would cut it.
        QVERIFY2(title->height() >= needed, "the title is cut");
        const int textWidth = title->fontMetrics().horizontalAdvance(title->text());
        const QString what = QStringLiteral("%1 px of text in %2 px, %3 px high for a line of %4")
                                 .arg(textWidth).arg(title->contentsRect().width()).arg(needed).arg(oneLine);
        if (lines == 1) {
            // One line also needs the text's pixel advance to fit the contents width, not just a
            // matching height.
            QVERIFY2(needed == oneLine && textWidth <= title->contentsRect().width(), qPrintable(what));
        } else {
            // At 360 px the text needs more than one line's height, so it wrapped instead of being
            // cut.
            QVERIFY2(needed > oneLine, qPrintable(what));
        }
        // Centred over the barcode box, whose column it heads.
        auto *box = s.screen->findChild<QWidget *>(QStringLiteral("barcodeBox"));
        // Both centres are taken in host coordinates; the 1 px tolerance allows for rounding.
        const int titleMiddle = title->mapTo(s.host.get(), title->rect().center()).x();
        const int boxMiddle = box->mapTo(s.host.get(), box->rect().center()).x();
        QVERIFY2(std::abs(titleMiddle - boxMiddle) <= 1, qPrintable(QStringLiteral("%1 vs %2").arg(titleMiddle).arg(boxMiddle)));
        // The whole title lies inside the window.
        QVERIFY(QRect(QPoint(0, 0), s.host->size()).contains(QRect(title->mapTo(s.host.get(), QPoint(0, 0)), title->size())));
        saveShot(s.host.get(), QStringLiteral("signin_title_%1_%2_%3%4")
                                   .arg(width)
                                   .arg(language, dark ? QStringLiteral("dark") : QStringLiteral("light"),
                                        keyboard ? QStringLiteral("_keyboard") : QString()));
    }

    void healthIndicator_data()
    {
        QTest::addColumn<std::optional<int>>("ms");
        QTest::addColumn<int>("level");
        QTest::addColumn<QString>("textKey");
        QTest::addColumn<QColor>("color");
        // The bands are: below 100 ms level 4, 100–299 level 3, 300–799 level 2, 800 and above
        // level 1, and a failure level 0. Each edge is tried from both sides.
        QTest::newRow("99 ms") << std::optional<int>(99) << 4 << "auth.excellentConnection" << QColor(0x22C55E);
        QTest::newRow("100 ms") << std::optional<int>(100) << 3 << "auth.goodConnection" << QColor(0x84CC16);
        QTest::newRow("299 ms") << std::optional<int>(299) << 3 << "auth.goodConnection" << QColor(0x84CC16);
        QTest::newRow("300 ms") << std::optional<int>(300) << 2 << "auth.fairConnection" << QColor(0xEAB308);
        QTest::newRow("799 ms") << std::optional<int>(799) << 2 << "auth.fairConnection" << QColor(0xEAB308);
        QTest::newRow("800 ms") << std::optional<int>(800) << 1 << "auth.poorConnection" << QColor(0xF97316);
        QTest::newRow("failed") << std::optional<int>() << 0 << "auth.noConnection" << QColor(0xEF4444);
    }
    void healthIndicator()
    {
        QFETCH(std::optional<int>, ms);
        QFETCH(int, level);
        QFETCH(QString, textKey);
        QFETCH(QColor, color);
        AuthWorld world;
        Screen s(probeAnswering(ms));
        // Waits for the probe that started with the page to finish.
        QTRY_VERIFY(!s.screen->isChecking());
        QCOMPARE(s.screen->healthLevel(), level);
        // A failed probe leaves no response time.
        QCOMPARE(s.screen->responseTime(), ms);
        QCOMPARE(LoginScreen::_getSignalColor(level, false), color);
        const QString shown = s.screen->findChild<QLabel *>(QStringLiteral("healthText"))->text();
        // The time is appended only when known; for example, 99 gives the excellent text followed
        // by (99ms).
        const QString expected = t(textKey) + (ms ? QStringLiteral(" (%1ms)").arg(*ms) : QString());
        QCOMPARE(shown, expected);
        // Every level with a time uses wifi; only the failed probe shows wifi_off.
        QCOMPARE(LoginScreen::_getWifiIcon(level, false), ms ? QStringLiteral("wifi") : QStringLiteral("wifi_off"));
    }

    void healthCheckRunsOnceAtATimeAndFailureClearsTime()
    {
        AuthWorld world;
        // The probe waits for the test to answer it.
        QObject gate;
        int calls = 0;
        bool answerOk = true;
        // Each call counts itself, then waits until gate's object name changes; answerOk decides
        // whether it succeeds.
        auto probe = [&]() -> QCoro::Task<ApiResponse> {
            ++calls;
            co_await qCoro(&gate, &QObject::objectNameChanged);
            ApiResponse r;
            r.success = answerOk;
            if (answerOk)
                r.data = Json{{"responseTime", 150}};
            co_return r;
        };
        Screen s(probe);
        // The first check starts with the screen and is still waiting on gate.
        QVERIFY(s.screen->isChecking());
        auto *refresh = s.screen->findChild<QToolButton *>(QStringLiteral("healthRefresh"));
        QCOMPARE(s.screen->findChild<QLabel *>(QStringLiteral("healthText"))->text(), t(QStringLiteral("auth.checkingConnection")));
        // While a check runs, the colour is grey whatever the level.
        QCOMPARE(LoginScreen::_getSignalColor(4, true), QColor(0x9CA3AF));
        QVERIFY(!refresh->isEnabled());
        mirevo::test::awaitTask(s.screen->_checkApiHealth()); // a running check is not doubled
        QCOMPARE(calls, 1);
        // A name change releases the waiting probe; the next release uses a different name so the
        // change is signalled again.
        gate.setObjectName(QStringLiteral("answer"));
        QTRY_VERIFY(!s.screen->isChecking());
        QCOMPARE(s.screen->healthText(), t(QStringLiteral("auth.goodConnection")) + QStringLiteral(" (150ms)"));
        answerOk = false;
        QTest::mouseClick(refresh, Qt::LeftButton);
        // The click runs the second probe up to its wait straight away, so calls is already 2.
        QCOMPARE(calls, 2);
        gate.setObjectName(QStringLiteral("again"));
        QTRY_VERIFY(!s.screen->isChecking());
        QCOMPARE(s.screen->healthLevel(), 0);
        // The failed answer clears the earlier 150 ms and drops the level to 0.
        QCOMPARE(s.screen->responseTime(), std::nullopt);
        QCOMPARE(s.screen->healthText(), t(QStringLiteral("auth.noConnection")));
    }

#ifdef MIREVO_HAVE_ZXING
    void cameraQrCodeSignsInOnce()
    {
        AuthWorld world;
        ImageQrCameraSource *camera = nullptr;
        // Keeps a raw pointer to the source the page creates, so the test can feed it frames.
        QrCameraSource::setFactory([&camera]() -> std::unique_ptr<QrCameraSource> {
            auto source = std::make_unique<ImageQrCameraSource>();
            camera = source.get();
            return source;
        });
        Screen s;
        auto *button = s.screen->findChild<QToolButton *>(QStringLiteral("cameraButton"));
        QVERIFY(button->isVisible());
        QTest::mouseClick(button, Qt::LeftButton);
        // The click opens the scanner at once and starts the camera source.
        QVERIFY(s.screen->isScannerShown());
        QVERIFY(camera && camera->isRunning());
        QImage blank(640, 480, QImage::Format_RGB32);
        blank.fill(Qt::gray);
        camera->feed(blank); // nothing readable
        QVERIFY(s.screen->isScannerShown());
        saveShot(s.host.get(), QStringLiteral("signin_camera_1280x800"));
        camera->feed(qrImage(QStringLiteral("STAFF-0001")));
        // A readable code closes the scanner, stops the camera and starts the sign-in at once.
        QVERIFY(!s.screen->isScannerShown());
        QVERIFY(!camera->isRunning());
        QCOMPARE(s.field()->text(), QStringLiteral("STAFF-0001"));
        QVERIFY(s.screen->isBusy());
        // No timer is left running to send a second request for the same code.
        QVERIFY(!s.screen->autoLoginTimer().isActive());
        QTRY_VERIFY(AuthProvider::instance().isAuthenticated());
        QCOMPARE(world.backend.countOf("POST", QStringLiteral("/lt/partner-staff/auth/login-barcode")), 1);
    }

    // The camera page speaks the language in force when it opens, also one chosen after the
    // sign-in page was built; its close button returns to the form.
    void cameraCloseReturnsToTheForm_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("hint");
        QTest::newRow("lt") << QStringLiteral("lt") << QStringLiteral("Nuskenuokite darbuotojo kortelę")
                            << QStringLiteral("Laikykite kortelės QR kodą prieš kamerą");
        QTest::newRow("en, chosen on the page") << QStringLiteral("en") << QStringLiteral("Scan your staff card")
                                                << QStringLiteral("Hold the card's QR code in front of the camera");
    }
    void cameraCloseReturnsToTheForm()
    {
        QFETCH(QString, language);
        QFETCH(QString, title);
        QFETCH(QString, hint);
        const auto restore = qScopeGuard([] { Localization::instance().setLanguage(QStringLiteral("lt")); });
        AuthWorld world;
        QrCameraSource::setFactory([] { return std::make_unique<ImageQrCameraSource>(); });
        Screen s;
        Localization::instance().setLanguage(language);
        s.screen->_openBarcodeScanner();
        QVERIFY(s.screen->isScannerShown());
        auto *shownTitle = s.screen->findChild<QLabel *>(QStringLiteral("cameraTitle"));
        auto *shownHint = s.screen->findChild<QLabel *>(QStringLiteral("cameraHint"));
        QVERIFY(shownTitle && shownHint && shownTitle->isVisible() && shownHint->isVisible());
        QCOMPARE(shownTitle->text(), title);
        QCOMPARE(shownHint->text(), hint);
        QTest::mouseClick(s.screen->findChild<QToolButton *>(QStringLiteral("cameraClose")), Qt::LeftButton);
        QVERIFY(!s.screen->isScannerShown());
        QVERIFY(s.screen->findChild<QWidget *>(QStringLiteral("loginForm"))->isVisible());
        // Closing the camera page sends nothing.
        QCOMPARE(world.backend.countOf("POST", QStringLiteral("/lt/partner-staff/auth/login-barcode")), 0);
    }
#endif

private:
    // Set in init and reset in cleanup, so each test gets its own.
    std::unique_ptr<InstalledPermissions> m_permissions;
};

MIREVO_TEST(TestSignInScreen)
#include "tst_signin_screen.moc"
