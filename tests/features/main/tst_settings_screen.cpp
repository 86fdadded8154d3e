#include "test_registry.h"
#include "shared/widgets/widget_theme.h"
#include "screenshot.h"
#include "async_test.h"
#include "fake_auth.h"
#include "file_size_limit.h"
#include "gui_defaults.h"
#include "temp_env.h"
#include "till_session.h"

#include "core/navigation/app_router.h"
#include "core/providers/auth_provider.h"
#include "core/providers/notification_provider.h"
#include "core/providers/theme_provider.h"
#include "core/services/app_storage.h"
#include "core/services/device_preferences.h"
#include "core/services/preferences.h"
#include "core/services/quick_login_service.h"
#include "core/theme/app_colors.h"
#include "core/theme/app_theme.h"
#include "core/theme/colour_pairs.h"
#include "core/utils/localization.h"
#include "features/profile/screens/edit_profile_screen.h"
#include "features/settings/screens/language_screen.h"
#include "features/settings/screens/settings_screen.h"
#include "features/settings/screens/settings_screen_state.h"
#include "features/settings/widgets/settings_parts.h"
#include "shared/widgets/adaptive_sheet.h"
#include "shared/widgets/overlay_host.h"
#include "shared/widgets/phone_number_field.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QSpontaneKeyEvent>
#include <QUrl>
#include <QWheelEvent>

#include <memory>

using namespace mirevo;
using namespace mirevo::test;

namespace {

const char *kLogout = "/lt/partner-staff/auth/logout";
const char *kForget = "/lt/partner-staff/auth/quick-login/device";

// Settled whether or not a picture is asked for: the test goes on from the same place.
void shot(QWidget *w, const QString &name)
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    saveShot(w, name);
}

// The sheet or dialog that holds a widget.
AdaptiveSheet *sheetOf(QWidget *widget)
{
    while (widget && !qobject_cast<AdaptiveSheet *>(widget))
        widget = widget->parentWidget();
    return qobject_cast<AdaptiveSheet *>(widget);
}

// A till on the fake backend, optionally signed in, with its screens shown in a window
// that has the sheet and toast layers.
struct World
{
    TempEnv env;
    FakeBackend backend;
    AuthProvider auth;
    NotificationProvider notes;
    ThemeProvider theme;
    std::unique_ptr<OverlayHost> host;
    QStringList went;
    bool fullScreenAsked = false;

    World()
    {
        backend.installContractRoutes();
        backend.start();
        aimTillAt(backend);
    }
    ~World()
    {
        host.reset();
        QuickLoginService::device().setValue(std::nullopt);
    }
    bool signIn(const char *barcode = "STAFF-0001")
    {
        const bool ok = mirevo::test::awaitTask(auth.login(UserCredentials{QString::fromLatin1(barcode)})).success;
        // The background device registration and shop list land before the test goes on.
        (void)QTest::qWaitFor([] { return AuthProvider::backgroundWork() == 0; });
        return ok;
    }
    void replaceUser(User user) { waitOrThrow([](AuthProvider *a, User u) -> QCoro::Task<bool> {
        co_await a->updateUserData(std::move(u));
        co_return true;
    }(&auth, std::move(user))); }
    void show(QWidget *page, QSize size = QSize(1280, 800))
    {
        host = std::make_unique<OverlayHost>();
        host->setPage(page);
        host->resize(size);
        host->show();
        (void)QTest::qWaitForWindowExposed(host.get());
        QCoreApplication::processEvents();
    }
    // The settings page as the app shows it: a page of the real router, whose rules take it
    // away when the session ends.
    std::unique_ptr<AppRouter> router;
    SettingsScreen *openSettingsInRouter()
    {
        router = std::make_unique<AppRouter>([this] {
            RouterState s;
            s.initialized = auth.isInitialized();
            s.authenticated = auth.isAuthenticated();
            s.rememberedStaff = auth.hasRememberedStaff();
            s.requiresShopSelection = auth.requiresShopSelection();
            s.shopId = auth.currentShopId();
            if (const auto &user = auth.user(); user && s.authenticated)
                s.staffId = user->id;
            return s;
        });
        router->setPageFactory(QStringLiteral("/settings"),
                               [this](const RouteMatch &) -> QWidget * { return new SettingsScreen(settingsOptions()); });
        router->refreshOn(&auth, &AuthProvider::changed);
        router->go(QStringLiteral("/settings"));
        auto *screen = qobject_cast<SettingsScreen *>(router->currentPage());
        show(screen);
        QObject::connect(router.get(), &AppRouter::pageChanged, host.get(), [this](QWidget *page) { host->setPage(page); });
        QTest::qWait(0);
        QCoreApplication::processEvents();
        return screen;
    }
    SettingsOptions settingsOptions()
    {
        SettingsOptions o;
        o.auth = &auth;
        o.notifications = &notes;
        o.theme = &theme;
        o.navigate = [this](const QString &l) { went << l; };
        o.openUrl = [](const QUrl &) { return true; };
        o.setFullScreen = [this](bool on) -> QCoro::Task<void> {
            fullScreenAsked = true;
            DevicePreferences::setDesktopFullscreen(on);
            co_return;
        };
        o.exitApplication = []() -> QCoro::Task<void> { co_return; };
        return o;
    }
    SettingsScreen *openSettings(QSize size = QSize(1280, 800))
    {
        auto *screen = new SettingsScreen(settingsOptions());
        show(screen, size);
        QTest::qWait(0);
        QCoreApplication::processEvents();
        return screen;
    }
    template<typename T = QWidget>
    T *find(const QString &name) const
    {
        return host->findChild<T *>(name);
    }
    // Present and shown (rows that come and go are hidden, not destroyed).
    bool shown(const QString &name) const
    {
        QWidget *widget = find(name);
        return widget && widget->isVisibleTo(host.get());
    }
    // Settles the queued rebuilds of the screen.
    static void settle()
    {
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
    }
    QString toast() const { return notes.current() ? notes.current()->message : QString(); }
};

} // namespace

class TestSettingsScreen : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        useLightThemeInEnglish();
        ThemeProvider::setSystemPrefersDarkForTesting(false);
    }

    // Each control writes its key once; only the four layout keys move the counter, once
    // per real change, and choosing what is already chosen writes nothing.
    void preferencesWrittenOnce_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("announced");
        QTest::newRow("ask payment") << "askPaymentMethodSwitch" << "pos_ask_payment_method" << "true" << false;
        QTest::newRow("full screen") << "desktopFullscreenSwitch" << "desktop_fullscreen" << "true" << false;
        QTest::newRow("large buttons") << "posLargeButtonsSwitch" << "pos_large_buttons" << "true" << true;
        QTest::newRow("cart on left") << "posCartOnLeftSwitch" << "pos_cart_on_left" << "true" << true;
        QTest::newRow("till mode") << "posModeChoice" << "pos_mode" << "touch" << true;
        QTest::newRow("keypad") << "posKeypadChoice" << "pos_keypad" << "hide" << true;
    }
    void preferencesWrittenOnce()
    {
        QFETCH(QString, control);
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(bool, announced);
        World w;
        // A stored value outside the choices shows the first choice and is left alone.
        Preferences::setString(QStringLiteral("pos_mode"), QStringLiteral("kiosk"));
        w.openSettings();
        auto &counter = DevicePreferences::posChanges();
        const int before = counter.value();
        if (auto *mode = w.find<ChoiceBox>(QStringLiteral("posModeChoice")))
            QCOMPARE(mode->shownValue(), QStringLiteral("auto"));
        QCOMPARE(Preferences::getString(QStringLiteral("pos_mode")).value_or(QString()), QStringLiteral("kiosk"));

        if (auto *choice = w.find<ChoiceBox>(control)) {
            choice->choose(value);
            World::settle();
            // The same entry again: nothing written, nothing announced.
            w.find<ChoiceBox>(control)->choose(value);
        } else {
            auto *sw = w.find<ToggleSwitch>(control);
            QVERIFY(sw);
            QVERIFY(!sw->isChecked());
            QTest::mouseClick(sw, Qt::LeftButton);
        }
        World::settle();
        QCOMPARE(Preferences::getString(key).value_or(QString()), value);
        QCOMPARE(counter.value() - before, announced ? 1 : 0);
        QCOMPARE(w.fullScreenAsked, key == u"desktop_fullscreen");

        // A tap on a switch row sets the opposite of what it shows.
        if (control.endsWith(u"Switch")) {
            const QString rowName = control.chopped(6) + QStringLiteral("Row");
            auto *row = w.find<SettingsRow>(rowName);
            QVERIFY(row);
            QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(40, row->height() / 2));
            World::settle();
            QCOMPARE(Preferences::getString(key).value_or(QString()), QStringLiteral("false"));
            QCOMPARE(counter.value() - before, announced ? 2 : 0);
            QVERIFY(!w.find<ToggleSwitch>(control)->isChecked());
        }
    }

    // The wheel over the till-mode or keypad drop-down scrolls the page: the setting stays,
    // nothing is stored or announced (an open till would re-lay out), and the drop-down
    // takes no focus. Keys change it once it has the focus.
    void wheelOverADropDownScrollsThePage_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("key");
        QTest::newRow("till mode") << "posModeChoice" << "pos_mode";
        QTest::newRow("keypad") << "posKeypadChoice" << "pos_keypad";
    }
    void wheelOverADropDownScrollsThePage()
    {
        QFETCH(QString, control);
        QFETCH(QString, key);
        World w;
        w.openSettings(QSize(900, 480));
        auto *choice = w.find<ChoiceBox>(control);
        auto *scroll = w.find<QScrollArea>(QStringLiteral("settingsScroll"));
        QVERIFY(choice && scroll);
        scroll->ensureWidgetVisible(choice);
        World::settle();
        QScrollBar *bar = scroll->verticalScrollBar();
        QVERIFY(bar->maximum() > 0);
        bar->setValue(bar->maximum() / 2);
        scroll->ensureWidgetVisible(choice, 0, 100);
        World::settle();
        QVERIFY(bar->value() > 0);
        const QString shown = choice->shownValue();
        const int before = DevicePreferences::posChanges().value();

        const QPoint at = choice->rect().center();
        for (const int delta : {-120, 120, 120}) {
            // Each turn of the wheel moves the page: down for a negative delta, up for a
            // positive one.
            const int was = bar->value();
            QWheelEvent wheel(at, choice->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                              Qt::NoScrollPhase, false);
            QSpontaneKeyEvent::setSpontaneous(&wheel); // as the window system delivers it
            QApplication::sendEvent(choice, &wheel);
            World::settle();
            if (delta < 0)
                QVERIFY2(bar->value() > was, qPrintable(QStringLiteral("%1 -> %2").arg(was).arg(bar->value())));
            else
                QVERIFY2(bar->value() < was, qPrintable(QStringLiteral("%1 -> %2").arg(was).arg(bar->value())));
        }
        QCOMPARE(choice->shownValue(), shown);
        QVERIFY(!Preferences::getString(key).has_value());
        QCOMPARE(DevicePreferences::posChanges().value(), before);
        QVERIFY(!choice->hasFocus());

        // Chosen from the keyboard once it has the focus.
        choice->setFocus(Qt::TabFocusReason);
        QTest::keyClick(choice, Qt::Key_Down);
        World::settle();
        QVERIFY(choice->shownValue() != shown);
        QCOMPARE(Preferences::getString(key).value_or(QString()), choice->shownValue());
    }

    // A switch or a choice changes in place: the page is not rebuilt, the keyboard stays on
    // the control it was used with, and the shop's logo is not asked for again.
    void controlsChangeInPlace()
    {
        World w;
        fakeauth::seedDefaults(w.backend);
        const QString logoPath = QStringLiteral("/media/shop-logo-1.png");
        w.backend.state()["shops"][0]["logo_url"] = (w.backend.baseUrl() + logoPath).toStdString();
        QVERIFY(w.signIn());
        w.openSettings();
        QTRY_COMPARE(w.backend.countOf("GET", logoPath), 1);
        QPointer<QWidget> body = w.find(QStringLiteral("settingsBody"));
        QVERIFY(body);
        auto *sw = w.find<ToggleSwitch>(QStringLiteral("posLargeButtonsSwitch"));
        sw->setFocus(Qt::TabFocusReason);
        QTest::keyClick(sw, Qt::Key_Space);
        World::settle();
        QVERIFY(sw->isChecked());
        QCOMPARE(Preferences::getString(QStringLiteral("pos_large_buttons")).value_or(QString()), QStringLiteral("true"));
        w.find<ChoiceBox>(QStringLiteral("posKeypadChoice"))->choose(QStringLiteral("hide"));
        World::settle();
        QVERIFY(body);
        QCOMPARE(w.find(QStringLiteral("settingsBody")), body.data());
        QCOMPARE(QApplication::focusWidget(), sw);
        QCOMPARE(w.backend.countOf("GET", logoPath), 1);
    }

    // The shop's logo comes only from a web address and within a size bound: a "file:"
    // address is not read (a picture lies there), an answer past the bound is no logo; both
    // show the store icon. A good image is shown.
    void shopLogoIsFetchedSafely_data()
    {
        QTest::addColumn<bool>("fileAddress");
        QTest::addColumn<int>("extraBytes"); // sent after the picture's end
        QTest::addColumn<QString>("shows");
        QTest::newRow("a file address") << true << 0 << "store";
        QTest::newRow("an answer past the size bound") << false << 4 * 1024 * 1024 << "store";
        QTest::newRow("a good image") << false << 0 << "image";
    }
    void shopLogoIsFetchedSafely()
    {
        QFETCH(bool, fileAddress);
        QFETCH(int, extraBytes);
        QFETCH(QString, shows);
        World w;
        fakeauth::seedDefaults(w.backend);
        QImage picture(16, 16, QImage::Format_ARGB32);
        picture.fill(Qt::red);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, "PNG");
        // An address of its own per row: a logo loaded once is kept for the run.
        const QString name = QStringLiteral("logo-%1.png").arg(QString::fromLatin1(QTest::currentDataTag())).replace(u' ', u'-');
        QString address = w.backend.baseUrl() + QStringLiteral("/media/") + name;
        if (fileAddress) {
            QFile file(QDir(w.env.path()).filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write(png) == png.size());
            file.close();
            address = QUrl::fromLocalFile(file.fileName()).toString();
        }
        w.backend.on("GET", QStringLiteral("/media/") + name, [png, extraBytes](const RecordedRequest &) {
            return FakeReply::text(200, png + QByteArray(extraBytes, '\0'), "image/png");
        });
        w.backend.state()["shops"][0]["logo_url"] = address.toStdString();
        QVERIFY(w.signIn());
        w.openSettings();
        QWidget *tile = w.find(QStringLiteral("shopLogoTile"));
        QVERIFY(tile);
        QTRY_COMPARE(tile->property("shows").toString(), shows);
        QCOMPARE(w.backend.countOf("GET", QStringLiteral("/media/") + name), fileAddress ? 0 : 1);
        shot(w.host.get(), QStringLiteral("settings_logo_%1").arg(shows));
    }

    void profileCard_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("shopLine");
        QTest::addColumn<QString>("letter");
        QTest::newRow("current shop") << "none" << "Pušis Centras" << "O";
        QTest::newRow("current shop not in list") << "otherShops" << "Pušis Žirmūnai" << "O";
        QTest::newRow("empty shop list") << "noShops" << "No shop selected" << "O";
        QTest::newRow("empty name") << "noName" << "Pušis Centras" << "U";
        QTest::newRow("empty position") << "noPosition" << "Pušis Centras" << "O";
    }
    void profileCard()
    {
        QFETCH(QString, change);
        QFETCH(QString, shopLine);
        QFETCH(QString, letter);
        World w;
        QVERIFY(w.signIn());
        User user = *w.auth.user();
        if (change == u"otherShops") // the signed-in shop leaves the list, whatever its place
            user.shops.removeIf([&](const Shop &s) { return s.id == w.auth.currentShopId(); });
        if (change == u"noShops")
            user.shops.clear();
        if (change == u"noName")
            user.name.clear();
        if (change == u"noPosition")
            user.staffDetails.position.clear();
        w.replaceUser(user);
        Preferences::setString(QStringLiteral("selected_shop_pos_type"), QStringLiteral("full"));
        w.openSettings();
        World::settle();
        QCOMPARE(w.find<QLabel>(QStringLiteral("profileShop"))->text(), shopLine);
        QCOMPARE(w.find(QStringLiteral("profileAvatar"))->property("letter").toString(), letter);
        QCOMPARE(w.find(QStringLiteral("posTypeChip"))->property("posType").toString(), QStringLiteral("full"));
        QCOMPARE(w.find<QLabel>(QStringLiteral("posTypeLabel"))->text(), t(QStringLiteral("pos.fullPosSystem")));
        QCOMPARE(w.find<QLabel>(QStringLiteral("info_userId"))->text(), QString::number(user.id));
        // The position keeps its line in the details box, also when it is empty.
        auto *position = w.find<QLabel>(QStringLiteral("profilePosition"));
        QCOMPARE(position->text(), user.staffDetails.position);
        QVERIFY(position->isVisibleTo(w.host.get()));
        QVERIFY(position->height() >= position->fontMetrics().height());
    }

    // The till-type chip for each stored type. Grey belongs to the simple till alone: a type
    // the chip does not know shows the simple till's icon and words in green.
    void posTypeChip_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("icon");
        QTest::addColumn<bool>("green");
        QTest::newRow("simple") << "simple" << "pos.simplePosSystem" << "calculate" << false;
        QTest::newRow("none stored") << "" << "pos.simplePosSystem" << "calculate" << false;
        QTest::newRow("full") << "full" << "pos.fullPosSystem" << "point_of_sale" << true;
        QTest::newRow("games") << "games" << "pos.gamesPosSystem" << "sports_esports" << true;
        QTest::newRow("unknown") << "kiosk" << "pos.simplePosSystem" << "calculate" << true;
    }
    void posTypeChip()
    {
        QFETCH(QString, stored);
        QFETCH(QString, label);
        QFETCH(QString, icon);
        QFETCH(bool, green);
        World w;
        QVERIFY(w.signIn());
        if (stored.isEmpty())
            Preferences::remove(QStringLiteral("selected_shop_pos_type"));
        else
            Preferences::setString(QStringLiteral("selected_shop_pos_type"), stored);
        w.openSettings();
        World::settle();
        QCOMPARE(w.find(QStringLiteral("posTypeChip"))->property("icon").toString(), icon);
        auto *text = w.find<QLabel>(QStringLiteral("posTypeLabel"));
        QCOMPARE(text->text(), t(label));
        QCOMPARE(text->palette().color(QPalette::WindowText), green ? AppColors::greenText() : AppColors::grayText());
    }

    // The chip's words and the note under it, read against what is painted beneath them in
    // either theme: small green text on the pale details box failed the text rule before.
    void tillTypeWordsAreLegible_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QString>("stored");
        for (bool dark : {false, true})
            for (const char *type : {"simple", "full", "games"})
                QTest::addRow("%s %s", dark ? "dark" : "light", type) << dark << QString::fromLatin1(type);
    }
    void tillTypeWordsAreLegible()
    {
        QFETCH(bool, dark);
        QFETCH(QString, stored);
        AppTheme::apply(qApp, dark ? AppTheme::darkTheme() : AppTheme::lightTheme());
        World w;
        QVERIFY(w.signIn());
        Preferences::setString(QStringLiteral("selected_shop_pos_type"), stored);
        w.openSettings();
        World::settle();
        QWidget *chip = w.find(QStringLiteral("posTypeChip"));
        QWidget *details = w.find(QStringLiteral("profileDetails"));
        // Beside the words: the chip's top edge at its middle, the box's side margin.
        const QColor chipGround = chip->grab().toImage().pixelColor(chip->width() / 2, 2);
        const QColor boxGround = details->grab().toImage().pixelColor(6, details->height() / 2);
        const QColor words = w.find<QLabel>(QStringLiteral("posTypeLabel"))->palette().color(QPalette::WindowText);
        const QColor note = w.find<QLabel>(QStringLiteral("posTypeChangeNote"))->palette().color(QPalette::WindowText);
        AppTheme::apply(qApp, AppTheme::lightTheme());
        QVERIFY2(contrastRatio(words, chipGround) >= 4.5, qPrintable(words.name() + QStringLiteral(" on ") + chipGround.name()));
        QVERIFY2(contrastRatio(note, boxGround) >= 4.5, qPrintable(note.name() + QStringLiteral(" on ") + boxGround.name()));
    }

    // A disk that refuses a till setting: the control goes back to what the device still
    // holds, nothing is announced to the till, and the staff member is told.
    void settingThatCannotBeSavedGoesBack_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("key");
        QTest::newRow("ask payment") << "askPaymentMethodSwitch" << "pos_ask_payment_method";
        QTest::newRow("large buttons") << "posLargeButtonsSwitch" << "pos_large_buttons";
        QTest::newRow("till mode") << "posModeChoice" << "pos_mode";
    }
    void settingThatCannotBeSavedGoesBack()
    {
        QFETCH(QString, control);
        QFETCH(QString, key);
        World w;
        QVERIFY(w.signIn());
        w.openSettings();
        World::settle();
        const int announced = DevicePreferences::posChanges().value();
        {
            FileSizeLimit full(QFileInfo(Preferences::filePath()).size() + 4);
            if (auto *choice = w.find<ChoiceBox>(control))
                choice->choose(QStringLiteral("touch"));
            else
                QTest::mouseClick(w.find<ToggleSwitch>(control), Qt::LeftButton);
            World::settle();
        }
        QCOMPARE(w.toast(), t(QStringLiteral("settings.saveFailed")));
        if (auto *choice = w.find<ChoiceBox>(control))
            QCOMPARE(choice->shownValue(), QStringLiteral("auto"));
        else
            QVERIFY(!w.find<ToggleSwitch>(control)->isChecked());
        QVERIFY(!Preferences::contains(key));
        QCOMPARE(DevicePreferences::posChanges().value(), announced);
    }

    void signedOutShowsNoCardAndUnknownIds()
    {
        World w;
        w.openSettings();
        World::settle();
        QVERIFY(!w.shown(QStringLiteral("profileCard")));
        QCOMPARE(w.find<QLabel>(QStringLiteral("info_userId"))->text(), QStringLiteral("Unknown"));
        QVERIFY(!w.shown(QStringLiteral("posTypeLabel")));
        // Nobody remembered: only the logout and exit rows.
        QVERIFY(!w.shown(QStringLiteral("switchStaffRow")));
        QVERIFY(!w.shown(QStringLiteral("forgetMeRow")));
        QVERIFY(w.shown(QStringLiteral("logoutRow")));
        QVERIFY(w.shown(QStringLiteral("exitRow")));
        // A sign-in fills the card in place.
        QVERIFY(w.signIn());
        World::settle();
        QVERIFY(w.shown(QStringLiteral("profileCard")));
        QCOMPARE(w.find<QLabel>(QStringLiteral("info_userId"))->text(), QString::number(w.auth.user()->id));
    }

    // Two quick logouts start one; the row shows the spinner meanwhile. The end of the
    // session takes the page away through the router's rules before the backend has answered,
    // and the success toast is said all the same, on the page that follows.
    void logoutDoublePressGuard()
    {
        World w;
        QVERIFY(w.signIn());
        auto *screen = w.openSettingsInRouter();
        QPointer<SettingsScreenState> state = screen->state();
        int closed = 0;
        QCoro::Task<void> first = state->_performLogout([&closed] { ++closed; });
        QVERIFY(state->loggingOut);
        mirevo::test::awaitTask(state->_performLogout([&closed] { ++closed; }));
        QTRY_COMPARE(w.router->location(), QStringLiteral("/login"));
        QTRY_VERIFY(!state);
        mirevo::test::awaitTask(std::move(first));
        QVERIFY(!w.auth.isAuthenticated());
        QCOMPARE(w.backend.countOf("POST", QString::fromLatin1(kLogout)), 1);
        QCOMPARE(closed, 0); // nothing of a page that has gone is closed
        QCOMPARE(w.toast(), t(QStringLiteral("auth.logoutSuccessful")));
    }

    // The dialog's logout pressed twice quickly starts one logout and closes the dialog.
    void logoutDialogPressedTwice()
    {
        World w;
        QVERIFY(w.signIn());
        auto *screen = w.openSettings();
        w.find<SettingsRow>(QStringLiteral("logoutRow"))->tap();
        QTRY_VERIFY(w.find(QStringLiteral("logoutDialog")));
        auto *confirm = w.find<QPushButton>(QStringLiteral("logoutConfirm"));
        QTest::mouseClick(confirm, Qt::LeftButton);
        QVERIFY(screen->state()->loggingOut);
        QTest::mouseClick(confirm, Qt::LeftButton);
        QTRY_VERIFY(!screen->state()->loggingOut);
        QTRY_VERIFY(!w.find(QStringLiteral("logoutDialog")) || !w.find(QStringLiteral("logoutDialog"))->isVisible());
        QCOMPARE(w.backend.countOf("POST", QString::fromLatin1(kLogout)), 1);
    }

    // Cancel closes the dialog: before the logout nothing changes; during it the logout
    // runs on to its end.
    void cancelClosesTheDialog_data()
    {
        QTest::addColumn<bool>("whileLoggingOut");
        QTest::newRow("before logging out") << false;
        QTest::newRow("while logging out") << true;
    }
    void cancelClosesTheDialog()
    {
        QFETCH(bool, whileLoggingOut);
        World w;
        QVERIFY(w.signIn());
        auto *screen = w.openSettings();
        w.find<SettingsRow>(QStringLiteral("logoutRow"))->tap();
        QTRY_VERIFY(w.find(QStringLiteral("logoutDialog")));
        if (whileLoggingOut) {
            QTest::mouseClick(w.find<QPushButton>(QStringLiteral("logoutConfirm")), Qt::LeftButton);
            QVERIFY(screen->state()->loggingOut);
        }
        // The account dialogs have corners of 12.
        QCOMPARE(sheetOf(w.find(QStringLiteral("logoutDialog")))->cardRadius(), 12);
        auto *cancel = w.find<QPushButton>(QStringLiteral("logoutCancel"));
        QVERIFY(cancel->isEnabled());
        QTest::mouseClick(cancel, Qt::LeftButton);
        QTRY_VERIFY(!w.find(QStringLiteral("logoutDialog")) || !w.find(QStringLiteral("logoutDialog"))->isVisible());
        World::settle();
        QTRY_COMPARE(w.auth.isAuthenticated(), !whileLoggingOut);
        // The backend hears of it behind the sign-in page.
        QTRY_COMPARE(w.backend.countOf("POST", QString::fromLatin1(kLogout)), whileLoggingOut ? 1 : 0);
    }

    // The exit confirmation has the account dialogs' corners of 12; Cancel closes it.
    void exitConfirmation()
    {
        World w;
        QVERIFY(w.signIn());
        w.openSettings();
        w.find<SettingsRow>(QStringLiteral("exitRow"))->tap();
        QTRY_VERIFY(w.find(QStringLiteral("messageDialog")));
        QPointer<AdaptiveSheet> sheet = sheetOf(w.find(QStringLiteral("messageDialog")));
        QVERIFY(sheet);
        QCOMPARE(sheet->cardRadius(), 12);
        QTest::mouseClick(w.find<QAbstractButton>(QStringLiteral("messageDialogAction0")), Qt::LeftButton);
        QTRY_VERIFY(!sheet || sheet->isClosed());
        QVERIFY(w.auth.isAuthenticated());
    }

    // Forget me drops this staff member's quick login; the till keeps its device record
    // and the staff member stays signed in.
    void forgetMeKeepsTheDevice()
    {
        World w;
        QVERIFY(w.signIn());
        QVERIFY(!mirevo::test::awaitTask(QuickLoginService::enroll(QStringLiteral("Ona Petraitienė"), QStringLiteral("1234"), 11)));
        mirevo::test::awaitTask(w.auth.refreshRememberedStaff());
        QVERIFY(w.auth.hasRememberedStaff());
        QTRY_VERIFY(QuickLoginService::device().value().has_value());
        const auto device = QuickLoginService::device().value();
        w.openSettings();
        World::settle();
        QVERIFY(w.find(QStringLiteral("switchStaffRow")));
        w.find<SettingsRow>(QStringLiteral("forgetMeRow"))->tap();
        QTRY_COMPARE(w.toast(), t(QStringLiteral("auth.forget_me_done")));
        QCOMPARE(w.backend.countOf("DELETE", QString::fromLatin1(kForget)), 1);
        QVERIFY(mirevo::test::awaitTask(QuickLoginService::remembered()).isEmpty());
        QVERIFY(!w.auth.hasRememberedStaff());
        QVERIFY(w.auth.isAuthenticated());
        QVERIFY(QuickLoginService::device().value().has_value());
        QCOMPARE(QuickLoginService::device().value()->label(), device->label());
        World::settle();
        QVERIFY(!w.shown(QStringLiteral("switchStaffRow")));
        QVERIFY(!w.shown(QStringLiteral("forgetMeRow")));
    }

    // A theme, a language and forget-me each redraw the page in place: the same widgets
    // show the new texts, colours and rows, and the keyboard, the scroll position and an
    // open drop-down stay where they were.
    void changesRedrawInPlace()
    {
        World w;
        Localization::instance().setLanguage(QStringLiteral("lt"));
        QVERIFY(w.signIn());
        QVERIFY(!mirevo::test::awaitTask(QuickLoginService::enroll(QStringLiteral("Ona Petraitienė"), QStringLiteral("1234"), 11)));
        mirevo::test::awaitTask(w.auth.refreshRememberedStaff());
        SettingsScreen *screen = w.openSettings(QSize(900, 420));
        World::settle();
        QPointer<QWidget> body = w.find(QStringLiteral("settingsBody"));
        QPointer<SettingsRow> appearance = w.find<SettingsRow>(QStringLiteral("appearanceRow"));
        QPointer<SettingsRow> language = w.find<SettingsRow>(QStringLiteral("languageRow"));
        QPointer<SettingsRow> forget = w.find<SettingsRow>(QStringLiteral("forgetMeRow"));
        QPointer<SettingsRow> logout = w.find<SettingsRow>(QStringLiteral("logoutRow"));
        QPointer<ChoiceBox> mode = w.find<ChoiceBox>(QStringLiteral("posModeChoice"));
        QVERIFY(body && appearance && language && forget && logout && mode);
        auto *scroll = w.find<QScrollArea>(QStringLiteral("settingsScroll"));
        QScrollBar *bar = scroll->verticalScrollBar();
        QVERIFY(bar->maximum() > 0);
        // Scrolled so that the row is in sight below the top, with the keyboard on it.
        const auto focusOn = [&](QWidget *row) {
            bar->setValue(std::max(20, row->mapTo(body.data(), QPoint()).y() - 120));
            row->setFocus(Qt::TabFocusReason);
            World::settle();
            return QApplication::focusWidget() == row && bar->value() > 0 ? bar->value() : -1;
        };
        const auto titleInk = [](SettingsRow *row) {
            return row->findChild<QLabel *>(QStringLiteral("settingsRowTitle"))->palette().color(QPalette::WindowText);
        };

        // Theme.
        int scrolled = focusOn(appearance);
        QVERIFY(scrolled > 0);
        QCOMPARE(titleInk(appearance), QColor(0x0A0A0A));
        QTest::keyClick(appearance, Qt::Key_Return);
        QTRY_VERIFY(w.find(QStringLiteral("themeOption_dark")));
        w.find<SettingsRow>(QStringLiteral("themeOption_dark"))->tap();
        QTRY_COMPARE(w.theme.themeMode(), ThemeMode::dark);
        AppTheme::apply(qApp, AppTheme::darkTheme()); // as the app's page frame does on the change
        QTRY_VERIFY(!w.find(QStringLiteral("themePicker")) || !w.find(QStringLiteral("themePicker"))->isVisible());
        World::settle();
        QVERIFY(body && appearance);
        QCOMPARE(w.find(QStringLiteral("settingsBody")), body.data());
        QCOMPARE(appearance->description(), QStringLiteral("Tamsi"));
        QCOMPARE(appearance->iconName(), QStringLiteral("dark_mode"));
        QCOMPARE(titleInk(appearance), AppColors::ink());
        QVERIFY(titleInk(appearance) != QColor(0x0A0A0A));
        QCOMPARE(QApplication::focusWidget(), appearance.data());
        QCOMPARE(bar->value(), scrolled);
        shot(w.host.get(), QStringLiteral("settings_in_place_dark"));

        // Language, from the language sheet.
        scrolled = focusOn(language);
        QVERIFY(scrolled > 0);
        QCOMPARE(language->title(), QStringLiteral("Kalba"));
        QTest::keyClick(language, Qt::Key_Return);
        QTRY_VERIFY(w.find(QStringLiteral("languageOption_en")));
        QTest::mouseClick(w.find(QStringLiteral("languageOption_en")), Qt::LeftButton);
        QTRY_COMPARE(Localization::instance().language(), QStringLiteral("en"));
        QTRY_VERIFY(!w.find(QStringLiteral("languageBottomSheet")) || !w.find(QStringLiteral("languageBottomSheet"))->isVisible());
        World::settle();
        QVERIFY(body && language && mode);
        QCOMPARE(language->title(), QStringLiteral("Language"));
        QCOMPARE(appearance->description(), QStringLiteral("Dark"));
        QCOMPARE(w.find<QLabel>(QStringLiteral("settingsHeading"))->text(), QStringLiteral("App settings"));
        QCOMPARE(mode->itemText(0), QStringLiteral("Automatic"));
        QCOMPARE(QApplication::focusWidget(), language.data());
        QCOMPARE(bar->value(), scrolled);
        // A change that comes while the till-mode list is open leaves it open, retranslated.
        mode->showPopup();
        QTRY_VERIFY(mode->view()->isVisible());
        Localization::instance().setLanguage(QStringLiteral("lt"));
        World::settle();
        QVERIFY(mode->view()->isVisible());
        QCOMPARE(mode->itemText(0), QStringLiteral("Automatiškai"));
        mode->hidePopup();
        Localization::instance().setLanguage(QStringLiteral("en"));
        World::settle();

        // Forget me: its two rows hide, the keyboard moves on to the logout row.
        scrolled = focusOn(forget);
        QVERIFY(scrolled > 0);
        QCOMPARE(forget->title(), QStringLiteral("Forget me on this till"));
        QTest::keyClick(forget, Qt::Key_Return);
        QTRY_COMPARE(w.toast(), t(QStringLiteral("auth.forget_me_done")));
        World::settle();
        QVERIFY(body && forget && logout);
        QVERIFY(!forget->isVisible());
        QVERIFY(!w.find(QStringLiteral("switchStaffRow"))->isVisible());
        QCOMPARE(QApplication::focusWidget(), logout.data());
        QCOMPARE(bar->value(), scrolled);
        // No line is left above the first row still shown.
        auto *accountBox = logout->parentWidget();
        for (QWidget *line : accountBox->findChildren<QWidget *>(QStringLiteral("settingsDivider"), Qt::FindDirectChildrenOnly))
            QVERIFY(!line->isVisible() || line->geometry().top() > logout->geometry().top());
        QCOMPARE(QPointer<SettingsScreen>(screen)->findChild<QWidget *>(QStringLiteral("settingsBody")), body.data());
        shot(w.host.get(), QStringLiteral("settings_in_place_forgotten"));

        Localization::instance().setLanguage(QStringLiteral("lt"));
        AppTheme::apply(qApp, AppTheme::lightTheme());
    }

    void themePickerAndShopChange()
    {
        World w;
        QVERIFY(w.signIn());
        w.openSettings();
        w.find<SettingsRow>(QStringLiteral("appearanceRow"))->tap();
        QTRY_VERIFY(w.find(QStringLiteral("themePicker")));
        w.find<SettingsRow>(QStringLiteral("themeOption_dark"))->tap();
        QTRY_COMPARE(w.theme.themeMode(), ThemeMode::dark);
        World::settle();
        QCOMPARE(w.find<SettingsRow>(QStringLiteral("appearanceRow"))->description(), t(QStringLiteral("settings.themeDark")));
        w.find<SettingsRow>(QStringLiteral("changeShopRow"))->tap();
        QCOMPARE(w.went, QStringList{QStringLiteral("/shop-selection?force=true")});
        AppTheme::apply(qApp, AppTheme::lightTheme());
    }

    // A change persists (interface, saved choice) and redraws the page; a failed one
    // changes nothing and says so once.
    void languageChange()
    {
        World w;
        Localization::instance().setLanguage(QStringLiteral("lt"));
        LanguageScreenOptions o;
        o.notifications = &w.notes;
        auto *page = new LanguageScreen(o);
        w.show(page);
        QCOMPARE(page->currentCode(), QStringLiteral("lt"));
        QCOMPARE(page->fadeAnimation()->duration(), 300);
        QCOMPARE(page->fadeAnimation()->endValue().toDouble(), 1.0);
        page->fadeAnimation()->setCurrentTime(300);
        QCOMPARE(page->bodyOpacity(), 1.0);

        mirevo::test::awaitTask(page->_changeLanguage(QStringLiteral("en")));
        QCOMPARE(page->currentCode(), QStringLiteral("en"));
        QCOMPARE(Localization::instance().language(), QStringLiteral("en"));
        QCOMPARE(Preferences::getString(QStringLiteral("locale")).value_or(QString()), QStringLiteral("en"));
        QCOMPARE(mirevo::test::awaitTask(AppStorage::read(QStringLiteral("user_language"))).value_or(QString()), QStringLiteral("en"));
        QCOMPARE(w.toast(), QStringLiteral("Language changed successfully"));
        World::settle();
        QWidget *english = nullptr;
        for (QWidget *row : page->findChildren<QWidget *>(QStringLiteral("languageOption")))
            if (row->property("code").toString() == u"en")
                english = row;
        QVERIFY(english && english->property("current").toBool());
        QVERIFY(english->findChild<QLabel *>(QStringLiteral("languageCheck")));
        // "English" equals its own name: no second line.
        QVERIFY(!english->findChild<QLabel *>(QStringLiteral("translatedName")));

        // A failing switch: nothing changes.
        LanguageScreenOptions failing;
        failing.notifications = &w.notes;
        failing.changeLanguage = [](QString) -> QCoro::Task<void> {
            throw std::runtime_error("Failed to change language: the translations of \"lt\" could not be loaded");
            co_return;
        };
        auto *second = new LanguageScreen(failing);
        w.show(second);
        mirevo::test::awaitTask(second->_changeLanguage(QStringLiteral("lt")));
        QCOMPARE(second->currentCode(), QStringLiteral("en"));
        QVERIFY(!second->isChanging());
        QCOMPARE(Localization::instance().language(), QStringLiteral("en"));
        QCOMPARE(w.toast(), QStringLiteral("Failed to change language: the translations of \"lt\" could not be loaded"));
    }

    // The rows are built anew on every change: a language chosen with the keyboard leaves the
    // keys, and the focus mark, on its row, which the change made the current one.
    void languageChosenWithTheKeyboardKeepsTheKeys()
    {
        World w;
        Localization::instance().setLanguage(QStringLiteral("lt"));
        LanguageScreenOptions o;
        o.notifications = &w.notes;
        auto *page = new LanguageScreen(o);
        w.show(page);
        page->fadeAnimation()->setCurrentTime(300);
        const auto row = [page](const char *code) -> QWidget * {
            for (QWidget *r : page->findChildren<QWidget *>(QStringLiteral("languageOption")))
                if (r->property("code").toString() == QLatin1String(code) && r->isVisibleTo(page))
                    return r;
            return nullptr;
        };
        QTest::keyClick(page, Qt::Key_Tab);
        row("en")->setFocus(Qt::TabFocusReason);
        QVERIFY(wt::showsFocusRing(row("en")));
        QTest::keyClick(row("en"), Qt::Key_Space);
        QTRY_COMPARE(page->currentCode(), QStringLiteral("en"));
        QTRY_VERIFY(!page->isChanging());
        World::settle();
        QCOMPARE(QApplication::focusWidget(), row("en"));
        QVERIFY(wt::showsFocusRing(row("en")));
        Localization::instance().setLanguage(QStringLiteral("lt"));
    }

    void profilePageIsReadOnly()
    {
        World w;
        QVERIFY(w.signIn());
        EditProfileOptions o;
        o.auth = &w.auth;
        auto *page = new EditProfileScreen(o);
        w.show(page);
        const QString name = w.auth.user()->name;
        QCOMPARE(page->nameField()->text(), name);
        QCOMPARE(page->positionField()->text(), QStringLiteral("Kasininkė"));
        QVERIFY(!page->nameField()->isEnabled());
        QVERIFY(!page->phoneField()->countryButton()->isEnabled() || !page->phoneField()->isEnabled());
        // A later change of the user does not reach the page.
        User other = *w.auth.user();
        other.name = QStringLiteral("Kitas");
        w.replaceUser(other);
        QCOMPARE(page->nameField()->text(), name);

        World empty;
        EditProfileOptions none;
        none.auth = &empty.auth;
        auto *blank = new EditProfileScreen(none);
        empty.show(blank);
        QVERIFY(blank->nameField()->text().isEmpty());
        QVERIFY(blank->departmentField()->text().isEmpty());
    }

    void screenshots_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QSize>("size");
        for (bool dark : {false, true})
            for (QSize size : {QSize(1280, 800), QSize(800, 600)})
                QTest::addRow("%s_%dx%d", dark ? "dark" : "light", size.width(), size.height()) << dark << size;
    }
    void screenshots()
    {
        QFETCH(bool, dark);
        QFETCH(QSize, size);
        AppTheme::apply(qApp, dark ? AppTheme::darkTheme() : AppTheme::lightTheme());
        const QString tag = QStringLiteral("%1_%2x%3").arg(dark ? "dark" : "light").arg(size.width()).arg(size.height());
        World w;
        QVERIFY(w.signIn());
        QVERIFY(!mirevo::test::awaitTask(QuickLoginService::enroll(QStringLiteral("Ona Petraitienė"), QStringLiteral("1234"), 11)));
        mirevo::test::awaitTask(w.auth.refreshRememberedStaff());
        auto *settings = w.openSettings(size);
        World::settle();
        shot(w.host.get(), QStringLiteral("settings_top_") + tag);
        auto *scroll = settings->findChild<QScrollArea *>(QStringLiteral("settingsScroll"));
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum() / 2);
        shot(w.host.get(), QStringLiteral("settings_middle_") + tag);
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        shot(w.host.get(), QStringLiteral("settings_bottom_") + tag);
        w.find<SettingsRow>(QStringLiteral("logoutRow"))->tap();
        QTRY_VERIFY(w.find(QStringLiteral("logoutDialog")));
        shot(w.host.get(), QStringLiteral("settings_logout_") + tag);

        LanguageScreenOptions lo;
        lo.notifications = &w.notes;
        auto *language = new LanguageScreen(lo);
        w.show(language, size);
        language->fadeAnimation()->setCurrentTime(300);
        shot(w.host.get(), QStringLiteral("language_") + tag);

        EditProfileOptions po;
        po.auth = &w.auth;
        w.show(new EditProfileScreen(po), size);
        shot(w.host.get(), QStringLiteral("profile_") + tag);
        AppTheme::apply(qApp, AppTheme::lightTheme());
    }
};

MIREVO_TEST(TestSettingsScreen)
#include "tst_settings_screen.moc"
