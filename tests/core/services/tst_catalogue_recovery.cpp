// A damaged catalogue database is set aside and rebuilt from the backend, keeping the
// queued orders it still lets us read; any other failure of the file is left alone.
#include "test_registry.h"
#include "catalogue_fixture.h"

#include "core/database/daos.h"
#include "core/services/recovery_notices.h"

#include <QDir>
#include <QFile>
#include <QTest>

using namespace mirevo;
using namespace mirevo::test;

namespace {

// Writes the bytes in place at the given offset without truncating, so the rest of the file keeps
// its length and content. A failed open, seek or short write is recorded as a test failure, and
// the QVERIFY returns from this helper only.
void overwrite(const QString &path, qint64 offset, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadWrite));
    QVERIFY(f.seek(offset));
    QCOMPARE(f.write(bytes), bytes.size());
}

// Gives an empty array when the path cannot be opened as a file, as with the folder case. It is
// used to prove that the set-aside copy is byte for byte the damaged file.
QByteArray contentsOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class TestCatalogueRecovery : public QObject
{
    Q_OBJECT

private slots:
    // Each row names a kind of damage, whether a rebuild is expected, and how many of the two
    // queued orders survive. Overwriting the header leaves nothing readable, so none are kept.
    // Damaging only the products root page leaves pending_orders readable, so both are kept. A
    // folder at the path is not treated as damage.
    void damagedDatabase_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<bool>("rebuilt");
        QTest::addColumn<int>("ordersKept");
        QTest::newRow("not a database") << "header" << true << 0;
        QTest::newRow("scattered damage") << "page" << true << 2;
        QTest::newRow("a folder in its place") << "folder" << false << 0;
    }
    void damagedDatabase()
    {
        QFETCH(QString, damage);
        QFETCH(bool, rebuilt);
        QFETCH(int, ordersKept);
        CatalogueFixture f;
        // The first sync loads the three products the fixture serves; the rebuilt file must later
        // reach the same count.
        QVERIFY(waitOrThrow(SyncService::instance().syncAll()));
        QCOMPARE(f.count(QStringLiteral("products")), 3);
        // Two orders are queued locally; they are what the rebuild should carry over while that
        // table is still readable.
        for (int i = 0; i < 2; ++i)
            waitOrThrow(f.db().connection().execute(
                QStringLiteral("INSERT INTO pending_orders (order_data, total_amount, status, created_at) VALUES (?, ?, 'pending', ?)"),
                {sql::value(QStringLiteral("{\"n\":%1}").arg(i)), sql::value(4.5), sql::value(std::int64_t(1'700'000'000))}));
        // The products table's root page locates its b-tree in the file, so the "page" case can
        // damage that table alone.
        const auto root = waitOrThrow(
            f.db().customSelect(QStringLiteral("SELECT rootpage AS p FROM sqlite_master WHERE name = 'products'")));
        const std::int64_t productsPage = sql::toInt(root.front().value(QStringLiteral("p")), QStringLiteral("p"));
        const std::int64_t pageSize = sql::toInt(waitOrThrow(f.db().customSelect(QStringLiteral("PRAGMA page_size"))).front().begin().value(),
                                                 QStringLiteral("page_size"));

        // Closed as at the end of a run, then damaged.
        DatabaseProvider::setDocumentsFolderForTesting(f.docs.path());
        const QString path = QDir(f.docs.path()).filePath(QString::fromLatin1(databaseFileName));
        if (damage == u"header") {
            // Padding to 100 bytes covers the whole file header, so the file is no longer
            // recognised as a database.
            overwrite(path, 0, QByteArray("this is no database at all, only words").leftJustified(100, '!'));
        } else if (damage == u"page") {
            // Pages are numbered from 1, so page n starts at (n - 1) * pageSize; page 1 also holds
            // the 100-byte file header, which is skipped. For example, page 3 with 4096-byte pages
            // gives offset 8192.
            const qint64 offset = (productsPage - 1) * pageSize + (productsPage == 1 ? 100 : 0);
            overwrite(path, offset, QByteArray(16, char(0xFF)));
        } else {
            // A non-empty folder in place of the file makes opening fail without any database
            // content being damaged.
            QVERIFY(QFile::remove(path));
            QVERIFY(QDir().mkpath(path + QStringLiteral("/inside")));
        }
        // Taken before any read, so the set-aside copy can be compared with exactly what was
        // damaged.
        const QByteArray damaged = contentsOf(path);
        // Clears notices left over from setup, so only those raised by the damaged read are
        // counted.
        RecoveryNotices::take();

        // The first read meets the damage.
        const QString error = errorOf(f.db().allProducts());
        // Set-aside copies carry a ".damaged-" suffix after the database name; QDir::Files leaves
        // the folder case out.
        const QStringList aside = QDir(f.docs.path()).entryList({QString::fromLatin1(databaseFileName) + QStringLiteral(".damaged-*")},
                                                                QDir::Files);
        if (!rebuilt) {
            QVERIFY(!error.isEmpty());
            QVERIFY(aside.isEmpty());
            QVERIFY(QFileInfo(path).isDir());
            // Runs queued events so that a notice posted asynchronously would be seen before the
            // check.
            QCoreApplication::processEvents();
            QVERIFY(RecoveryNotices::pending().empty());
            return;
        }
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(aside.size(), 1);
        QCOMPARE(contentsOf(QDir(f.docs.path()).filePath(aside.front())), damaged);

        // Staff are told once; the new file fills from the backend; the queued orders stay.
        QTRY_COMPARE(RecoveryNotices::pending(), std::vector<RecoveryNotice>{RecoveryNotice::catalogueRebuilt});
        QTRY_COMPARE(f.count(QStringLiteral("products")), 3);
        QTRY_VERIFY(SyncService::instance().status() == SyncStatus::success);
        QCOMPARE(f.count(QStringLiteral("pending_orders")), ordersKept);
        QCOMPARE(f.count(QStringLiteral("categories")), 2);
        // take() returns the notices and clears them, so the later checks see only what comes
        // after.
        QCOMPARE(RecoveryNotices::take().size(), size_t(1));

        // Later reads use the new file: nothing more is set aside or told.
        QCOMPARE(waitOrThrow(f.db().allProducts()).size(), size_t(3));
        // Still one copy: reading the new file did not set it aside again.
        QCOMPARE(QDir(f.docs.path()).entryList({QString::fromLatin1(databaseFileName) + QStringLiteral(".damaged-*")}, QDir::Files).size(),
                 1);
        QCoreApplication::processEvents();
        QVERIFY(RecoveryNotices::pending().empty());
    }
};

MIREVO_TEST(TestCatalogueRecovery)
#include "tst_catalogue_recovery.moc"
