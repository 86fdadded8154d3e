#include "async_test.h"
#include "test_registry.h"
#include "auth_test_world.h"

#include "core/theme/app_theme.h"
#include "core/utils/localization.h"
#include "features/auth/pin_dots.h"
#include "features/auth/pin_pad.h"
#include "features/auth/staff_switch_screen.h"

#include <QLabel>
#include <QToolButton>

using namespace mirevo;
using namespace mirevo::test;

namespace {

using Member = std::tuple<std::int64_t, std::int64_t, QString, QString>;

QList<Member> onaAndJonas()
{
    return {Member{101, 11, QStringLiteral("Ona Kasininkė"), QStringLiteral("2468")},
            Member{102, 12, QStringLiteral("Jonas Vadovas"), QStringLiteral("1357")}};
}

struct Switch
{
    StaffSwitchScreen *screen;
    std::unique_ptr<OverlayHost> host;
    QStringList navigations;

    explicit Switch(QSize size = {1280, 800})
    {
        screen = new StaffSwitchScreen;
        screen->setNavigate([this](const QString &to) { navigations << to; });
        host.reset(shownHost(screen, size.width(), size.height()));
        QTRY_VERIFY_WITH_TIMEOUT(!screen->isLoading(), 5000);
        // The loaded list's rows are placed by posted layout passes (nested, so more than
        // one); a slow run may end the wait above before they ran.
        for (int pass = 0; pass < 3; ++pass)
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    }
    void key(Qt::Key k, const QString &text = {})
    {
        QKeyEvent e(QEvent::KeyPress, k, Qt::NoModifier, text);
        QApplication::sendEvent(screen, &e);
    }
    void pin(const QString &digits)
    {
        for (QChar c : digits)
            key(Qt::Key(Qt::Key_0 + c.digitValue()), QString(c));
    }
    QString errorText() const { return screen->findChild<QLabel *>(QStringLiteral("pinError"))->text(); }
};

} // namespace

class TestStaffSwitchScreen : public QObject
{
    Q_OBJECT
private slots:
    void pinSignsIn()
    {
        AuthWorld world;
        world.enrol(onaAndJonas());
        Switch s;
        QCOMPARE(s.screen->staff().size(), 2);
        QCOMPARE(s.screen->staff()[1].name, QStringLiteral("Jonas Vadovas"));
        QVERIFY(s.screen->hasFocus());
        QTest::mouseClick(s.screen->findChild<QWidget *>(QStringLiteral("staffRow_0")), Qt::LeftButton);
        QCOMPARE(s.screen->selected()->staffId, 11);
        // Pad and keyboard both enter digits; the fourth submits.
        QTest::mouseClick(s.screen->findChild<PinPadKey *>(QStringLiteral("pinKey_2")), Qt::LeftButton);
        s.pin(QStringLiteral("46"));
        QCOMPARE(s.screen->findChild<PinDots *>()->filled(), 3);
        s.pin(QStringLiteral("8"));
        QVERIFY(s.screen->isBusy());
        s.pin(QStringLiteral("9")); // ignored while busy
        QCOMPARE(s.screen->pinLength(), 4);
        QTRY_VERIFY(AuthProvider::instance().isAuthenticated());
        QCOMPARE(AuthProvider::instance().user()->id, 101);
        QVERIFY(s.navigations.isEmpty());
        QCOMPARE(world.backend.countOf("POST", QStringLiteral("/lt/partner-staff/auth/quick-login")), 1);
    }

    // The keyboard goes back to the list while a quick login is out, as the mouse can; the
    // list still answers, and the PIN of someone chosen meanwhile waits for that answer.
    void escapeGoesBackWhileASignInRuns()
    {
        AuthWorld world;
        world.enrol(onaAndJonas());
        Switch s;
        world.backend.hold("POST", QStringLiteral("/*/partner-staff/auth/quick-login"));
        s.key(Qt::Key_Return);
        s.pin(QStringLiteral("1111"));
        QTRY_COMPARE(world.backend.heldCount(), 1);
        QVERIFY(s.screen->isBusy());
        s.key(Qt::Key_Escape);
        QVERIFY(!s.screen->selected());
        QCOMPARE(s.screen->highlighted(), 0);
        s.key(Qt::Key_Down);
        QCOMPARE(s.screen->highlighted(), 1);
        s.key(Qt::Key_Return);
        QCOMPARE(s.screen->selected()->staffId, 12);
        s.pin(QStringLiteral("13"));
        QCOMPARE(s.screen->pinLength(), 0); // busy until the answer
        QVERIFY(world.backend.releaseHeld());
        QTRY_VERIFY(!s.screen->isBusy());
        QVERIFY(!AuthProvider::instance().isAuthenticated());
        s.pin(QStringLiteral("1357"));
        QTRY_VERIFY(AuthProvider::instance().isAuthenticated());
        QCOMPARE(AuthProvider::instance().user()->id, 102);
    }

    void wrongPinShowsTheMessageAndEmptiesThePin()
    {
        AuthWorld world;
        world.enrol(onaAndJonas());
        Switch s;
        s.key(Qt::Key_2, QStringLiteral("2")); // the second entry
        QCOMPARE(s.screen->selected()->name, QStringLiteral("Jonas Vadovas"));
        s.pin(QStringLiteral("1111"));
        QTRY_VERIFY(!s.screen->isBusy());
        QCOMPARE(s.screen->error(), std::optional<QString>(QStringLiteral("Neteisingas PIN kodas.")));
        QCOMPARE(s.errorText(), QStringLiteral("Neteisingas PIN kodas."));
        QCOMPARE(s.screen->pinLength(), 0);
        QCOMPARE(s.screen->selected()->staffId, 12);
        saveShot(s.host.get(), QStringLiteral("switch_wrong_pin_light_1280x800"));
        // The error stays until the next digit.
        s.key(Qt::Key_Backspace);
        QVERIFY(s.screen->error());
        s.pin(QStringLiteral("1"));
        QVERIFY(!s.screen->error());
        QVERIFY(!AuthProvider::instance().isAuthenticated());
    }

    // The other failures of a quick login: the PIN view shows the reason's text, the PIN is
    // emptied and the same person stays selected.
    void failureReasons_data()
    {
        QTest::addColumn<QString>("reason");  // "" = the answer names none
        QTest::addColumn<QString>("message"); // "" = the answer's message is empty
        QTest::addColumn<QString>("shownKey"); // the translation shown, or "" for the message
        QTest::newRow("locked, its own text over the message") << "locked" << "Per daug bandymų." << "auth.pin_locked";
        QTest::newRow("an unknown reason shows the message") << "server_busy" << "Bandykite vėliau." << "";
        QTest::newRow("no reason, an empty message") << "" << "" << "auth.pin_failed";
        QTest::newRow("wrong PIN with an empty message") << "wrong_pin" << "" << "auth.pin_wrong";
    }
    void failureReasons()
    {
        QFETCH(QString, reason);
        QFETCH(QString, message);
        QFETCH(QString, shownKey);
        AuthWorld world;
        world.enrol(onaAndJonas());
        world.backend.on("POST", QStringLiteral("/*/partner-staff/auth/quick-login"), [&](const RecordedRequest &) {
            // A message the backend left empty; without the key the client words the failure.
            Json body{{"message", message.toStdString()}};
            if (!reason.isEmpty())
                body["errors"] = Json{{"reason", reason.toStdString()}};
            return FakeReply::json(422, body);
        });
        Switch s;
        s.key(Qt::Key_Return);
        s.pin(QStringLiteral("2468"));
        QTRY_VERIFY(!s.screen->isBusy());
        const QString expected = shownKey.isEmpty() ? message : t(shownKey);
        QCOMPARE(s.screen->error(), std::optional<QString>(expected));
        QCOMPARE(s.errorText(), expected);
        QCOMPARE(s.screen->pinLength(), 0);
        QCOMPARE(s.screen->selected()->staffId, 11);
        QVERIFY(!AuthProvider::instance().isAuthenticated());
    }

    void unknownDeviceGoesBackToCardSignIn()
    {
        AuthWorld world;
        const QString device = world.enrol(onaAndJonas());
        Switch s;
        // The backend has forgotten this till since the list was read.
        world.backend.state()["quick_login"].erase(device.toStdString());
        s.key(Qt::Key_Return);
        QCOMPARE(s.screen->selected()->staffId, 11);
        s.pin(QStringLiteral("2468"));
        QTRY_COMPARE(s.navigations, QStringList({QStringLiteral("/login?code=1")}));
        QVERIFY(!s.screen->selected());
        QVERIFY(s.screen->staff().isEmpty());
        QCOMPARE(world.toast(), std::optional<QString>(t(QStringLiteral("auth.pin_device_unknown"))));
        QVERIFY(mirevo::test::awaitTask(QuickLoginService::remembered()).isEmpty());
    }

    void listKeys()
    {
        AuthWorld world;
        world.enrol({Member{101, 11, QStringLiteral("Ona Kasininkė"), QStringLiteral("2468")},
                     Member{102, 12, QStringLiteral("Jonas Vadovas"), QStringLiteral("1357")},
                     Member{103, 13, QStringLiteral("Trečias"), QStringLiteral("0000")}});
        Switch s;
        QCOMPARE(s.screen->staff().size(), 3);
        s.key(Qt::Key_Up);
        QCOMPARE(s.screen->highlighted(), 2);
        s.key(Qt::Key_Down);
        QCOMPARE(s.screen->highlighted(), 0);
        s.key(Qt::Key_Right);
        s.key(Qt::Key_Right);
        QCOMPARE(s.screen->highlighted(), 2);
        s.key(Qt::Key_Left);
        QCOMPARE(s.screen->highlighted(), 1);
        s.key(Qt::Key_0, QStringLiteral("0"));
        s.key(Qt::Key_4, QStringLiteral("4"));
        QVERIFY(!s.screen->selected());
        saveShot(s.host.get(), QStringLiteral("switch_list_light_1280x800"));
        s.key(Qt::Key_Return);
        QCOMPARE(s.screen->selected()->staffId, 12);
        // Escape goes back without moving the highlight.
        s.key(Qt::Key_Escape);
        QVERIFY(!s.screen->selected());
        QCOMPARE(s.screen->highlighted(), 1);
        QVERIFY(s.screen->findChild<QWidget *>(QStringLiteral("keyHints"))->isVisible());
    }

    // The list keeps its own spacing: the card is as tall as the list, not as the PIN view
    // it shares the card with, so no line of the list is stretched.
    void listKeepsItsSpacing()
    {
        AuthWorld world;
        world.enrol(onaAndJonas());
        Switch s;
        auto top = [&](const char *name) {
            auto *w = s.screen->findChild<QWidget *>(QString::fromLatin1(name));
            return w->mapTo(s.screen, QPoint(0, 0)).y();
        };
        auto *title = s.screen->findChild<QLabel *>(QStringLiteral("whoIsWorking"));
        auto *hint = s.screen->findChild<QLabel *>(QStringLiteral("whoIsWorkingHint"));
        // A wrapped label asks for its height in a later layout pass: wait for it to settle.
        QTRY_COMPARE(title->height(), title->heightForWidth(title->width()));
        QTRY_COMPARE(top("whoIsWorkingHint") - (top("whoIsWorking") + title->height()), 6);
        QTRY_COMPARE(top("staffRow_0") - (top("whoIsWorkingHint") + hint->height()), 18);
        QCOMPARE(top("staffRow_1") - (top("staffRow_0") + s.screen->findChild<QWidget *>(QStringLiteral("staffRow_0"))->height()), 8);
        // Back from the PIN view, the list is as compact as before.
        const int cardHeight = s.screen->findChild<QWidget *>(QStringLiteral("switchCard"))->height();
        s.key(Qt::Key_Return);
        QApplication::processEvents();
        QVERIFY(s.screen->findChild<QWidget *>(QStringLiteral("switchCard"))->height() > cardHeight);
        s.key(Qt::Key_Escape);
        QApplication::processEvents();
        QCOMPARE(s.screen->findChild<QWidget *>(QStringLiteral("switchCard"))->height(), cardHeight);
    }

    // The PIN view's two links stand apart on one line, or on two when the card is narrow;
    // neither is ever cut (each gets at least the size it asks for), in either theme.
    void pinViewLinks_data()
    {
        QTest::addColumn<QSize>("window");
        QTest::addColumn<int>("lines"); // 0: one or two, whichever fits
        QTest::addColumn<bool>("dark");
        QTest::newRow("1280x800") << QSize(1280, 800) << 1 << false;
        QTest::newRow("420x700") << QSize(420, 700) << 0 << false;
        QTest::newRow("300x700") << QSize(300, 700) << 2 << false;
        QTest::newRow("300x700 dark") << QSize(300, 700) << 2 << true;
    }
    void pinViewLinks()
    {
        QFETCH(QSize, window);
        QFETCH(int, lines);
        QFETCH(bool, dark);
        AppTheme::apply(qApp, dark ? AppTheme::darkTheme() : AppTheme::lightTheme());
        AuthWorld world;
        world.enrol(onaAndJonas());
        Switch s(window);
        s.key(Qt::Key_Return);
        auto *row = s.screen->findChild<QWidget *>(QStringLiteral("pinLinks"));
        QTRY_VERIFY(row && row->isVisible());
        auto *back = s.screen->findChild<QToolButton *>(QStringLiteral("backToList"));
        auto *code = s.screen->findChild<QToolButton *>(QStringLiteral("withCode"));
        QTRY_VERIFY(back->geometry().right() < row->width() && code->geometry().right() < row->width());
        for (QToolButton *link : {back, code}) {
            QVERIFY2(link->width() >= link->sizeHint().width() && link->height() >= link->sizeHint().height(),
                     qPrintable(link->objectName()));
            QVERIFY(row->rect().contains(link->geometry()));
        }
        QCOMPARE(back->x(), 0);
        const bool oneLine = back->y() == code->y();
        if (lines == 1)
            QVERIFY(oneLine);
        if (lines == 2)
            QVERIFY(!oneLine);
        if (oneLine) {
            QCOMPARE(code->geometry().right(), row->width() - 1); // spread to the far end
        } else {
            QVERIFY(code->y() >= back->geometry().bottom());
            QCOMPARE(code->x(), 0);
        }
        saveShot(s.host.get(), QStringLiteral("switch_pin_links_%1%2").arg(window.width()).arg(dark ? "_dark" : ""));
        AppTheme::apply(qApp, AppTheme::lightTheme());
    }

    void emptyListGoesToCardSignIn()
    {
        AuthWorld world;
        Switch s;
        QCOMPARE(s.navigations, QStringList({QStringLiteral("/login?code=1")}));
    }
};

MIREVO_TEST(TestStaffSwitchScreen)
#include "tst_staff_switch_screen.moc"
