/*
 * Turns a product's map into the texts its row shows and feeds rows to a list view a page at a
 * time. start() installs a pager with a first page already read, and setQuery() starts a new query
 * that load() reads. fetchMore() asks for the next page as the view scrolls. Each restart bumps a
 * generation counter, so a read still awaiting its page drops its answer. While a new query reads,
 * the old rows stay marked stale and are swapped out by the first non-empty page, or cleared when
 * the search ends with none.
 */
#include "features/pos/sheets/product_selection_model.h"

#include "core/utils/localization.h"
#include "core/utils/money.h"
#include "core/utils/localization_helper.h"
#include "core/utils/log.h"

#include <QPointer>

#include "moc_product_selection_model.cpp"

namespace mirevo {

namespace {

// Only strings and numbers give text; objects, arrays and null give an empty string.
QString plain(const Json &value) { return value.is_string() || value.is_number() ? jsonText(value) : QString(); }
// Null gives an empty string; any other value goes through the localized-text helper.
QString shown(const Json &value) { return value.is_null() ? QString() : LocalizationHelper::getLocalizedText(value); }
QString euro(double amount) { return money::format(amount); }

} // namespace

ProductRowTexts productRowTexts(const Json &product)
{
    ProductRowTexts out;
    out.image = plain(jsonAt(product, "image_url"));
    out.name = shown(jsonAt(product, "name"));
    // The row always has a name, whatever the map lacks.
    if (out.name.isEmpty())
        out.name = QStringLiteral("Unknown Product");
    // "N/A" is treated like a missing description and not shown.
    if (const QString d = shown(jsonAt(product, "description")); !d.isEmpty() && d != u"N/A")
        out.description = d;

    const Json &priceValue = jsonAt(product, "price");
    // The price falls back to regular_price only when price is null. An unreadable value counts as
    // 0, and then no price text of any kind is set.
    const double price = jsonRealLoose(!priceValue.is_null() ? priceValue : jsonAt(product, "regular_price")).value_or(0.0);
    if (price > 0) {
        const std::optional<double> sale = jsonReal(jsonAt(product, "sale_price"));
        const std::optional<double> regular = jsonReal(jsonAt(product, "regular_price"));
        // A sale shows only when both prices read and the sale is lower. For example, sale 15 and
        // regular 20 fill sale and regular and leave price empty. Sale 20 and regular 20 fall to
        // the plain price instead.
        if (sale && regular && *sale < *regular) {
            out.sale = euro(*sale);
            out.regular = euro(*regular);
        } else {
            out.price = euro(price);
        }
    }
    if (const Json &minutes = jsonAt(product, "duration_minutes"); minutes.is_number())
        out.duration = t(QStringLiteral("pos.duration_minutes"), {{QStringLiteral("count"), jsonText(minutes)}});
    QStringList codes;
    if (const QString sku = plain(jsonAt(product, "sku")); !sku.isEmpty())
        codes << t(QStringLiteral("pos.sku")) + QStringLiteral(": ") + sku;
    if (const QString barcode = plain(jsonAt(product, "barcode")); !barcode.isEmpty())
        codes << t(QStringLiteral("pos.barcode")) + QStringLiteral(": ") + barcode;
    out.codes = codes.join(QStringLiteral(" | "));
    // Each category with no name still takes a place as "Unknown", so the count of names matches
    // the categories.
    if (const Json &cats = jsonAt(product, "categories"); cats.is_array() && !cats.empty()) {
        QStringList names;
        for (const Json &c : cats) {
            const QString n = shown(jsonAt(c, "name"));
            names << (n.isEmpty() ? QStringLiteral("Unknown") : n);
        }
        out.categories = names.join(QStringLiteral(", "));
    }
    return out;
}

ProductSelectionModel::ProductSelectionModel(QObject *parent)
    : QAbstractListModel(parent)
{
}

void ProductSelectionModel::start(ProductPager pager, ProductPage first)
{
    // Any read still awaiting its page compares this generation and drops its answer.
    ++m_generation; // a read still running belongs to what was shown before
    beginResetModel();
    m_pager = std::move(pager);
    m_query.clear();
    m_rows = std::move(first.rows);
    m_next = first.next;
    m_fromStart = false;
    m_loading = false;
    m_stale = false;
    endResetModel();
    emit settled();
}

void ProductSelectionModel::setQuery(const QString &query)
{
    // The new generation both tags this query's read and voids any earlier one still running.
    // Clearing m_loading lets load() start even while that earlier read is pending.
    const std::uint64_t generation = ++m_generation;
    m_query = query;
    m_next.reset();
    m_fromStart = true;
    m_loading = false;
    // Stale only when rows are shown; with none, the new rows are inserted directly.
    m_stale = !m_rows.empty();
    load(generation);
}

void ProductSelectionModel::replaceStale(std::vector<Json> rows)
{
    beginResetModel();
    m_rows = std::move(rows);
    m_rows.shrink_to_fit(); // a broad search scrolled far gives its memory back
    m_stale = false;
    endResetModel();
}

const Json &ProductSelectionModel::product(int row) const
{
    // Out-of-range rows get a shared null value rather than failing.
    static const Json none;
    return row >= 0 && row < int(m_rows.size()) ? m_rows[size_t(row)] : none;
}

// A flat list: no index has children.
int ProductSelectionModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(m_rows.size()); }

QVariant ProductSelectionModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= int(m_rows.size()))
        return {};
    // Only the name is given through data(); the other row texts come from productRowTexts.
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
        return productRowTexts(m_rows[size_t(index.row())]).name;
    return {};
}

bool ProductSelectionModel::canFetchMore(const QModelIndex &parent) const
{
    // No second read starts while one runs, and none starts once the pager has reported its end.
    return !parent.isValid() && !m_loading && !atEnd();
}

void ProductSelectionModel::fetchMore(const QModelIndex &parent)
{
    if (canFetchMore(parent))
        load(m_generation);
}

QCoro::Task<void> ProductSelectionModel::load(std::uint64_t generation)
{
    // No pager (before start) or a read already running means nothing to do.
    if (!m_pager || m_loading)
        co_return;
    QPointer<ProductSelectionModel> self(this);
    const ProductPager pager = m_pager; // kept for the whole read, whatever starts meanwhile
    const QString query = m_query;
    m_loading = true;
    int added = 0;
    try {
        // A short page is not the end: a search with few hits goes on until a page is
        // filled or the catalogue ends, one short read on the worker at a time.
        while (added < m_pageSize && (m_fromStart || m_next)) {
            const std::optional<std::int64_t> after = m_fromStart ? std::nullopt : m_next;
            auto read = pager(query, after, m_pageSize - added);
            ProductPage page = co_await std::move(read);
            // The sheet may be gone or the query replaced during the await; then nothing here is
            // touched.
            if (!self || generation != m_generation)
                co_return;
            m_fromStart = false;
            m_next = page.next;
            if (page.rows.empty())
                continue;
            // The first non-empty page of a new query replaces the old rows in one reset. Later
            // pages are appended, since m_stale is then false.
            if (m_stale) {
                added += int(page.rows.size());
                replaceStale(std::move(page.rows));
                continue;
            }
            const int first = int(m_rows.size());
            beginInsertRows({}, first, first + int(page.rows.size()) - 1);
            for (Json &row : page.rows)
                m_rows.push_back(std::move(row));
            endInsertRows();
            added += int(page.rows.size());
        }
    } catch (...) {
        logCaught(lcPos, "reading the products to choose from failed");
        // A failure from a superseded read leaves the current query's state alone.
        if (!self || generation != m_generation)
            co_return;
        // What was read stays; nothing more is asked for.
        m_fromStart = false;
        m_next.reset();
    }
    // Also reached after a failure: the previous query's rows are not left looking like results.
    if (m_stale)
        replaceStale({}); // nothing found: the last query's rows go now
    m_loading = false;
    // Emitted after every read that belongs to the current generation, whether or not it added
    // rows.
    emit settled();
}

} // namespace mirevo
