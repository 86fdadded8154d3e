/*
 * Tests the environment widgets against two FakeBackend servers, one for production and one for
 * staging. The widgets covered are the staging banner, the chooser sheet, the info and switch
 * dialogs, the login info bar, the language sheet and the page app bars. Each test builds a World,
 * which starts both backends, points ApiService at them and initializes it. The World also clears
 * the stored device record and creates fresh environment and auth providers. Widgets on a shown
 * OverlayHost are then driven by clicks and keys. Results are checked through provider state,
 * ApiService's base URL, the backends' request logs and label texts.
 */
#include "async_test.h"
#include "test_registry.h"

#include "fake_backend.h"
#include "temp_env.h"
#include "widget_test_util.h"

#include "core/constants/app_version.h"
#include "core/providers/auth_provider.h"
#include "core/providers/environment_provider.h"
#include "core/services/api_service.h"
#include "core/services/quick_login_service.h"
#include "core/theme/app_theme.h"
#include "core/utils/json.h"
#include "core/utils/localization.h"
#include "core/utils/resources.h"
#include "shared/widgets/adaptive_sheet.h"
#include "shared/widgets/environment_bottom_sheet.h"
#include "shared/widgets/environment_dialogs.h"
#include "shared/widgets/language_bottom_sheet.h"
#include "shared/widgets/login_info_bar.h"
#include "core/services/app_storage.h"
#include "core/services/i18n_service.h"
#include "shared/widgets/staging_banner.h"
#include "shared/widgets/unified_app_bar.h"
#include "core/navigation/error_page.h"
#include "core/services/pure_bitmap_printer.h"
#include "features/agreement/agreement_screen.h"
#include "features/agreement/suspended_screen.h"
#include "features/profile/screens/edit_profile_screen.h"
#include "features/settings/screens/language_screen.h"
#include "features/settings/screens/printer_settings_screen.h"

#include <QAbstractButton>
#include <QLabel>
#include <QCoroTask>
#include <QFile>
#include <QLabel>
#include <QSignalSpy>
#include <QVBoxLayout>

#include <memory>

using namespace mirevo;
using namespace mirevo::test;

namespace {

// A till on a fresh store with one fake backend per environment.
struct World
{
    // Members are built in declaration order and destroyed in reverse. So env exists before the
    // backends and providers are made and outlives them.
    TempEnv env;
    FakeBackend production;
    FakeBackend staging;
    // The providers are held by pointer so they can be created in the constructor body, after
    // ApiService has been initialized against the fake backends.
    std::unique_ptr<EnvironmentProvider> environment;
    std::unique_ptr<AuthProvider> auth;

    World()
    {
        production.installContractRoutes();
        staging.installContractRoutes();
        production.start();
        staging.start();
        // Both base URLs are set before ApiService::initialize, so initialization already targets
        // the fake servers.
        ApiService::setEnvironmentBaseUrls(production.baseUrl(), staging.baseUrl());
        mirevo::test::awaitTask(ApiService::initialize());
        // Each World starts without a stored device record. The destructor clears it again so a
        // record set in one test does not carry into the next.
        QuickLoginService::device().setValue(std::nullopt);
        environment = std::make_unique<EnvironmentProvider>();
        environment->initialize();
        auth = std::make_unique<AuthProvider>();
    }
    ~World() { QuickLoginService::device().setValue(std::nullopt); }

    // Counts the device-state POSTs one backend has received. Tests use it to tell which
    // environment a session was started against.
    int deviceStateRequests(FakeBackend &backend)
    {
        return backend.countOf("POST", QStringLiteral("/lt/partner-staff/auth/device/state"));
    }
};

// Looks for a child by object name through findChild, with the type defaulting to QWidget; it
// returns nullptr when no such child exists.
template<typename T = QWidget>
T *findIn(QWidget *root, const QString &name)
{
    return root->findChild<T *>(name);
}

// The topmost open sheet's content of the host, or nullptr.
AdaptiveSheet *openSheet(OverlayHost *host)
{
    const auto sheets = host->widgetsIn(OverlayHost::Layer::sheet);
    // Walks from the last, topmost sheet backwards and skips any that report isClosed. A sheet
    // that has closed but is still in the layer is therefore never returned.
    for (auto it = sheets.rbegin(); it != sheets.rend(); ++it) {
        auto *sheet = qobject_cast<AdaptiveSheet *>(*it);
        if (sheet && !sheet->isClosed())
            return sheet;
    }
    return nullptr;
}

void click(QAbstractButton *button)
{
    QVERIFY(button);
    // Clicks at the centre of the button's own rect.
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
}

// Builds a stored device record with the given code and optional name. The tests pass a blank name
// to show it is left out of the info text.
PosDeviceInfo record(const char *code, std::optional<QString> name)
{
    return PosDeviceInfo{QString::fromLatin1(code), 7, 3, std::move(name)};
}

} // namespace

class TestEnvironmentWidgets : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // Resources must be registered before the ":/assets" translation file can be opened.
        mirevoInitResources();
        QFile file(QStringLiteral(":/assets/translations/lt.json"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        Localization::instance().loadFromJson(QStringLiteral("lt"), *parseJson(file.readAll()));
        // With app version 2.4.0 and application version 2.4.0+57, the info bar shows "v2.4.0
        // (57)", taking the part after '+' as the build number.
        setAppVersion(QStringLiteral("2.4.0"));
        QCoreApplication::setApplicationVersion(QStringLiteral("2.4.0+57"));
    }
    // The screenshots test switches the global theme, so the light theme is restored once all
    // tests have run.
    void cleanupTestCase() { AppTheme::apply(qApp, AppTheme::lightTheme()); }

    void bannerOnlyWhileStaging()
    {
        World w;
        std::unique_ptr<OverlayHost> host(shownHost(900, 640));
        // The banner sits first in a zero-margin column with a stretch below, so it keeps only its
        // own height.
        auto *column = new QVBoxLayout(host->page());
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        auto *banner = new StagingBanner(w.environment.get());
        column->addWidget(banner);
        column->addStretch(1);
        QCoreApplication::processEvents();
        QVERIFY(!banner->isVisible()); // a hidden widget takes no room in the layout

        // Switching from the settings chooser brings the strip up.
        auto task = EnvironmentBottomSheet::show(host->page(), w.environment.get());
        // QPointer lets the check below pass when the sheet has been deleted after closing, as
        // well as when it is only marked closed.
        QPointer<AdaptiveSheet> sheet = openSheet(host.get());
        QVERIFY(sheet);
        click(findIn<QAbstractButton>(sheet, QStringLiteral("environmentOption_staging")));
        QTRY_VERIFY(!sheet || sheet->isClosed());
        QVERIFY(w.environment->isStaging());
        QCOMPARE(ApiService::baseUrl(), w.staging.baseUrl());
        QTRY_VERIFY(banner->isVisible());
        // QTRY_COMPARE waits until the shown banner reaches a height of 24.
        QTRY_COMPARE(banner->height(), 24);
        QVERIFY(banner->content()->isPulsing());

        // A tap opens the information dialog, which leads on to the switch dialog.
        QTest::mouseClick(banner->content(), Qt::LeftButton);
        AdaptiveSheet *info = openSheet(host.get());
        // The information dialog is recognised by its child named stagingInfoDialog.
        QVERIFY(info && findIn(info, QStringLiteral("stagingInfoDialog")));
        click(findIn<QAbstractButton>(info, QStringLiteral("stagingInfoSwitch")));
        // The switch dialog appears after the info sheet's button click, so the test waits until
        // the topmost open sheet contains it.
        QTRY_VERIFY(openSheet(host.get()) && findIn(openSheet(host.get()), QStringLiteral("environmentSwitchDialog")));
        AdaptiveSheet *switcher = openSheet(host.get());
        // The card of the environment in force takes no tap.
        click(findIn<QAbstractButton>(switcher, QStringLiteral("environmentCard_staging")));
        QVERIFY(!switcher->isClosed());
        click(findIn<QAbstractButton>(switcher, QStringLiteral("environmentCard_production")));
        // The dialog closes on the click itself, but the environment change and the banner hiding
        // are waited for with QTRY.
        QVERIFY(switcher->isClosed());
        QTRY_VERIFY(w.environment->isProduction());
        QTRY_VERIFY(!banner->isVisible());
        QVERIFY(!banner->content()->isPulsing());
    }

    void chooserSheetIgnoresSelectedOption()
    {
        World w;
        std::unique_ptr<OverlayHost> host(shownHost(420, 760));
        auto task = EnvironmentBottomSheet::show(host->page(), w.environment.get());
        AdaptiveSheet *sheet = openSheet(host.get());
        QVERIFY(sheet);
        // The expected text joins the "environment.current" and "environment.production"
        // translations with ": ".
        QCOMPARE(findIn<QLabel>(sheet, QStringLiteral("environmentCurrentText"))->text(),
                 t(QStringLiteral("environment.current")) + QStringLiteral(": ") + t(QStringLiteral("environment.production")));
        click(findIn<QAbstractButton>(sheet, QStringLiteral("environmentOption_production")));
        // A zero wait lets queued events run, so a deferred close would show up in the next check.
        QTest::qWait(0);
        QVERIFY(!sheet->isClosed());
        QVERIFY(w.environment->isProduction());
        // Choosing the environment already in force sends no request to either backend.
        QCOMPARE(w.production.requests().size() + w.staging.requests().size(), 0);
        click(findIn<QAbstractButton>(sheet, QStringLiteral("environmentSheetClose")));
        QVERIFY(sheet->isClosed());
    }

    // The staging warning is read whole, on as many lines as it needs, never cut short.
    void chooserOptionsShowTheirWholeDescription()
    {
        World w;
        // The narrow 360-pixel width makes the staging description wrap onto more lines.
        std::unique_ptr<OverlayHost> host(shownHost(360, 760));
        auto task = EnvironmentBottomSheet::show(host->page(), w.environment.get());
        AdaptiveSheet *sheet = openSheet(host.get());
        QVERIFY(sheet);
        QCoreApplication::processEvents();
        auto *staging = findIn<QAbstractButton>(sheet, QStringLiteral("environmentOption_staging"));
        auto *production = findIn<QAbstractButton>(sheet, QStringLiteral("environmentOption_production"));
        QVERIFY(staging->height() > production->height()); // its second line
        // Its height equals heightForWidth at its actual width, so the layout gave it the full
        // wrapped height.
        QCOMPARE(staging->height(), staging->heightForWidth(staging->width()));
        saveShot(host.get(), QStringLiteral("env_bottom_sheet_360_light"));
        click(findIn<QAbstractButton>(sheet, QStringLiteral("environmentSheetClose")));
    }

    void infoBarText()
    {
        World w;
        LoginInfoBar bar(nullptr, w.environment.get(), w.auth.get());
        // The host part of the production URL is expected at the end of the info text.
        const QString host = QUrl(w.production.baseUrl()).host();
        // Before the device code is known: the word and a space, nothing else.
        QCOMPARE(bar.infoText(), QStringLiteral("Įrenginys  · ") + host);
        bar.resize(900, 60);
        bar.show();
        // Once the bar has loaded, the shown code is codeFor applied to the device id from
        // QuickLoginService.
        QTRY_VERIFY(bar.isLoaded());
        const QString code = QuickLoginService::codeFor(mirevo::test::awaitTask(QuickLoginService::deviceId()));
        QCOMPARE(bar.infoText(), QStringLiteral("Įrenginys %1 · v2.4.0 (57) · %2").arg(code, host));

        // A stored record shows its own code and, in brackets, its name. The label updates without
        // waiting or rebuilding the bar.
        QuickLoginService::device().setValue(record("K7Q-2MX", QStringLiteral("Kasa 1")));
        QCOMPARE(bar.findChild<QLabel *>(QStringLiteral("loginInfoText"))->text(),
                 QStringLiteral("Įrenginys K7Q-2MX (Kasa 1) · v2.4.0 (57) · %1").arg(host));
        // A name of only spaces is dropped: no brackets follow the code.
        QuickLoginService::device().setValue(record("K7Q-2MX", QStringLiteral("  ")));
        QVERIFY(bar.infoText().startsWith(QStringLiteral("Įrenginys K7Q-2MX · ")));
        QCOMPARE(bar.pill()->text(), t(QStringLiteral("auth.production_env")));
        QCOMPARE(bar.pill()->color(), QColor(0x589740));

        // A build without a number keeps the version's brackets.
        QCoreApplication::setApplicationVersion(QStringLiteral("2.4.0"));
        QuickLoginService::device().setValue(std::nullopt);
        // A fresh bar is built after the record is cleared, so its code again comes from the
        // device id while it reads the new version.
        LoginInfoBar unnumbered(nullptr, w.environment.get(), w.auth.get());
        unnumbered.resize(900, 60);
        unnumbered.show();
        QTRY_VERIFY(unnumbered.isLoaded());
        QCOMPARE(unnumbered.infoText(), QStringLiteral("Įrenginys %1 · v2.4.0 () · %2").arg(code, host));
        // Restores the numbered version so later tests see "v2.4.0 (57)".
        QCoreApplication::setApplicationVersion(QStringLiteral("2.4.0+57"));
    }

    // The language sheet switches the texts, the backend paths' language and the stored
    // choice together; the info bar follows at once.
    void languageSheetSwitchesEverything()
    {
        World w;
        QFile en(QStringLiteral(":/assets/translations/en.json"));
        QVERIFY(en.open(QIODevice::ReadOnly));
        // English translations are loaded so the switch has texts to show. The language is first
        // set to lt so choosing en is a real change.
        Localization::instance().loadFromJson(QStringLiteral("en"), *parseJson(en.readAll()));
        Localization::instance().setLanguage(QStringLiteral("lt"));
        std::unique_ptr<OverlayHost> host(shownHost(900, 640));
        auto *bar = new LoginInfoBar(host->page(), w.environment.get(), w.auth.get());
        bar->setGeometry(12, 560, 876, 60);
        bar->show();
        QVERIFY(bar->infoText().startsWith(QStringLiteral("Įrenginys ")));

        auto task = LanguageBottomSheet::show(host->page());
        // The language sheet is found as a typed child of the host rather than through the sheet
        // layer.
        auto *sheet = host->findChild<LanguageBottomSheet *>();
        QVERIFY(sheet);
        QTest::mouseClick(sheet->findChild<QWidget *>(QStringLiteral("languageOption_en")), Qt::LeftButton);
        mirevo::test::awaitTask(std::move(task));

        QCOMPARE(Localization::instance().language(), QStringLiteral("en"));
        QVERIFY(bar->findChild<QLabel *>(QStringLiteral("loginInfoText"))->text().startsWith(QStringLiteral("Device ")));
        QCOMPARE(bar->pill()->text(), t(QStringLiteral("auth.production_env")));
        // Clearing the log makes last() the request sent next.
        w.production.clearRequests();
        mirevo::test::awaitTask(ApiService::get(QStringLiteral("/shops/1/pos-settings")));
        QVERIFY(w.production.last());
        // The language code is the first segment of every backend path.
        QVERIFY(w.production.last()->path.startsWith(QStringLiteral("/en/partner-staff/")));
        QCOMPARE(mirevo::test::awaitTask(AppStorage::read(QStringLiteral("user_language"))).value_or(QString()),
                 QStringLiteral("en"));
        // A new run reads the stored choice for its paths.
        ApiService::currentLocale = QStringLiteral("lt");
        mirevo::test::awaitTask(ApiService::initialize());
        QCOMPARE(ApiService::currentLocale, QStringLiteral("en"));

        // Switching back to lt leaves later tests in Lithuanian and shows the bar following
        // without rebuilding.
        mirevo::test::awaitTask(I18nService::changeLanguage(QStringLiteral("lt")));
        QVERIFY(bar->infoText().startsWith(QStringLiteral("Įrenginys ")));
    }

    void infoBarSwitchForgetsDeviceAndRestarts()
    {
        World w;
        std::unique_ptr<OverlayHost> host(shownHost(900, 640));
        auto *bar = new LoginInfoBar(host->page(), w.environment.get(), w.auth.get());
        bar->setGeometry(12, 560, 876, 60);
        bar->show();
        // A stored record lets the test see whether a switch forgets it.
        QuickLoginService::device().setValue(record("K7Q-2MX", QStringLiteral("Kasa 1")));
        // switchFinished fires once per pill interaction: after a dismissal, after choosing the
        // current environment and after a real switch, giving counts 1, 2 and 3.
        QSignalSpy finished(bar, &LoginInfoBar::switchFinished);

        // Dismissed, then the environment already in force: nothing changes.
        click(bar->pill());
        QVERIFY(openSheet(host.get()));
        QTest::keyClick(openSheet(host.get()), Qt::Key_Escape);
        QTRY_COMPARE(finished.count(), 1);
        click(bar->pill());
        click(findIn<QAbstractButton>(openSheet(host.get()), QStringLiteral("environmentChoice_production")));
        QTRY_COMPARE(finished.count(), 2);
        // Neither dismissal nor choosing production removes the record, and staging receives no
        // device-state request.
        QVERIFY(QuickLoginService::device().value().has_value());
        QCOMPARE(w.deviceStateRequests(w.staging), 0);

        click(bar->pill());
        click(findIn<QAbstractButton>(openSheet(host.get()), QStringLiteral("environmentChoice_staging")));
        QTRY_COMPARE(finished.count(), 3);
        QVERIFY(w.environment->isStaging());
        QCOMPARE(ApiService::baseUrl(), w.staging.baseUrl());
        // The record of the old environment is gone and the session started against the new one.
        QVERIFY(!QuickLoginService::device().value().has_value());
        // Exactly one device-state POST reaches staging and none reaches production, so the new
        // session started only against staging.
        QCOMPARE(w.deviceStateRequests(w.staging), 1);
        QCOMPARE(w.deviceStateRequests(w.production), 0);
        QVERIFY(w.auth->isInitialized());
        QCOMPARE(bar->pill()->text(), t(QStringLiteral("auth.staging_warning")));
        QCOMPARE(bar->pill()->color(), QColor(0xEF4444));
        QVERIFY(bar->infoText().endsWith(QUrl(w.staging.baseUrl()).host()));
    }

    // Every page's title bar shows the staging strip while the app talks to staging, and
    // follows a switch either way without being rebuilt.
    void pageBarsFollowTheEnvironment_data()
    {
        QTest::addColumn<QString>("page");
        // Each row's data tag is the page name that picks the screen below.
        for (const char *page : {"language", "profile", "agreement", "suspended", "printers", "error"})
            QTest::newRow(page) << QString::fromLatin1(page);
    }
    void pageBarsFollowTheEnvironment()
    {
        QFETCH(QString, page);
        World w;
        // Declared before host, so the printer is destroyed after the host at the end of the test.
        PureBitmapPrinter printer;
        QWidget *screen = nullptr;
        if (page == u"language")
            screen = new LanguageScreen;
        else if (page == u"profile")
            screen = new EditProfileScreen;
        else if (page == u"agreement")
            screen = new AgreementScreen;
        else if (page == u"suspended")
            screen = new SuspendedScreen;
        else if (page == u"printers")
            screen = new PrinterSettingsScreen(printer);
        else
            screen = new ErrorPage(QStringLiteral("/nowhere"), [] {});
        std::unique_ptr<OverlayHost> host(shownHost(800, 600));
        host->setPage(screen);
        // The app bar is built by the screen itself and found inside it.
        auto *bar = screen->findChild<UnifiedAppBar *>();
        QVERIFY(bar);
        QVERIFY(!bar->stagingStrip()->isVisible());
        // The switches are awaited on the provider directly; the same bar, without the screen
        // being rebuilt, must follow them.
        mirevo::test::awaitTask(w.environment->switchToStaging());
        QVERIFY(bar->isStaging());
        QVERIFY(bar->stagingStrip()->isVisible());
        mirevo::test::awaitTask(w.environment->switchToProduction());
        QVERIFY(!bar->stagingStrip()->isVisible());
    }

    void screenshots_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void screenshots()
    {
        QFETCH(bool, dark);
        // The global theme is applied before any widget is built and set back to light at the end
        // of the test.
        AppTheme::apply(qApp, dark ? AppTheme::darkTheme() : AppTheme::lightTheme());
        const QString theme = dark ? QStringLiteral("dark") : QStringLiteral("light");
        World w;
        mirevo::test::awaitTask(w.environment->switchToStaging());
        QuickLoginService::device().setValue(record("K7Q-2MX", QStringLiteral("Kasa 1")));
        // Each theme is shot at a wide and a narrow width.
        for (int width : {1024, 420}) {
            std::unique_ptr<OverlayHost> host(shownHost(width, 720));
            // The page background is set from appBg so each shot shows the theme's own background.
            host->page()->setStyleSheet(QStringLiteral("background: %1;").arg(AppColors::css(AppColors::appBg())));
            auto *column = new QVBoxLayout(host->page());
            column->setContentsMargins(0, 0, 0, 12);
            column->addWidget(new StagingBanner(w.environment.get()));
            column->addStretch(1);
            // The bar has no parent at first; adding it to the row inside the page's layout places
            // it on the page.
            auto *bar = new LoginInfoBar(nullptr, w.environment.get(), w.auth.get());
            auto *barRow = new QHBoxLayout;
            barRow->setContentsMargins(12, 0, 12, 0);
            barRow->addWidget(bar);
            column->addLayout(barRow);
            QTRY_VERIFY(bar->isLoaded());
            saveShot(host.get(), QStringLiteral("env_signin_%1_%2").arg(width).arg(theme));

            auto info = environment_dialogs::showInfo(host->page(), w.environment.get());
            saveShot(host.get(), QStringLiteral("env_info_dialog_%1_%2").arg(width).arg(theme));
            click(findIn<QAbstractButton>(openSheet(host.get()), QStringLiteral("stagingInfoSwitch")));
            QTRY_VERIFY(openSheet(host.get()));
            saveShot(host.get(), QStringLiteral("env_switch_dialog_%1_%2").arg(width).arg(theme));
            // Cancel closes the switch dialog without switching, so the later shots still show
            // staging.
            click(findIn<QAbstractButton>(openSheet(host.get()), QStringLiteral("environmentSwitchCancel")));

            auto sheet = EnvironmentBottomSheet::show(host->page(), w.environment.get());
            saveShot(host.get(), QStringLiteral("env_bottom_sheet_%1_%2").arg(width).arg(theme));
            click(findIn<QAbstractButton>(openSheet(host.get()), QStringLiteral("environmentSheetClose")));

            click(bar->pill());
            saveShot(host.get(), QStringLiteral("env_chooser_%1_%2").arg(width).arg(theme));
            // Escape closes the chooser, and processing events lets it close before the host is
            // destroyed at the end of the iteration.
            QTest::keyClick(openSheet(host.get()), Qt::Key_Escape);
            QCoreApplication::processEvents();
        }
        // Clears the device record and restores the light theme so later tests start from the
        // defaults.
        QuickLoginService::device().setValue(std::nullopt);
        AppTheme::apply(qApp, AppTheme::lightTheme());
    }
};

MIREVO_TEST(TestEnvironmentWidgets)
#include "tst_environment_widgets.moc"
