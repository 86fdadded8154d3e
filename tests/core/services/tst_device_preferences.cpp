#include "test_registry.h"
#include "temp_env.h"
#include "file_size_limit.h"

#include "core/services/device_preferences.h"
#include "core/services/preferences.h"

#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>

using namespace mirevo;
using namespace mirevo::test;

class TestDevicePreferences : public QObject
{
    Q_OBJECT
private slots:
    // A write the disk did not take reaches the caller, and the store in memory does not
    // claim it either: a read, and a restart, see what the disk holds.
    void writeThatMissesTheDiskReachesTheCaller()
    {
        TempEnv env;
        Preferences::setString(QStringLiteral("kept"), QStringLiteral("on disk"));
        Preferences::setString(QStringLiteral("changed"), QStringLiteral("before"));
        {
            FileSizeLimit full(1024);
            const QString big(4096, u'x');
            QVERIFY_THROWS_EXCEPTION(PreferencesWriteError, Preferences::setString(QStringLiteral("big"), big));
            QVERIFY(!Preferences::contains(QStringLiteral("big")));
            QVERIFY_THROWS_EXCEPTION(PreferencesWriteError, Preferences::setString(QStringLiteral("changed"), big));
            QCOMPARE(Preferences::getString(QStringLiteral("changed")), std::optional<QString>("before"));
            QVERIFY_THROWS_EXCEPTION(PreferencesWriteError,
                                     Preferences::setStringList(QStringLiteral("list"), QStringList{big}));
        }
        {
            // Full to the last few bytes: even a short setting does not fit.
            FileSizeLimit full(QFileInfo(Preferences::filePath()).size() + 4);
            auto &counter = DevicePreferences::posChanges();
            const int bumps = counter.value();
            QVERIFY_THROWS_EXCEPTION(PreferencesWriteError, DevicePreferences::setPosMode(QStringLiteral("desk")));
            QCOMPARE(counter.value(), bumps); // nothing was stored, so the till is not told
            QCOMPARE(DevicePreferences::posMode(), QStringLiteral("auto"));
        }
        // Room again: the next write goes through (the error does not stick).
        Preferences::setString(QStringLiteral("after"), QStringLiteral("ok"));
        Preferences::setFilePath(Preferences::filePath()); // a restart reads the file
        QCOMPARE(Preferences::getString(QStringLiteral("kept")), std::optional<QString>("on disk"));
        QCOMPARE(Preferences::getString(QStringLiteral("changed")), std::optional<QString>("before"));
        QCOMPARE(Preferences::getString(QStringLiteral("after")), std::optional<QString>("ok"));
        QVERIFY(!Preferences::contains(QStringLiteral("big")));
        QVERIFY(!Preferences::contains(QStringLiteral("list")));
    }

    // Parked sales keep customers' details in this file: only its owner may read it, also
    // when an older version left it readable by others.
    void fileIsOwnerOnly()
    {
        TempEnv env;
        const auto ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
        const auto others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther | QFileDevice::WriteOther;
        const auto rights = [] { return QFile::permissions(Preferences::filePath()); };
        Preferences::setString(QStringLiteral("a"), QStringLiteral("1"));
        QCOMPARE(rights() & (ownerOnly | others), ownerOnly);
        Preferences::setString(QStringLiteral("b"), QStringLiteral("2")); // a rewrite keeps it
        QCOMPARE(rights() & (ownerOnly | others), ownerOnly);

        QVERIFY(QFile::setPermissions(Preferences::filePath(), ownerOnly | QFileDevice::ReadGroup | QFileDevice::ReadOther));
        Preferences::setFilePath(Preferences::filePath());
        QCOMPARE(Preferences::getString(QStringLiteral("a")), std::optional<QString>("1"));
        QCOMPARE(rights() & (ownerOnly | others), ownerOnly);
    }

    void freshTillReadsDefaults()
    {
        TempEnv env;
        QCOMPARE(DevicePreferences::posCartOnLeft(), false);
        QCOMPARE(DevicePreferences::posLargeButtons(), false);
        QCOMPARE(DevicePreferences::askPaymentMethod(), false);
        QCOMPARE(DevicePreferences::customerByPhone(), false);
        QCOMPARE(DevicePreferences::desktopFullscreen(), false);
        QCOMPARE(DevicePreferences::posKeypad(), QStringLiteral("auto"));
        QCOMPARE(DevicePreferences::posMode(), QStringLiteral("auto"));
        QVERIFY(!Preferences::contains(QStringLiteral("pos_mode"))); // reading writes nothing
    }

    // Only the four till-layout keys move the counter, and only after the value is stored.
    void writesAndTheChangeCounter_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("counts");
        QTest::newRow("pos_cart_on_left") << "pos_cart_on_left" << true;
        QTest::newRow("pos_large_buttons") << "pos_large_buttons" << true;
        QTest::newRow("pos_keypad") << "pos_keypad" << true;
        QTest::newRow("pos_mode") << "pos_mode" << true;
        QTest::newRow("pos_ask_payment_method") << "pos_ask_payment_method" << false;
        QTest::newRow("pos_customer_by_phone") << "pos_customer_by_phone" << false;
        QTest::newRow("desktop_fullscreen") << "desktop_fullscreen" << false;
    }
    void writesAndTheChangeCounter()
    {
        QFETCH(QString, key);
        QFETCH(bool, counts);
        TempEnv env;
        auto &counter = DevicePreferences::posChanges();
        const int before = counter.value();
        QString seenOnSignal;
        auto conn = connect(&counter, &PosChangeCounter::changed, this, [&] {
            seenOnSignal = Preferences::getString(key).value_or(QString());
        });

        if (key == u"pos_cart_on_left") DevicePreferences::setPosCartOnLeft(true);
        if (key == u"pos_large_buttons") DevicePreferences::setPosLargeButtons(true);
        if (key == u"pos_keypad") DevicePreferences::setPosKeypad(QStringLiteral("hide"));
        if (key == u"pos_mode") DevicePreferences::setPosMode(QStringLiteral("desk"));
        if (key == u"pos_ask_payment_method") DevicePreferences::setAskPaymentMethod(true);
        if (key == u"pos_customer_by_phone") DevicePreferences::setCustomerByPhone(true);
        if (key == u"desktop_fullscreen") DevicePreferences::setDesktopFullscreen(true);
        disconnect(conn);

        QCOMPARE(counter.value(), before + (counts ? 1 : 0));
        const QString stored = Preferences::getString(key).value_or(QString());
        QVERIFY(!stored.isEmpty());
        if (counts)
            QCOMPARE(seenOnSignal, stored);

        // Read back through the typed getters.
        QCOMPARE(DevicePreferences::posCartOnLeft(), key == u"pos_cart_on_left");
        QCOMPARE(DevicePreferences::posLargeButtons(), key == u"pos_large_buttons");
        QCOMPARE(DevicePreferences::askPaymentMethod(), key == u"pos_ask_payment_method");
        QCOMPARE(DevicePreferences::customerByPhone(), key == u"pos_customer_by_phone");
        QCOMPARE(DevicePreferences::desktopFullscreen(), key == u"desktop_fullscreen");
        QCOMPARE(DevicePreferences::posKeypad(), key == u"pos_keypad" ? QStringLiteral("hide") : QStringLiteral("auto"));
        QCOMPARE(DevicePreferences::posMode(), key == u"pos_mode" ? QStringLiteral("desk") : QStringLiteral("auto"));
    }

    // Every write of a layout key is announced, also one that stores the value already in
    // force: the open till re-reads the keys and redraws only when its layout changed.
    void everyLayoutWriteIsAnnounced()
    {
        TempEnv env;
        auto &counter = DevicePreferences::posChanges();
        const int before = counter.value();
        DevicePreferences::setPosCartOnLeft(false);
        DevicePreferences::setPosMode(QStringLiteral("auto"));
        QCOMPARE(counter.value(), before + 2);
        DevicePreferences::setPosMode(QStringLiteral("touch"));
        DevicePreferences::setPosMode(QStringLiteral("touch"));
        QCOMPARE(counter.value(), before + 4);
        QCOMPARE(DevicePreferences::posMode(), QStringLiteral("touch"));
    }

    void valuesSurviveARestartOfThePreferencesFile()
    {
        TempEnv env;
        DevicePreferences::setPosMode(QStringLiteral("touch"));
        DevicePreferences::setDesktopFullscreen(true);
        Preferences::setFilePath(Preferences::filePath()); // drops the cached settings object
        QCOMPARE(DevicePreferences::posMode(), QStringLiteral("touch"));
        QCOMPARE(DevicePreferences::desktopFullscreen(), true);
    }
};

MIREVO_TEST(TestDevicePreferences)
#include "tst_device_preferences.moc"
