#include "test_registry.h"
#include "async_test.h"

#include "core/utils/single_instance.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

using namespace mirevo;
using namespace mirevo::test;

class TestSingleInstance : public QObject
{
    Q_OBJECT
private slots:
    // A second start finds the first, asks it to come forward and does not go on; a socket
    // left behind by a crashed run neither stops nor holds up the next one's start.
    void secondStartShowsTheFirst_data()
    {
        QTest::addColumn<bool>("crashLeftovers");
        QTest::newRow("clean") << false;
        QTest::newRow("socket left by a crash") << true;
    }
    void secondStartShowsTheFirst()
    {
        QFETCH(bool, crashLeftovers);
        QTemporaryDir locks;
        const QString key = QStringLiteral("mirevo-test-") + QUuid::createUuid().toString(QUuid::Id128).left(12);
        const QString socketPath = QDir(QDir::tempPath()).filePath(key);
        if (crashLeftovers) {
            QFile leftover(socketPath);
            QVERIFY(leftover.open(QIODevice::WriteOnly));
        }

        SingleInstance first(key, locks.path());
        // Nobody listens, so there is nothing to wait for: the first start decides before
        // the event loop runs, not after the bound a socket is given to connect.
        auto claiming = first.claim();
        QVERIFY(claiming.isReady());
        QVERIFY(waitOrThrow(std::move(claiming)));
        QVERIFY(first.isPrimary());
        int shown = 0;
        connect(&first, &SingleInstance::activationRequested, this, [&shown] { ++shown; });

        SingleInstance second(key, locks.path());
        QVERIFY(!waitOrThrow(second.claim()));
        QVERIFY(!second.isPrimary());
        QTRY_COMPARE(shown, 1);

        // Another user's key is another instance.
        SingleInstance otherUser(key + QStringLiteral("-other"), locks.path());
        QVERIFY(waitOrThrow(otherUser.claim()));
    }

    void keyIsPerUser()
    {
        const QString key = SingleInstance::keyForUser();
        QVERIFY(key.startsWith(QLatin1String("mirevo-staff-")));
        QCOMPARE(key, SingleInstance::keyForUser());
        const QByteArray home = qgetenv("HOME");
        qputenv("HOME", "/home/someone-else");
        const QString other = SingleInstance::keyForUser();
        qputenv("HOME", home);
        QVERIFY(other != key);
    }
};

MIREVO_TEST(TestSingleInstance)
#include "tst_single_instance.moc"
