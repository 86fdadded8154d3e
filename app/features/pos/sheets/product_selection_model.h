#pragma once
// The rows of the coupon's product choice as a list model that reads them a page at a time:
// the view asks for more as it is scrolled, so opening the sheet and every search cost one
// page however large the catalogue is, and every match is still reached by scrolling.
#include "core/utils/json.h"

#include <QAbstractListModel>
#include <QCoroTask>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace mirevo {

// Rows after a place, and where the next page looks on from (none: there are no more).
struct ProductPage
{
    std::vector<Json> rows;
    std::optional<std::int64_t> next;
};

// Reads one page of the rows the query matches after `after` (none: from the start). May
// answer fewer rows than asked for, none even, with a `next` to go on from.
using ProductPager = std::function<QCoro::Task<ProductPage>(QString query, std::optional<std::int64_t> after, int limit)>;

// What a product row shows, worked out from its map (empty texts are not shown).
struct ProductRowTexts
{
    QString name;        // "Unknown Product" when missing
    QString description; // none when missing, empty or "N/A"
    QString price;       // the plain price, when there is no sale
    QString sale;        // the sale price, with `regular` struck through beside it
    QString regular;
    QString duration;
    QString codes;       // SKU and barcode
    QString categories;
    QString image;       // the picture's address
};
ProductRowTexts productRowTexts(const Json &product);

class ProductSelectionModel : public QAbstractListModel
{
    Q_OBJECT
public:
    // Rows asked for at a time: a screenful and some.
    static constexpr int kPageSize = 40;

    explicit ProductSelectionModel(QObject *parent = nullptr);

    // Starts over from rows already read (the first page of the empty query).
    void start(ProductPager pager, ProductPage first);
    // Starts over with the rows the query matches; the first page is read at once. The rows
    // shown stay until the first of the new ones are there (or the search ends with none),
    // so the list never flashes empty while the search reads.
    void setQuery(const QString &query);
    // The rows shown are still the last query's.
    bool stale() const { return m_stale; }
    const QString &query() const { return m_query; }
    bool loading() const { return m_loading; }
    bool atEnd() const { return !m_fromStart && !m_next.has_value(); }
    const Json &product(int row) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    bool canFetchMore(const QModelIndex &parent) const override;
    void fetchMore(const QModelIndex &parent) override;

    // Tests and benches: a smaller page shows the paging on a small catalogue.
    void setPageSize(int rows) { m_pageSize = std::max(1, rows); }

signals:
    // A read ended, with or without new rows.
    void settled();

private:
    QCoro::Task<void> load(std::uint64_t generation);
    void replaceStale(std::vector<Json> rows);

    ProductPager m_pager;
    QString m_query;
    std::vector<Json> m_rows;
    std::optional<std::int64_t> m_next; // where the next page starts; none at the end
    bool m_fromStart = false;           // the next read is the query's first
    bool m_loading = false;
    bool m_stale = false;
    std::uint64_t m_generation = 0;
    int m_pageSize = kPageSize;
};

} // namespace mirevo
