#pragma once
// Table handles: the table's name and columns, reading result rows into row records and
// checking change records before they are written.
#include "core/database/records.h"

#include <QStringList>

namespace mirevo {

class TableHandle
{
public:
    TableHandle(QString sqlName, const std::vector<ColumnDef> &columns, QStringList primaryKey, QString alias = {})
        : _sqlName(std::move(sqlName)), _alias(std::move(alias)), _columns(&columns), _primaryKey(std::move(primaryKey))
    {
    }

    QString actualTableName() const { return _sqlName; }
    QString aliasedName() const { return _alias.isEmpty() ? _sqlName : _alias; }
    const std::vector<ColumnDef> &columns() const { return *_columns; }
    QStringList primaryKey() const { return _primaryKey; }
    QStringList columnNames() const;

    // The CREATE TABLE IF NOT EXISTS statement of a new file.
    QString createStatement() const;

    // Refuses (DatabaseError naming the record and the missing fields) a write whose
    // columns lack a required one when inserting; every present column is accepted.
    void validateIntegrity(const SqlColumns &columns, bool isInserting, const char *recordName) const;

    bool operator==(const TableHandle &o) const { return _sqlName == o._sqlName && aliasedName() == o.aliasedName(); }
    friend size_t qHash(const TableHandle &t, size_t seed = 0)
    {
        return qHash(t.aliasedName(), seed) ^ qHash(t._sqlName, seed);
    }

private:
    QString _sqlName;
    QString _alias;
    const std::vector<ColumnDef> *_columns;
    QStringList _primaryKey;
};

template <typename Row>
class Table : public TableHandle
{
public:
    using RowType = Row;
    explicit Table(QString alias = {})
        : TableHandle(QLatin1String(Row::tableName), Row::columnDefs(), Row::primaryKey(), std::move(alias))
    {
    }

    // Builds the row from a result row keyed by column name, or by "prefix.column".
    Row map(const SqlRow &row, const QString &tablePrefix = {}) const { return records::fromSql<Row>(row, tablePrefix); }
    // Collects rows read in place into out; one collector per statement text, since the
    // column positions are taken from its first row.
    auto collector(std::vector<Row> &out) const
    {
        return [&out, plan = std::optional<records::ColumnPlan>()](const RawRow &r) mutable {
            if (!plan)
                plan = records::columnPlan<Row>(r);
            out.push_back(records::fromRaw<Row>(r, *plan));
        };
    }
    std::vector<Row> mapAll(const std::vector<SqlRow> &rows) const
    {
        std::vector<Row> out;
        out.reserve(rows.size());
        for (const auto &r : rows)
            out.push_back(map(r));
        return out;
    }

    template <typename Companion>
    void validateIntegrity(const Companion &c, bool isInserting) const
    {
        TableHandle::validateIntegrity(c.toColumns(), isInserting, Companion::recordName);
    }

    Table createAlias(QString alias) const { return Table(std::move(alias)); }
};

using CategoriesTable = Table<Category>;
using ProductsTable = Table<Product>;
using ProductCategoriesTable = Table<ProductCategory>;
using SyncStatusTable = Table<SyncStatusData>;
using PendingOrdersTable = Table<PendingOrder>;
using OrderItemsTable = Table<OrderItem>;

} // namespace mirevo
