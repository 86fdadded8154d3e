/*
 * Builds a table's column name list, its CREATE TABLE text and the insert check from the column
 * definitions the handle points at.
 */
#include "core/database/tables.h"

namespace mirevo {

QStringList TableHandle::columnNames() const
{
    QStringList out;
    for (const auto &c : *_columns)
        out << QLatin1String(c.name);
    return out;
}

QString TableHandle::createStatement() const
{
    QStringList parts;
    for (const auto &c : *_columns) {
        // Each column reads as its quoted name, its SQL type, then NULL or NOT NULL, then an
        // optional DEFAULT and constraint.
        QString d = sql::quoted(QLatin1String(c.name)) + QLatin1Char(' ') + QLatin1String(c.sqlType)
                    + (c.nullable ? QStringLiteral(" NULL") : QStringLiteral(" NOT NULL"));
        if (c.defaultSql)
            d += QStringLiteral(" DEFAULT ") + QLatin1String(c.defaultSql);
        if (c.constraint)
            d += QLatin1Char(' ') + QLatin1String(c.constraint);
        parts << d;
    }
    bool autoKey = false;
    for (const auto &c : *_columns)
        autoKey = autoKey || c.autoIncrement;
    // The table-level PRIMARY KEY clause is added only when no column is marked autoIncrement.
    if (!autoKey) {
        QStringList keys;
        for (const auto &k : _primaryKey)
            keys << sql::quoted(k);
        parts << QStringLiteral("PRIMARY KEY (") + keys.join(QStringLiteral(", ")) + QLatin1Char(')');
    }
    return QStringLiteral("CREATE TABLE IF NOT EXISTS ") + sql::quoted(_sqlName) + QStringLiteral(" (")
           + parts.join(QStringLiteral(", ")) + QStringLiteral(");");
}

void TableHandle::validateIntegrity(const SqlColumns &columns, bool isInserting, const char *recordName) const
{
    // Updates are never checked; only inserts must carry every required column.
    if (!isInserting)
        return;
    QStringList missing;
    for (const auto &c : *_columns) {
        if (!c.required)
            continue;
        // Matching is by column name, but the error lists each missing column's field name, so a
        // missing required "sku" column is reported under its field.
        const bool given = std::any_of(columns.begin(), columns.end(),
                                       [&](const auto &p) { return p.first == QLatin1String(c.name); });
        if (!given)
            missing << QLatin1String(c.field);
    }
    if (!missing.isEmpty())
        throw DatabaseError(QStringLiteral("%1 cannot be inserted: missing %2")
                                .arg(QLatin1String(recordName), missing.join(QStringLiteral(", "))));
}

} // namespace mirevo
