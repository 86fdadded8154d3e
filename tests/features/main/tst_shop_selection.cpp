#include "async_test.h"
#include "test_registry.h"
#include "till_session.h"
#include "fake_backend.h"
#include "temp_env.h"
#include "shared/widgets/widget_test_util.h"

#include "core/providers/auth_provider.h"
#include "core/providers/notification_provider.h"
#include "core/services/api_service.h"
#include "core/services/before_leave_hook.h"
#include "core/services/preferences.h"
#include "core/services/quick_login_service.h"
#include "core/services/realtime_service.h"
#include "core/services/recovery_notices.h"
#include "core/services/shop_pos_type.h"
#include "core/theme/app_theme.h"
#include "core/utils/localization.h"
#include "core/utils/resources.h"
#include "features/main/screens/shop_selection_screen.h"
#include "shared/widgets/adaptive_sheet.h"
#include "shared/widgets/notification_toast.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTest>

#include <algorithm>
#include <memory>

using namespace mirevo;
using namespace mirevo::test;

namespace {

using Ids = QList<std::int64_t>;

Json shopJson(std::int64_t id, const char *name, const char *address, const char *city, const char *posType)
{
    return Json{{"id", id},          {"partner_id", 1},         {"name", name},       {"address", address},
                {"city", city},      {"description", nullptr},  {"logo_url", nullptr}, {"is_active", true},
                {"pos_type", posType}, {"metadata", nullptr}};
}

// A till on fresh stores, talking to the fake backend; realtime points at a closed port.
// The partner has three shops; the signed-in staff member may work in all of them.
struct World
{
    TempEnv env;
    FakeBackend backend;
    AuthProvider auth;
    NotificationProvider notes;
    QList<NotificationModel> toasts;
    std::unique_ptr<OverlayHost> host;
    std::unique_ptr<NotificationToast> toast;

    World()
    {
        Json shops = Json::array();
        shops.push_back(shopJson(1, "Pušis Centras", "Gedimino pr. 1", "Vilnius", "simple"));
        shops.push_back(shopJson(2, "Pušis Žirmūnai", "Žirmūnų g. 68", "Vilnius", "full"));
        shops.push_back(shopJson(3, "Kavinė Uostas", "Naujoji Uosto g. 3", "Klaipėda", "games"));
        backend.state()["shops"] = shops;
        backend.installContractRoutes();
        for (auto &staff : backend.state()["staff"])
            staff["shops_ids"] = Json::array({1, 2, 3});
        backend.start();
        aimTillAt(backend);
        QObject::connect(&notes, &NotificationProvider::changed, &notes, [this] {
            if (notes.current())
                toasts.append(*notes.current());
        });
    }

    // STAFF-0002 must choose a shop; STAFF-0001 works in shop 1 by default.
    void signIn(const char *barcode = "STAFF-0002")
    {
        const LoginResult r = mirevo::test::awaitTask(auth.login(UserCredentials{QString::fromLatin1(barcode)}));
        QVERIFY2(r.success, qPrintable(r.message));
    }
    // Replaces the session's shop list with the shops of these ids (no notification).
    void keepShops(const Ids &ids)
    {
        QList<Shop> kept;
        for (std::int64_t id : ids)
            kept.append(shopById(id));
        mirevo::test::awaitTask(auth.updateUserData(auth.user()->copyWith(kept)));
    }
    Shop shopById(std::int64_t id)
    {
        for (const auto &s : backend.state()["shops"])
            if (s["id"] == id)
                return Shop::fromJson(s);
        return {};
    }
    // Only the shops of these ids are left on the backend.
    void backendShops(const Ids &ids)
    {
        Json kept = Json::array();
        for (const auto &s : backend.state()["shops"])
            if (ids.contains(s["id"].get<std::int64_t>()))
                kept.push_back(s);
        backend.state()["shops"] = kept;
    }
    int shopRequests() const { return int(backend.requestsTo("GET", QStringLiteral("/lt/partner-staff/shops")).size()); }

    ShopSelectionScreen *open(bool force = false, std::function<QCoro::Task<void>()> database = {}, QSize size = {800, 600})
    {
        host = std::make_unique<OverlayHost>();
        toast = std::make_unique<NotificationToast>(host.get(), &notes);
        ShopSelectionOptions options;
        options.force = force;
        options.auth = &auth;
        options.notifications = &notes;
        options.initializeDatabase = std::move(database);
        auto *screen = new ShopSelectionScreen(options);
        host->setPage(screen);
        host->resize(size);
        host->show();
        (void)QTest::qWaitForWindowExposed(host.get());
        return screen;
    }
};

QList<QAbstractButton *> cards(ShopSelectionScreen *screen)
{
    // Cards taken off the page are parentless at once, so these are the current ones.
    return screen->findChildren<QAbstractButton *>(QStringLiteral("shopCard"));
}

QAbstractButton *card(ShopSelectionScreen *screen, std::int64_t id)
{
    for (auto *c : cards(screen))
        if (c->property("shopId").toLongLong() == id)
            return c;
    return nullptr;
}

Ids shownIds(ShopSelectionScreen *screen)
{
    Ids ids;
    for (auto *c : cards(screen))
        ids.append(c->property("shopId").toLongLong());
    return ids;
}

QStringList messages(const QList<NotificationModel> &toasts)
{
    QStringList out;
    for (const auto &n : toasts)
        out << n.message;
    return out;
}

std::optional<QString> posType()
{
    return Preferences::getString(QString::fromLatin1(selectedShopPosTypeKey));
}

// Settles the screen's own work: the page has opened and nothing is loading.
bool settled(ShopSelectionScreen *screen)
{
    return !screen->isLoading() && screen->currentView() != QLatin1String("loadingView");
}

} // namespace

class TestShopSelection : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        mirevoInitResources();
        QFile file(QStringLiteral(":/assets/translations/lt.json"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        Localization::instance().loadFromJson(QStringLiteral("lt"), *parseJson(file.readAll()));
        AppTheme::apply(qApp, AppTheme::lightTheme());
    }

    // The session's shops are shown as they are: no request, and a single shop waits for
    // a tap like several do.
    void sessionShopsShownWithoutRequest_data()
    {
        QTest::addColumn<Ids>("sessionShops");
        QTest::newRow("one shop") << Ids{2};
        QTest::newRow("several shops") << Ids{1, 2, 3};
    }
    void sessionShopsShownWithoutRequest()
    {
        QFETCH(Ids, sessionShops);
        World w;
        w.signIn();
        w.keepShops(sessionShops);
        auto *screen = w.open();
        QTRY_VERIFY(settled(screen));
        QCOMPARE(screen->currentView(), QStringLiteral("listView"));
        QCOMPARE(shownIds(screen), sessionShops);
        QCOMPARE(w.shopRequests(), 0);
        QVERIFY(w.auth.requiresShopSelection());
        QCOMPARE(w.auth.currentShopId(), std::nullopt);
        QVERIFY(w.toasts.isEmpty());
        QVERIFY(!posType());
    }

    // A session without shops asks the backend; one shop is chosen without a tap unless
    // the page was opened with force=true.
    void fetchedShops_data()
    {
        QTest::addColumn<Ids>("backendShops");
        QTest::addColumn<bool>("force");
        QTest::addColumn<bool>("chosenAutomatically");
        QTest::newRow("one shop") << Ids{2} << false << true;
        QTest::newRow("one shop, forced") << Ids{2} << true << false;
        QTest::newRow("several shops") << Ids{1, 2, 3} << false << false;
    }
    void fetchedShops()
    {
        QFETCH(Ids, backendShops);
        QFETCH(bool, force);
        QFETCH(bool, chosenAutomatically);
        World w;
        w.signIn();
        w.keepShops({});
        w.backendShops(backendShops);
        auto *screen = w.open(force);
        QTRY_VERIFY2_WITH_TIMEOUT(w.shopRequests() == 1 && settled(screen),
                                  qPrintable(QStringLiteral("requests %1, loading %2, view %3")
                                                 .arg(w.shopRequests())
                                                 .arg(screen->isLoading())
                                                 .arg(screen->currentView())),
                                  20000); // slow machines
        QCOMPARE(w.backend.requestsTo("GET", QStringLiteral("/lt/partner-staff/shops")).front().query.queryItemValue(
                     QStringLiteral("partner_id")),
                 QStringLiteral("1"));

        // The session keeps the fetched list.
        Ids sessionIds;
        for (const Shop &s : w.auth.user()->shops)
            sessionIds.append(s.id);
        QCOMPARE(sessionIds, backendShops);
        QCOMPARE(shownIds(screen), backendShops);

        if (chosenAutomatically) {
            QCOMPARE(w.auth.currentShopId(), std::optional<std::int64_t>(2));
            QVERIFY(!w.auth.requiresShopSelection());
            QCOMPARE(posType(), std::optional<QString>(QStringLiteral("full")));
            QCOMPARE(messages(w.toasts), QStringList{t(QStringLiteral("shopSelection.shopSelected"))});
            // Chosen without a tap: no card is drawn as chosen.
            QCOMPARE(screen->chosenShopId(), std::nullopt);
            QVERIFY(!card(screen, 2)->property("chosen").toBool());
        } else {
            QCOMPARE(w.auth.currentShopId(), std::nullopt);
            QVERIFY(w.toasts.isEmpty());
            QVERIFY(!posType());
        }
    }

    // A failed load shows the toast and what the session holds; the refresh asks again and
    // a tap afterwards still works.
    void failedLoadAndRetry_data()
    {
        QTest::addColumn<int>("failure"); // 0 server error, 1 data not a list, 2 shop without a name, 3 connection dropped
        QTest::addColumn<bool>("sessionHadShops");
        for (int f = 0; f < 4; ++f) {
            static const char *names[] = {"server error", "data not a list", "shop without name", "connection dropped"};
            QTest::newRow(qPrintable(QStringLiteral("%1, no shops in session").arg(QLatin1String(names[f])))) << f << false;
            QTest::newRow(qPrintable(QStringLiteral("%1, refresh over session shops").arg(QLatin1String(names[f])))) << f << true;
        }
    }
    void failedLoadAndRetry()
    {
        QFETCH(int, failure);
        QFETCH(bool, sessionHadShops);
        World w;
        w.signIn();
        w.keepShops(sessionHadShops ? Ids{1, 3} : Ids{});
        w.backendShops({1, 2});
        bool broken = true;
        w.backend.on("GET", QStringLiteral("/*/partner-staff/shops"), [&](const RecordedRequest &) {
            if (!broken)
                return FakeReply::json(Json{{"data", Json::array({shopJson(1, "Pušis Centras", "Gedimino pr. 1", "Vilnius", "simple"),
                                                                  shopJson(2, "Pušis Žirmūnai", "Žirmūnų g. 68", "Vilnius", "full")})}});
            switch (failure) {
            case 0: return FakeReply::json(500, Json{{"message", "Vidinė klaida"}});
            case 1: return FakeReply::json(Json{{"data", Json{{"id", 1}}}});
            case 2: return FakeReply::json(Json{{"data", Json::array({Json{{"id", 1}, {"address", "A"}, {"city", "B"}}})}});
            default: return FakeReply::drop();
            }
        });

        auto *screen = w.open();
        auto *refresh = screen->findChild<QAbstractButton *>(QStringLiteral("refreshButton"));
        if (sessionHadShops) {
            QTRY_VERIFY(settled(screen));
            QCOMPARE(w.shopRequests(), 0);
            QTest::mouseClick(refresh, Qt::LeftButton);
            QVERIFY(screen->isLoading());
            QVERIFY(!refresh->isEnabled());
        }
        // The network layer may resend a GET whose connection closed unanswered.
        QTRY_VERIFY(w.shopRequests() >= 1 && settled(screen));
        const int failedRequests = w.shopRequests();
        QCOMPARE(messages(w.toasts), QStringList{t(QStringLiteral("settings.failedToFetchShops"))});
        QVERIFY(refresh->isEnabled());
        if (sessionHadShops) {
            // The previous shops again, not the no-shops view.
            QCOMPARE(screen->currentView(), QStringLiteral("listView"));
            QCOMPARE(shownIds(screen), (Ids{1, 3}));
        } else {
            QCOMPARE(screen->currentView(), QStringLiteral("noShopsView"));
        }

        broken = false;
        w.toasts.clear();
        QTest::mouseClick(refresh, Qt::LeftButton);
        QTRY_VERIFY(w.shopRequests() == failedRequests + 1 && settled(screen));
        QCOMPARE(shownIds(screen), (Ids{1, 2}));
        QVERIFY(w.toasts.isEmpty());

        QTest::mouseClick(card(screen, 2), Qt::LeftButton);
        QTRY_COMPARE(w.auth.currentShopId(), std::optional<std::int64_t>(2));
    }

    // A refused choice puts back the till type stored before it, clears the mark and
    // leaves the session as it was.
    void failedChoiceRestoresStoredTillType_data()
    {
        QTest::addColumn<std::optional<QString>>("before");
        QTest::newRow("nothing stored") << std::optional<QString>();
        QTest::newRow("full stored") << std::optional<QString>(QStringLiteral("full"));
        QTest::newRow("simple stored") << std::optional<QString>(QStringLiteral("simple"));
    }
    void failedChoiceRestoresStoredTillType()
    {
        QFETCH(std::optional<QString>, before);
        World w;
        w.signIn("STAFF-0001"); // works in shop 1 (the sign-in stores shop 1's type)
        if (before)
            Preferences::setString(QString::fromLatin1(selectedShopPosTypeKey), *before);
        else
            Preferences::remove(QString::fromLatin1(selectedShopPosTypeKey));
        w.keepShops({1, 2});
        auto *screen = w.open(true);
        QTRY_VERIFY(settled(screen));
        // The session's list changes under the page: shop 2 is no longer the user's, and the
        // first shop of the new list (the one whose type is written) is a games till.
        w.keepShops({3, 1});

        QTest::mouseClick(card(screen, 2), Qt::LeftButton);
        QTRY_VERIFY(settled(screen) && !w.toasts.isEmpty());
        QCOMPARE(messages(w.toasts), QStringList{t(QStringLiteral("shopSelection.failedToSelectShop"))});
        QCOMPARE(posType(), before);
        QCOMPARE(screen->chosenShopId(), std::nullopt);
        QVERIFY(!card(screen, 2)->property("chosen").toBool());
        QCOMPARE(w.auth.currentShopId(), std::optional<std::int64_t>(1));
    }

    // Opened from the settings with force=true: the page never moves by itself; a tap
    // changes the session's shop (which the router's refresh reads to return to the
    // dashboard), stores the shop's till type and marks the card.
    void forcedChoiceChangesTheSessionShop()
    {
        World w;
        w.signIn("STAFF-0001");
        QCOMPARE(w.auth.currentShopId(), std::optional<std::int64_t>(1));
        auto *screen = w.open(true);
        QTRY_VERIFY(settled(screen));
        QCOMPARE(shownIds(screen), (Ids{1, 2, 3}));

        QList<std::optional<std::int64_t>> seen;
        connect(&w.auth, &AuthProvider::changed, this, [&] { seen.append(w.auth.currentShopId()); });
        QTest::mouseClick(card(screen, 3), Qt::LeftButton);
        QCOMPARE(screen->chosenShopId(), std::optional<std::int64_t>(3));
        QTRY_VERIFY(settled(screen) && !w.toasts.isEmpty());

        QCOMPARE(w.auth.currentShopId(), std::optional<std::int64_t>(3));
        QVERIFY(seen.contains(std::optional<std::int64_t>(3)));
        QCOMPARE(posType(), std::optional<QString>(QStringLiteral("games")));
        QCOMPARE(messages(w.toasts), QStringList{t(QStringLiteral("shopSelection.shopSelected"))});
        QCOMPARE(w.host->page(), screen);
        QCOMPARE(screen->chosenShopId(), std::optional<std::int64_t>(3));
        QVERIFY(card(screen, 3)->property("chosen").toBool());
        QVERIFY(!card(screen, 1)->property("chosen").toBool());
    }

    // The preferences file cannot be read (a folder stands where it should be): the choice
    // reads the till type as the till does, keeps the chosen shop's type for this run (staff
    // are told the settings cannot be read and the type was not saved), goes on, and the page
    // is never left busy.
    void unreadablePreferencesLetTheChoiceGoOn()
    {
        World w;
        w.signIn();
        auto *screen = w.open();
        QTRY_VERIFY(settled(screen));
        (void)RecoveryNotices::take();
        const QString path = Preferences::filePath();
        QFile::remove(path);
        QVERIFY(QDir().mkpath(path));
        Preferences::setFilePath(path);

        QTest::mouseClick(card(screen, 2), Qt::LeftButton);
        QTRY_VERIFY(settled(screen));
        QCOMPARE(w.auth.currentShopId(), std::optional<std::int64_t>(2));
        QCOMPARE(ShopPosType::current(), QStringLiteral("full"));
        QCOMPARE(messages(w.toasts), QStringList{t(QStringLiteral("shopSelection.shopSelected"))});
        const auto notices = RecoveryNotices::take();
        QVERIFY(std::find(notices.begin(), notices.end(), RecoveryNotice::preferencesUnreadable) != notices.end());
        QVERIFY(std::find(notices.begin(), notices.end(), RecoveryNotice::shopPosTypeNotSaved) != notices.end());
        ShopPosType::resetForTesting();
    }

    // The database opens after the choice; when it cannot, the fixed English toast comes
    // first and the choice stands.
    void databaseFailureKeepsTheChoice()
    {
        World w;
        w.signIn();
        int opened = 0;
        auto *screen = w.open(true, [&]() -> QCoro::Task<void> {
            ++opened;
            throw std::runtime_error("disk full");
            co_return;
        });
        QTRY_VERIFY(settled(screen));
        QTest::mouseClick(card(screen, 1), Qt::LeftButton);
        QTRY_COMPARE(w.toasts.size(), 2);
        QCOMPARE(opened, 1);
        QCOMPARE(messages(w.toasts), (QStringList{QStringLiteral("Database initialization failed. Some features may not work offline."),
                                                  t(QStringLiteral("shopSelection.shopSelected"))}));
        QCOMPARE(w.auth.currentShopId(), std::optional<std::int64_t>(1));
    }

    // The search keeps the user's shops whose name, city or address holds the text,
    // ignoring case but not blanks; it always starts from the whole list.
    void filter_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<Ids>("expected");
        QTest::newRow("city in capitals") << QStringLiteral("VILNIUS") << Ids{1, 2};
        QTest::newRow("name") << QStringLiteral("uostas") << Ids{3};
        QTest::newRow("address") << QStringLiteral("Gedimino") << Ids{1};
        QTest::newRow("trailing blank") << QStringLiteral("Centras ") << Ids{};
        QTest::newRow("inner blank") << QStringLiteral("g. 68") << Ids{2};
        QTest::newRow("no hit") << QStringLiteral("Kaunas") << Ids{};
    }
    void filter()
    {
        QFETCH(QString, text);
        QFETCH(Ids, expected);
        World w;
        w.signIn();
        auto *screen = w.open();
        QTRY_VERIFY(settled(screen));
        auto *search = screen->findChild<QLineEdit *>(QStringLiteral("shopSearchField"));
        QTest::keyClicks(search, QStringLiteral("zzz")); // a narrower list first: the filter must not start from it
        QCOMPARE(shownIds(screen), Ids{});
        search->clear();
        QCOMPARE(shownIds(screen), (Ids{1, 2, 3}));
        QTest::keyClicks(search, text);
        QCOMPARE(shownIds(screen), expected);
        QCOMPARE(screen->currentView(), expected.isEmpty() ? QStringLiteral("noResultsView") : QStringLiteral("listView"));

        // The search text does not outlive a reload.
        QTest::mouseClick(screen->findChild<QAbstractButton *>(QStringLiteral("refreshButton")), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(w.shopRequests() == 1 && settled(screen), 20000); // slow machines
        QCOMPARE(search->text(), QString());
        QCOMPARE(shownIds(screen), (Ids{1, 2, 3}));
    }

    // Keyboard users: Tab reaches the cards with no silent stop in between, and Return or
    // Enter on a focused card picks its shop as Space and a tap do.
    void keyboardPicksTheFocusedCard_data()
    {
        QTest::addColumn<int>("key");
        QTest::newRow("Return") << int(Qt::Key_Return);
        QTest::newRow("keypad Enter") << int(Qt::Key_Enter);
        QTest::newRow("Space") << int(Qt::Key_Space);
    }
    void keyboardPicksTheFocusedCard()
    {
        QFETCH(int, key);
        World w;
        w.signIn("STAFF-0001");
        auto *screen = w.open(true);
        QTRY_VERIFY(settled(screen));
        auto *search = screen->findChild<QLineEdit *>(QStringLiteral("shopSearchField"));
        search->setFocus(Qt::TabFocusReason);
        QVERIFY(search->hasFocus());
        // Every Tab stop after the field is a card, in list order.
        Ids reached;
        for (int i = 0; i < 3; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QWidget *focused = QApplication::focusWidget();
            QVERIFY(focused);
            QCOMPARE(focused->objectName(), QStringLiteral("shopCard"));
            reached.append(focused->property("shopId").toLongLong());
        }
        QCOMPARE(reached, (Ids{1, 2, 3}));
        QWidget *target = card(screen, 2);
        target->setFocus(Qt::TabFocusReason);
        QTest::keyClick(target, Qt::Key(key), key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
        QCOMPARE(screen->chosenShopId(), std::optional<std::int64_t>(2));
        QTRY_VERIFY(settled(screen) && !w.toasts.isEmpty());
        QCOMPARE(w.auth.currentShopId(), std::optional<std::int64_t>(2));
    }

    void signedOutShowsTheErrorView()
    {
        World w;
        auto *screen = w.open();
        QTRY_VERIFY(!screen->isLoading());
        QCOMPARE(screen->currentView(), QStringLiteral("errorView"));
        QCOMPARE(w.shopRequests(), 0);
        QCOMPARE(messages(w.toasts), QStringList{t(QStringLiteral("settings.failedToFetchShops"))});
    }

    // Only the confirmation's logout answer signs out.
    void logoutAsksFirst_data()
    {
        QTest::addColumn<QString>("answer"); // a button's object name, or "escape"
        QTest::addColumn<bool>("signedOut");
        QTest::newRow("cancel") << QStringLiteral("logoutCancel") << false;
        QTest::newRow("dismissed") << QStringLiteral("escape") << false;
        QTest::newRow("logout") << QStringLiteral("logoutConfirm") << true;
    }
    void logoutAsksFirst()
    {
        QFETCH(QString, answer);
        QFETCH(bool, signedOut);
        World w;
        w.signIn();
        auto *screen = w.open();
        QTRY_VERIFY(settled(screen));
        QTest::mouseClick(screen->findChild<QAbstractButton *>(QStringLiteral("logoutButton")), Qt::LeftButton);
        AdaptiveSheet *sheet = nullptr;
        QTRY_VERIFY((sheet = w.host->findChild<AdaptiveSheet *>()) != nullptr);
        QVERIFY(sheet->findChild<QWidget *>(QStringLiteral("logoutConfirmDialog")));
        if (answer == QLatin1String("escape"))
            QTest::keyClick(sheet, Qt::Key_Escape);
        else
            QTest::mouseClick(sheet->findChild<QAbstractButton *>(answer), Qt::LeftButton);
        if (signedOut) {
            QTRY_VERIFY(!w.auth.isAuthenticated() && w.backend.countOf("POST", QStringLiteral("/lt/partner-staff/auth/logout")) == 1);
            QTRY_COMPARE(screen->currentView(), QStringLiteral("errorView"));
        } else {
            QTRY_VERIFY(sheet->isClosed());
            QVERIFY(w.auth.isAuthenticated());
            QCOMPARE(w.backend.countOf("POST", QStringLiteral("/lt/partner-staff/auth/logout")), 0);
        }
    }

    // Pictures of every state in both themes and two window sizes, for a person to look at.
    void screenshots_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QSize>("size");
        QTest::newRow("light 1280x800") << false << QSize(1280, 800);
        QTest::newRow("dark 1280x800") << true << QSize(1280, 800);
        QTest::newRow("light 800x600") << false << QSize(800, 600);
        QTest::newRow("dark 800x600") << true << QSize(800, 600);
    }
    void screenshots()
    {
        QFETCH(bool, dark);
        QFETCH(QSize, size);
        AppTheme::apply(qApp, dark ? AppTheme::darkTheme() : AppTheme::lightTheme());
        const QString suffix = QStringLiteral("_%1_%2x%3").arg(dark ? "dark" : "light").arg(size.width()).arg(size.height());
        const auto shot = [&](World &w, const QString &state) {
            if (w.toast->card())
                w.toast->card()->skipEntrance();
            saveShot(w.host.get(), QStringLiteral("shop_selection_") + state + suffix);
        };
        {
            World w;
            w.signIn();
            w.keepShops({});
            w.backend.on("GET", QStringLiteral("/*/partner-staff/shops"), [](const RecordedRequest &) { return FakeReply::stall(); });
            auto *screen = w.open(false, {}, size);
            QTRY_VERIFY(w.shopRequests() == 1);
            QCOMPARE(screen->currentView(), QStringLiteral("loadingView"));
            shot(w, QStringLiteral("loading"));
        }
        {
            World w;
            w.signIn();
            w.keepShops({2});
            auto *screen = w.open(false, {}, size);
            QTRY_VERIFY(settled(screen));
            shot(w, QStringLiteral("one_shop"));
        }
        {
            World w;
            w.signIn();
            auto *screen = w.open(false, {}, size);
            QTRY_VERIFY(settled(screen));
            shot(w, QStringLiteral("several_shops"));
            QTest::keyClicks(screen->findChild<QLineEdit *>(QStringLiteral("shopSearchField")), QStringLiteral("vilnius"));
            shot(w, QStringLiteral("filtered"));
            QTest::keyClicks(screen->findChild<QLineEdit *>(QStringLiteral("shopSearchField")), QStringLiteral("x"));
            shot(w, QStringLiteral("no_results"));
            // Letters with tails, typed and as the placeholder, and a card with keyboard focus.
            auto *search = screen->findChild<QLineEdit *>(QStringLiteral("shopSearchField"));
            search->setText(QStringLiteral("xyz gjpq"));
            shot(w, QStringLiteral("search_descenders"));
            search->clear();
            card(screen, 2)->setFocus(Qt::TabFocusReason);
            shot(w, QStringLiteral("card_focus"));
        }
        {
            World w;
            w.signIn();
            w.keepShops({});
            w.backendShops({});
            auto *screen = w.open(false, {}, size);
            QTRY_VERIFY_WITH_TIMEOUT(w.shopRequests() == 1 && settled(screen), 20000); // slow machines
            shot(w, QStringLiteral("no_shops"));
        }
        {
            World w;
            auto *screen = w.open(false, {}, size);
            QTRY_VERIFY(!screen->isLoading() && !w.toasts.isEmpty());
            shot(w, QStringLiteral("error"));
        }
        {
            World w;
            w.signIn("STAFF-0001");
            auto *screen = w.open(true, {}, size);
            QTRY_VERIFY(settled(screen));
            QTest::mouseClick(card(screen, 2), Qt::LeftButton);
            QTRY_VERIFY(settled(screen) && !w.toasts.isEmpty());
            shot(w, QStringLiteral("forced"));
        }
        AppTheme::apply(qApp, AppTheme::lightTheme());
    }
};

MIREVO_TEST(TestShopSelection)
#include "tst_shop_selection.moc"
