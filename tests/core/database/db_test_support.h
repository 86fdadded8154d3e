#pragma once
// A database over a file in a private temporary folder, and raw SQL for fixtures.
#include "async_test.h"
#include "core/database/app_database.h"
#include "core/database/daos.h"
#include "core/database/database_connection.h"

#include <QCoroTask>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace mirevo::test {

class TempDatabase
{
public:
    TempDatabase() { open(); }
    QString filePath() const { return m_dir.filePath(QStringLiteral("test.sqlite")); }
    AppDatabase &db() { return *m_db; }
    // A new database object over the same file, as after a restart.
    void open()
    {
        m_db.reset();
        m_db = std::make_unique<AppDatabase>(std::make_shared<DatabaseConnection>(filePath()));
    }
    void close() { m_db.reset(); }

    std::vector<SqlRow> select(const QString &sql, SqlParams params = {})
    {
        return mirevo::test::awaitTask(m_db->connection().select(sql, std::move(params)));
    }
    qint64 exec(const QString &sql, SqlParams params = {})
    {
        return mirevo::test::awaitTask(m_db->connection().execute(sql, std::move(params)));
    }
    SqlValue scalar(const QString &sql, SqlParams params = {})
    {
        const auto rows = select(sql, std::move(params));
        return rows.empty() ? SqlValue{} : rows.front().begin().value();
    }
    int count(const QString &table)
    {
        return int(sql::toInt(scalar(QStringLiteral("SELECT COUNT(*) FROM ") + table), table));
    }

private:
    QTemporaryDir m_dir;
    std::unique_ptr<AppDatabase> m_db;
};

// Runs statements straight on a file, outside the database layer (fixtures of old files).
inline void rawSql(const QString &file, const QStringList &statements)
{
    SqliteSession s;
    s.open(file);
    for (const auto &st : statements)
        s.execute(st);
}

inline QString text(const SqlValue &v) { return sql::isNull(v) ? QStringLiteral("<null>") : sql::toText(v); }

} // namespace mirevo::test
