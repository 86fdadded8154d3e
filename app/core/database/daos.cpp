#include "core/database/daos.h"
#include "core/database/database_error.h"
#include "core/database/testing_gate.h"

#include "core/utils/clock.h"
#include "core/utils/log.h"

#include <QSet>
#include <QStringList>

#include <algorithm>
#include <cstring>
#include <limits>
#include <map>

namespace mirevo {

namespace sql {

static QString columnList(const SqlColumns &columns, SqlParams &params)
{
    QStringList names;
    for (const auto &[name, value] : columns) {
        names << quoted(name);
        params.push_back(value);
    }
    QStringList marks;
    marks.reserve(names.size());
    for (int i = 0; i < names.size(); ++i)
        marks << QStringLiteral("?");
    return QLatin1Char('(') + names.join(QStringLiteral(", ")) + QStringLiteral(") VALUES (")
           + marks.join(QStringLiteral(", ")) + QLatin1Char(')');
}

static void checkColumns(const TableHandle &table, const SqlColumns &columns)
{
    // Column names come from the records, never from outside; still, only the table's own.
    const QStringList known = table.columnNames();
    for (const auto &c : columns)
        if (!known.contains(c.first) && c.first != QLatin1String("rowid"))
            throw DatabaseError(QStringLiteral("Table %1 has no column %2").arg(table.actualTableName(), c.first));
}

SqlStatement insert(const TableHandle &table, const SqlColumns &columns)
{
    checkColumns(table, columns);
    SqlStatement st;
    st.sql = QStringLiteral("INSERT INTO ") + quoted(table.actualTableName()) + QLatin1Char(' ')
             + columnList(columns, st.params);
    return st;
}

SqlStatement upsert(const TableHandle &table, const SqlColumns &columns)
{
    SqlStatement st = insert(table, columns);
    const QStringList key = table.primaryKey();
    QStringList sets;
    for (const auto &c : columns)
        if (!key.contains(c.first))
            sets << quoted(c.first) + QStringLiteral(" = excluded.") + quoted(c.first);
    QStringList keyCols;
    for (const auto &k : key)
        keyCols << quoted(k);
    st.sql += QStringLiteral(" ON CONFLICT (") + keyCols.join(QStringLiteral(", ")) + QStringLiteral(") DO ")
              + (sets.isEmpty() ? QStringLiteral("NOTHING") : QStringLiteral("UPDATE SET ") + sets.join(QStringLiteral(", ")));
    return st;
}

} // namespace sql

namespace {

QDateTime now() { return Clock::instance().now(); }

// Parameter lists built outside coroutine bodies (g++ 12 mishandles braced lists there).
template <typename... A>
SqlParams bind(const A &...a)
{
    SqlParams p;
    (p.push_back(sql::value(a)), ...);
    return p;
}

// Statement lists built outside coroutine bodies, as the value lists above.
std::vector<SqlStatement> one(const SqlStatement &st) { return {st}; }
SqlStatement statement(QString sql, SqlParams params) { return SqlStatement{std::move(sql), std::move(params)}; }

// Runs statements that touch no product. Any change is seen by the search table as a
// possible change of the products, which it then compares in full; these are known not to
// be, so when the table was in step before them it still is.
QCoro::Task<void> besideProducts(AppDatabase *db, std::vector<SqlStatement> statements)
{
    auto job = [index = db->productsDao().textIndex(), statements = std::move(statements)](SqliteSession &s) {
        const bool wasInStep = index->inStep(s);
        s.transaction([&] {
            for (const auto &st : statements)
                s.execute(st.sql, st.params);
        });
        if (wasInStep)
            index->markInStep(s);
    };
    auto task = db->connection().run<void>(std::move(job));
    co_await std::move(task);
}

} // namespace

// ---- direct writes ----------------------------------------------------------------------

namespace {

void bindField(PreparedStatement &st, int at, std::int64_t v) { st.bind(at, v); }
void bindField(PreparedStatement &st, int at, double v) { st.bind(at, v); }
void bindField(PreparedStatement &st, int at, bool v) { st.bind(at, v); }
void bindField(PreparedStatement &st, int at, const QString &v) { st.bind(at, v); }
void bindField(PreparedStatement &st, int at, const QDateTime &v) { st.bind(at, std::int64_t(v.toSecsSinceEpoch())); }
template <typename T>
void bindField(PreparedStatement &st, int at, const std::optional<T> &v)
{
    if (v)
        bindField(st, at, *v);
    else
        st.bindNull(at);
}

// What an upsert did to its row.
enum class Upserted { unchanged, written, watchedChanged };

// Upserts of one table's change records. The statement depends only on which fields a
// record sets, so it is built, checked and prepared once per such set (a pull has one).
//
// With a stamp column (the time of the last sync, which every pull sets anew), a known row
// whose other columns stay as they are gets only its stamp: rewriting the whole row would
// also rewrite every index over it, which is most of an unchanged catalogue's re-sync.
//
// With a watched column, a known row's change of it (in any byte) is told apart from the
// other columns' changes without a statement more for a row that keeps it: the upsert
// updates only a row whose watched column stays, and a row it leaves alone is stamped only
// while that column stays too; a row left by both is the one whose watched column changed.
template <typename Companion, typename Row>
class DirectUpserts
{
public:
    DirectUpserts(SqliteSession &session, const Table<Row> &table, const char *stamp = nullptr, const char *watched = nullptr)
        : _session(session), _table(table), _stamp(stamp), _watched(watched)
    {
    }

    // Answers whether the row was written (a new one, or other values than it had) and
    // whether that changed a known row's watched column.
    Upserted write(const Companion &record)
    {
        std::uint64_t set = 0;
        int field = 0;
        Companion::fields(record, [&](const char *, const char *, const auto &member) {
            if (member.present())
                set |= std::uint64_t(1) << field;
            ++field;
        });
        auto &statement = _bySet[set];
        if (!statement.upsert)
            statement = prepare(record);
        const auto bindRecord = [&](PreparedStatement &st) {
            int at = 0;
            Companion::fields(record, [&](const char *, const char *, const auto &member) {
                if (member.present())
                    bindField(st, ++at, member.value());
            });
        };
        bindRecord(*statement.upsert);
        statement.upsert->run();
        if (statement.upsert->changes() > 0)
            return Upserted::written;
        if (statement.touch) {
            // Known and unchanged: the stamp alone, by the key.
            size_t field = 0;
            Companion::fields(record, [&](const char *, const char *, const auto &member) {
                if (const int at = statement.touchAt[field++]; at > 0)
                    bindField(*statement.touch, at, member.value());
            });
            statement.touch->run();
            if (statement.touch->changes() > 0)
                return Upserted::unchanged;
        }
        if (!statement.rewrite)
            return Upserted::unchanged;
        bindRecord(*statement.rewrite);
        statement.rewrite->run();
        return Upserted::watchedChanged;
    }

private:
    struct Statements
    {
        std::unique_ptr<PreparedStatement> upsert;
        std::unique_ptr<PreparedStatement> touch;   // the stamp alone, when the rest is unchanged
        std::vector<int> touchAt;                   // per field, its place in `touch`; 0 for none
        std::unique_ptr<PreparedStatement> rewrite; // the known row whose watched column changed
    };

    // The statements for the fields this record sets, checked against the table first.
    Statements prepare(const Companion &record)
    {
        const SqlColumns columns = record.toColumns();
        _table.TableHandle::validateIntegrity(columns, true, Companion::recordName);
        Statements out;
        SqlStatement upsert = sql::upsert(_table, columns);
        const QStringList key = _table.primaryKey();
        QStringList rest;
        bool stamped = false;
        bool watched = false;
        int keys = 0;
        for (const auto &c : columns) {
            if (key.contains(c.first))
                ++keys;
            else if (_stamp && c.first == QLatin1String(_stamp))
                stamped = true;
            else if (_watched && c.first == QLatin1String(_watched))
                watched = true;
            else
                rest << sql::quoted(c.first);
        }
        // Only a record with the whole key can meet a known row.
        watched = watched && keys == key.size();
        const QString watchedColumn = watched ? sql::quoted(QLatin1String(_watched)) : QString();
        QStringList conditions;
        if (watched) {
            conditions << watchedColumn + QStringLiteral(" IS excluded.") + watchedColumn;
            out.rewrite = std::make_unique<PreparedStatement>(_session, upsert.sql);
        }
        // Only for a record with the whole key and the stamp: the stamp goes in by the key.
        if (stamped && keys == key.size() && (!rest.isEmpty() || watched)) {
            QStringList excluded;
            for (const auto &r : rest)
                excluded << QStringLiteral("excluded.") + r;
            conditions << (rest.isEmpty() ? QStringLiteral("0")
                                          : QStringLiteral("(") + rest.join(QStringLiteral(", ")) + QStringLiteral(") IS NOT (")
                                                + excluded.join(QStringLiteral(", ")) + QLatin1Char(')'));
            QStringList where;
            for (const auto &k : key)
                where << sql::quoted(k) + QStringLiteral(" = ?");
            if (watched)
                where << watchedColumn + QStringLiteral(" IS ?");
            out.touch = std::make_unique<PreparedStatement>(
                _session, QStringLiteral("UPDATE ") + sql::quoted(_table.actualTableName()) + QStringLiteral(" SET ")
                              + sql::quoted(QLatin1String(_stamp)) + QStringLiteral(" = ? WHERE ")
                              + where.join(QStringLiteral(" AND ")));
            // Worked out once here: the stamp binds first, then the key's columns in order,
            // then the watched column.
            Companion::fields(record, [&](const char *, const char *column, const auto &member) {
                int at = 0;
                if (member.present()) {
                    if (std::strcmp(column, _stamp) == 0)
                        at = 1;
                    else if (const auto k = key.indexOf(QLatin1String(column)); k >= 0)
                        at = 2 + int(k);
                    else if (watched && std::strcmp(column, _watched) == 0)
                        at = 2 + int(key.size());
                }
                out.touchAt.push_back(at);
            });
        }
        if (!conditions.isEmpty())
            upsert.sql += QStringLiteral(" WHERE ") + conditions.join(QStringLiteral(" AND "));
        out.upsert = std::make_unique<PreparedStatement>(_session, upsert.sql);
        return out;
    }

    SqliteSession &_session;
    const Table<Row> &_table;
    const char *_stamp;
    const char *_watched;
    std::map<std::uint64_t, Statements> _bySet;
};

} // namespace

// ---- categories -------------------------------------------------------------------------

QCoro::Task<std::vector<Category>> CategoriesDao::getAllCategories()
{
    auto task = _db->connection().selectRows(_db->categories(), 
        QStringLiteral("SELECT * FROM \"categories\" WHERE \"is_active\" = ? ORDER BY \"name\" ASC"), bind(true));
    co_return co_await std::move(task);
}

QCoro::Task<void> CategoriesDao::insertOrReplaceCategories(std::vector<CategoriesCompanion> categories)
{
    const CategoriesTable table = _db->categories();
    auto job = [table, categories = std::move(categories), index = _db->productsDao().textIndex()](SqliteSession &s) {
        const bool wasInStep = index->inStep(s); // categories are no product: see besideProducts
        s.transaction([&] {
            DirectUpserts<CategoriesCompanion, Category> upserts(s, table);
            for (const auto &c : categories)
                upserts.write(c);
        });
        if (wasInStep)
            index->markInStep(s);
    };
    auto task = _db->connection().run<void>(std::move(job));
    co_await std::move(task);
}

// ---- products ---------------------------------------------------------------------------

QCoro::Task<std::vector<Product>> ProductsDao::getAllProducts()
{
    auto task = _db->connection().selectRows(_db->products(), 
        QStringLiteral("SELECT * FROM \"products\" WHERE \"is_active\" = ? ORDER BY \"name\" ASC"), bind(true));
    co_return co_await std::move(task);
}

namespace {

// The active rows of the given ids, by name as ORDER BY "name" sorts (the UTF-8 bytes),
// equal names in the order of the ids.
std::vector<Product> productsByName(SqliteSession &s, const ProductsTable &table, const std::vector<std::int64_t> &ids)
{
    std::vector<Product> rows;
    rows.reserve(ids.size());
    auto add = table.collector(rows);
    const std::function<void(const RawRow &)> addRow = std::ref(add); // one column plan for every id
    // One read transaction for all: otherwise each lookup takes and drops the file's read
    // lock on its own, which costs more than the lookup.
    s.readTogether([&] {
        for (const auto id : ids)
            s.selectRaw(QStringLiteral("SELECT * FROM \"products\" WHERE \"id\" = ? AND \"is_active\" = ?"),
                        {sql::value(id), sql::value(true)}, addRow);
    });
    std::vector<std::pair<QByteArray, size_t>> keys;
    keys.reserve(rows.size());
    for (size_t i = 0; i < rows.size(); ++i)
        keys.emplace_back(rows[i].name.toUtf8(), i);
    std::stable_sort(keys.begin(), keys.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    std::vector<Product> sorted;
    sorted.reserve(rows.size());
    for (const auto &k : keys)
        sorted.push_back(std::move(rows[k.second]));
    return sorted;
}

} // namespace

QCoro::Task<std::vector<Product>> ProductsDao::searchProducts(QString query)
{
    // Not escaped on purpose: % and _ typed by the user act as wildcards. The pattern is
    // a bound value, so it can never change the statement.
    const QString pattern = QLatin1Char('%') + query.toLower() + QLatin1Char('%');
    const auto needle = ProductSearchIndex::plainNeedle(query);
    const ProductsTable table = _db->products();
    auto task = _db->connection().run<std::vector<Product>>(
        [table, pattern, needle, index = _searchIndex, text = _textIndex, textOn = _textIndexOn](SqliteSession &s) {
            if (needle) {
                // The search table when this SQLite has one and the needle holds a
                // trigram, else the copy in memory; either finds the same ids, and the rows
                // are read by id, which costs no more than the scan below would.
                if (textOn && ProductTextIndex::searchable(*needle) && text->available(s))
                    return productsByName(s, table, text->find(s, *needle));
                index->refresh(s);
                return productsByName(s, table, index->find(*needle));
            }
            // lower() folds ASCII only and LIKE already ignores ASCII case, so comparing the
            // columns as stored matches exactly the same rows without a copy of every text.
            std::vector<Product> result;
            s.selectRaw(QStringLiteral("SELECT * FROM \"products\" WHERE \"is_active\" = ?1 AND (\"name\" LIKE ?2"
                                       " OR \"sku\" LIKE ?2 OR \"barcode\" LIKE ?2 OR \"description\" LIKE ?2)"
                                       " ORDER BY \"name\" ASC"),
                        {sql::value(true), sql::value(pattern)}, table.collector(result));
            return result;
        });
    co_return co_await std::move(task);
}

namespace {

// How a page's read uses the search table and the letters index. On the worker, both, the
// table brought in step first. Beside it while a pull writes, the table as the pull's last
// commit holds it (the pull writes it along with every product, so the two agree) and the
// letters the worker told for that commit: the in-step stamp and the letters in the making
// are the worker's, touched by no other thread. Neither without the table.
enum class TextUse { none, asStored, inStep };

struct Reading
{
    TextUse use = TextUse::none;
    std::shared_ptr<const ProductGramIndex::Committed> committed; // beside: what its commit holds
};

// The letters a page reads with: on the worker those in use for the products as they are (the
// search table in step), beside it those of the commit it reads; none without the table.
ProductGramIndex::InUse lettersFor(SqliteSession &s, const Reading &how, ProductTextIndex &text, ProductGramIndex &grams)
{
    if (how.use == TextUse::inStep) {
        text.bringInStep(s);
        return grams.inUse(s, text.productsVersion());
    }
    if (how.use == TextUse::asStored && how.committed)
        return how.committed->inUse;
    return {};
}

// A walk over the blocks of the letters in use (the last index, with what a sync changed
// since, while the next is built beside; or a first sync's, until the index is built after
// it); none while there are none, or when they do not know a letter of the needle (the rows
// are then walked one by one).
template <typename Run, typename RunFilled>
std::optional<ProductGramIndex::Walk> shortTextWalk(const ProductGramIndex::InUse &inUse, Run run, RunFilled runFilled)
{
    if (inUse.letters) {
        ProductGramIndex::Walk walk = run(*inUse.letters, inUse.changes.get());
        if (!walk.known)
            return std::nullopt;
        return walk;
    }
    if (inUse.filled)
        return runFilled(*inUse.filled);
    return std::nullopt;
}

bool holds(std::string &buffer, std::string_view text, const std::string &needle)
{
    buffer.clear();
    appendFoldedText(buffer, text);
    return buffer.find(needle) != std::string::npos;
}

} // namespace

template <typename R>
QCoro::Task<std::optional<R>> ProductsDao::readBeside(BesideConnection &on, std::function<R(SqliteSession &)> read)
{
    // That connection's cache is dropped whenever another commit came in between, which a
    // sync's are: a small one is as fast, and keeps the pages it reads from adding to the
    // sync's peak.
    const std::function<R(SqliteSession &)> small = [read = std::move(read)](SqliteSession &s) {
        s.execute(QStringLiteral("PRAGMA cache_size = -256"));
        return read(s);
    };
    std::optional<R> answer;
    if (const auto reader = on.get()) {
        try {
            auto task = reader->run<R>(small);
            answer = co_await std::move(task);
        } catch (const DatabaseError &) {
            // A damaged file, or a log being rebuilt: the worker answers, and mends the file.
        }
    }
    co_return answer;
}

template <typename R, typename Read>
QCoro::Task<R> ProductsDao::readPage(Read read)
{
    if (*m_pulls > 0) {
        // A pull holds the worker with its writes (and a first sync with its index builds): the
        // page is read beside it as last committed, as a scan is, with the search table as it
        // stands and the letters told for that commit. A page stops at its scan limit as on the
        // worker; the reader reads on from its `next`.
        auto beside = readBeside<R>(*_pageReader, [read, grams = _gramIndex, textOn = _textIndexOn](SqliteSession &s) {
            R out;
            s.readTogether([&] { // the commit the generation is read from is the one read
                const auto committed = textOn ? grams->committed(s) : nullptr;
                out = read(s, Reading{committed ? TextUse::asStored : TextUse::none, committed});
            });
            return out;
        });
        if (auto page = co_await std::move(beside))
            co_return std::move(*page);
    }
    auto task = _db->connection().run<R>([read, use = _textIndexOn ? TextUse::inStep : TextUse::none](SqliteSession &s) {
        return read(s, Reading{use, nullptr});
    });
    co_return co_await std::move(task);
}

QCoro::Task<SelectionPage> ProductsDao::selectionPage(QString query, std::optional<std::int64_t> afterId, int limit,
                                                      int scanLimit, ReadSeries::Ticket ticket)
{
    std::string needle;
    appendFoldedText(needle, query.toStdString());
    const ProductsTable products = _db->products();
    const CategoriesTable categories = _db->categories();
    const std::int64_t from = afterId.value_or(std::numeric_limits<std::int64_t>::min());
    limit = std::max(1, limit);
    scanLimit = std::max(limit, scanLimit);
    const auto read = [products, categories, needle, from, afterId, limit, scanLimit, ticket, text = _textIndex,
                       grams = _gramIndex](SqliteSession &s, const Reading &how) {
        SelectionPage page;
        if (ticket.superseded())
            return page;
        std::vector<Category> allCategories;
        s.selectRaw(QStringLiteral("SELECT * FROM \"categories\""), {}, categories.collector(allCategories));
        if (needle.empty()) {
            // The id is the row id: in id order is in table order, and each page starts
            // where the last ended without counting the rows before it.
            s.selectRaw(QStringLiteral("SELECT * FROM \"products\" WHERE \"id\" > ? ORDER BY \"id\" LIMIT ?"),
                        {sql::value(from), sql::value(std::int64_t(limit))}, products.collector(page.rows));
            if (int(page.rows.size()) == limit)
                page.next = page.rows.back().id;
        } else {
            // Only the matched texts are read while looking; whole rows for the hits alone.
            std::string buffer;
            std::vector<std::int64_t> namedBy; // the categories whose name holds the text
            for (const Category &c : allCategories)
                if (holds(buffer, c.name.toStdString(), needle))
                    namedBy.push_back(c.id);
            // The products whose name or description holds it, in id order from the page's
            // start, up to where that look stopped (none: the catalogue's end).
            std::vector<std::int64_t> hits;
            std::optional<std::int64_t> textsUpTo;
            const QByteArray folded = QByteArray::fromStdString(needle);
            const bool tableOn = how.use == TextUse::asStored || (how.use == TextUse::inStep && text->available(s));
            if (folded.contains('\0')) {
                // No stored text holds a NUL.
            } else if (tableOn && ProductTextIndex::searchable(folded)) {
                // The search table finds the rows whose name or description holds it, in table
                // order, however few they are.
                hits = how.use == TextUse::asStored ? ProductTextIndex::findInNameOrDescriptionAsStored(s, folded, afterId, limit)
                                                    : text->findInNameOrDescription(s, folded, afterId, limit);
                if (int(hits.size()) == limit)
                    textsUpTo = hits.back();
            } else if (const auto walk = tableOn ? shortTextWalk(
                                                       lettersFor(s, how, *text, *grams),
                                                       [&](const ProductGramIndex::Letters &letters, const ProductGramIndex::Changes *changes) {
                                                           return letters.byId(s, needle, afterId, limit, scanLimit, changes);
                                                       },
                                                       [&](const ProductGramIndex::Filled &filled) {
                                                           return filled.byId(s, needle, afterId, limit, scanLimit);
                                                       })
                                                 : std::nullopt) {
                // Too short for the search table: only the stretches holding its letters are
                // looked through.
                hits = walk->hits;
                if (walk->stoppedAt)
                    textsUpTo = walk->stoppedAt->second;
            } else {
                std::int64_t last = from;
                int seen = 0;
                s.selectRaw(QStringLiteral("SELECT \"id\", \"name\", \"description\" FROM \"products\" WHERE \"id\" > ?"
                                           " ORDER BY \"id\" LIMIT ?"),
                            {sql::value(from), sql::value(std::int64_t(scanLimit))}, [&](const RawRow &row) {
                                if (int(hits.size()) == limit)
                                    return; // full: the next page looks again from the last hit
                                ++seen;
                                last = row.integer(0);
                                if (holds(buffer, row.text(1), needle) || holds(buffer, row.text(2), needle))
                                    hits.push_back(last);
                            });
                if (int(hits.size()) == limit || seen == scanLimit)
                    textsUpTo = last;
            }
            // The products of the categories it names, through the category index: each
            // category's in id order from the page's start, as far as the texts were looked
            // through. (A text that names a category, such as its number, was looked for
            // product by product, every row of the catalogue.)
            std::vector<std::int64_t> ids = std::move(hits);
            std::optional<std::int64_t> categoriesUpTo;
            if (!namedBy.empty()) {
                std::vector<std::int64_t> inCategories;
                PreparedStatement of(s, QStringLiteral("SELECT \"id\" FROM \"products\" WHERE \"category_id\" = ? AND \"id\" > ?"
                                                       " AND \"id\" <= ? ORDER BY \"id\" LIMIT ?"));
                for (const std::int64_t category : namedBy) {
                    of.bind(1, category);
                    of.bind(2, from);
                    of.bind(3, textsUpTo.value_or(std::numeric_limits<std::int64_t>::max()));
                    of.bind(4, std::int64_t(limit));
                    of.each([&](const RawRow &r) { inCategories.push_back(r.integer(0)); });
                }
                std::sort(inCategories.begin(), inCategories.end());
                inCategories.erase(std::unique(inCategories.begin(), inCategories.end()), inCategories.end());
                if (int(inCategories.size()) >= limit) {
                    inCategories.resize(size_t(limit));
                    categoriesUpTo = inCategories.back(); // the categories hold more after it
                }
                ids.insert(ids.end(), inCategories.begin(), inCategories.end());
                std::sort(ids.begin(), ids.end());
                ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
            }
            // Both looks are whole up to the nearer of the points where they stopped.
            std::optional<std::int64_t> upTo = textsUpTo;
            if (categoriesUpTo)
                upTo = upTo ? std::min(*upTo, *categoriesUpTo) : *categoriesUpTo;
            if (upTo)
                ids.erase(std::upper_bound(ids.begin(), ids.end(), *upTo), ids.end());
            if (int(ids.size()) >= limit) {
                ids.resize(size_t(limit));
                page.next = ids.back();
            } else {
                page.next = upTo;
            }
            auto add = products.collector(page.rows);
            const std::function<void(const RawRow &)> addRow = std::ref(add); // one column plan for every id
            s.readTogether([&] {
                for (const auto id : ids)
                    s.selectRaw(QStringLiteral("SELECT * FROM \"products\" WHERE \"id\" = ?"), {sql::value(id)}, addRow);
            });
        }
        QSet<std::int64_t> wanted;
        for (const Product &p : page.rows)
            if (p.categoryId)
                wanted.insert(*p.categoryId);
        for (Category &c : allCategories)
            if (wanted.contains(c.id))
                page.categories.push_back(std::move(c));
        return page;
    };
    auto task = readPage<SelectionPage>(read);
    co_return co_await std::move(task);
}

namespace {

// Binds a page's start: the rows after `after` in (name, id) order.
SqlParams afterKey(const std::optional<CatalogueKey> &after)
{
    if (!after)
        return {};
    SqlParams p;
    p.push_back(sql::value(after->name));
    p.push_back(sql::value(after->id));
    return p;
}

} // namespace

QCoro::Task<CataloguePage> ProductsDao::cataloguePage(QString query, std::optional<CatalogueKey> after, int limit,
                                                      int scanLimit, int fewHits, int manyHits, ReadSeries::Ticket ticket)
{
    std::string needle;
    appendFoldedText(needle, query.toStdString());
    const bool impossible = query.contains(QChar(u'\0')); // no stored text holds a NUL
    const ProductsTable products = _db->products();
    limit = std::max(1, limit);
    scanLimit = std::max(limit, scanLimit);
    const auto read = [products, needle, impossible, after, limit, scanLimit, fewHits, manyHits, ticket,
                       text = _textIndex, grams = _gramIndex](SqliteSession &s, const Reading &how) {
        CataloguePage page;
        if (impossible || ticket.superseded())
            return page;
        // Row values compare the name first, then the id: the name index (name, then rowid)
        // is read in that order from the key on, so no page counts the rows before it.
        if (needle.empty()) {
            SqlParams params = afterKey(after);
            params.push_back(sql::value(std::int64_t(limit)));
            s.selectRaw(QStringLiteral("SELECT * FROM \"products\" WHERE \"is_active\" = 1")
                            + (after ? QStringLiteral(" AND (\"name\", \"id\") > (?, ?)") : QString())
                            + QStringLiteral(" ORDER BY \"name\", \"id\" LIMIT ?"),
                        params, products.collector(page.rows));
            if (int(page.rows.size()) == limit)
                page.next = CatalogueKey{page.rows.back().name, page.rows.back().id};
            return page;
        }
        // Only the four texts are read while looking; whole rows for the hits alone. The
        // search table's own rows hold the texts folded already, which saves folding each
        // one here; without that table they are folded as they come.
        const bool folded = how.use == TextUse::asStored || (how.use == TextUse::inStep && text->available(s));
        const bool inStep = folded && how.use == TextUse::inStep;
        if (inStep)
            text->bringInStep(s);
        const auto readRows = [&](const std::vector<std::int64_t> &ids) {
            auto add = products.collector(page.rows);
            const std::function<void(const RawRow &)> addRow = std::ref(add); // one column plan for every id
            s.readTogether([&] {
                for (const auto id : ids)
                    s.selectRaw(QStringLiteral("SELECT * FROM \"products\" WHERE \"id\" = ?"), {sql::value(id)}, addRow);
            });
        };
        // Walks the name order from the page's start in chunks of `chunkFor(hits still wanted)`
        // rows of `select` (id and name first; `where` narrows it), at most `cap` rows, until
        // a page of rows that `hit` takes is found; reads those rows and says where the next
        // page starts.
        const auto walkNames = [&](const QString &select, const QString &where, int cap, const auto &chunkFor, const auto &hit) {
            std::vector<std::int64_t> hits;
            std::optional<CatalogueKey> at = after;
            std::string atName; // the last row's name as read, made a QString once per chunk
            int seen = 0;
            bool end = false;
            while (int(hits.size()) < limit && seen < cap && !ticket.superseded()) {
                const int chunk = std::min(cap - seen, chunkFor(limit - int(hits.size())));
                SqlParams params = afterKey(at);
                params.push_back(sql::value(std::int64_t(chunk)));
                QStringList conditions;
                if (!where.isEmpty())
                    conditions << where;
                if (at)
                    conditions << QStringLiteral("(p.\"name\", p.\"id\") > (?, ?)");
                QString sql = select;
                if (!conditions.isEmpty())
                    sql += QStringLiteral(" WHERE ") + conditions.join(QStringLiteral(" AND "));
                sql += QStringLiteral(" ORDER BY p.\"name\", p.\"id\" LIMIT ?");
                int got = 0;
                std::int64_t atId = 0;
                s.selectRaw(sql, params, [&](const RawRow &row) {
                    if (int(hits.size()) == limit)
                        return; // full: the next page looks on after the last hit
                    ++got;
                    atId = row.integer(0);
                    atName.assign(row.text(1));
                    if (hit(row))
                        hits.push_back(atId);
                });
                seen += got;
                if (got > 0)
                    at = CatalogueKey{QString::fromUtf8(atName.data(), qsizetype(atName.size())), atId};
                if (got < chunk && int(hits.size()) < limit) {
                    end = true;
                    break;
                }
            }
            if (!end)
                page.next = at;
            readRows(hits);
        };
        // A text of three letters or more that not too many products hold: the search table
        // finds them all at once. The letters index knows every product's place in name
        // order (from the first pass of its build on, seconds before its letters), so the
        // page's rows are the first of them after the key; a walk along the names from the
        // start would look at most of the catalogue when they lie late in it (a maker's name).
        // Before those places are read (and unless a sync left the last ones in use) the few
        // are put in name order by their names, and more than a few looked for along the name
        // index. A text more products hold than that
        // fills a page within a few rows of the walks below.
        if (const QByteArray word = QByteArray::fromStdString(needle); fewHits > 0 && folded && ProductTextIndex::searchable(word)) {
            // One read of the search table serves any number up to the many: a code's first
            // digits share their trigrams with most of the catalogue, and each read walks
            // those trigrams' rows.
            // Beside the worker, the places of the letters told for the commit read, when they are
            // the products' own.
            const auto places = inStep ? grams->places(s, text->productsVersion())
                                : how.committed && how.committed->inUse.letters && !how.committed->inUse.changes
                                ? how.committed->inUse.letters->places()
                                : nullptr;
            const int most = std::max(fewHits, manyHits) + 1;
            const std::vector<std::int64_t> found =
                inStep ? text->find(s, word, most) : ProductTextIndex::findAsStored(s, word, most); // ascending
            const bool few = int(found.size()) <= fewHits;
            const bool notTooMany = few || int(found.size()) <= manyHits;
            const auto ordered = places && notTooMany ? places->inNameOrder(found, after ? std::optional(after->id) : std::nullopt)
                                                      : std::nullopt;
            // The active rows among the hits `inOrder` hands to its taker in name order, until a
            // page is full; false when it could not put them in order.
            const auto pageInOrder = [&](const auto &inOrder) {
                auto add = products.collector(page.rows);
                const std::function<void(const RawRow &)> addRow = std::ref(add); // one column plan for every id
                bool placed = false;
                bool more = false;
                s.readTogether([&] {
                    placed = inOrder([&](std::int64_t id) {
                        if (int(page.rows.size()) == limit) {
                            more = true;
                            return false;
                        }
                        s.selectRaw(QStringLiteral("SELECT * FROM \"products\" WHERE \"id\" = ? AND \"is_active\" = 1"),
                                    {sql::value(id)}, addRow);
                        return true;
                    });
                });
                if (more)
                    page.next = CatalogueKey{page.rows.back().name, page.rows.back().id};
                return placed;
            };
            if (ordered) {
                pageInOrder([&](const auto &take) {
                    for (const auto id : *ordered)
                        if (!take(id))
                            break;
                    return true;
                });
                return page;
            }
            // While the next letters are built after a sync, the last ones' places order the hits
            // it left alone, and the ones it changed go among them by their names as they are now.
            if (const auto inUse = !places && notTooMany ? lettersFor(s, how, *text, *grams) : ProductGramIndex::InUse{};
                inUse.changes) {
                std::optional<std::pair<std::string, std::int64_t>> from;
                if (after)
                    from = std::pair{after->name.toStdString(), after->id};
                if (pageInOrder([&](const auto &take) { return inUse.letters->places()->eachInNameOrder(s, found, *inUse.changes, from, take); }))
                    return page;
            }
            if (few) {
                struct Hit
                {
                    std::string name;
                    std::int64_t id;
                    bool operator<(const Hit &o) const { return name != o.name ? name < o.name : id < o.id; }
                };
                std::vector<Hit> hits;
                PreparedStatement active(s, QStringLiteral("SELECT \"name\" FROM \"products\" WHERE \"id\" = ? AND \"is_active\" = 1"));
                s.readTogether([&] {
                    for (const auto id : found) {
                        active.bind(1, id);
                        active.each([&](const RawRow &row) { hits.push_back(Hit{std::string(row.text(0)), id}); });
                    }
                });
                // The stored texts compare as their bytes, as the name index orders them.
                std::sort(hits.begin(), hits.end());
                auto from = hits.begin();
                if (after)
                    from = std::upper_bound(hits.begin(), hits.end(), Hit{after->name.toStdString(), after->id});
                std::vector<std::int64_t> ids;
                auto at = from;
                for (; at != hits.end() && int(ids.size()) < limit; ++at)
                    ids.push_back(at->id);
                if (at != hits.end())
                    page.next = CatalogueKey{QString::fromStdString(std::prev(at)->name), std::prev(at)->id};
                readRows(ids);
                return page;
            }
            // More hold it: the name index (which holds the names and ids alone) is walked
            // for their ids, a short step per product however far apart they lie.
            if (notTooMany) {
                PreparedStatement active(s, QStringLiteral("SELECT 1 FROM \"products\" WHERE \"id\" = ? AND \"is_active\" = 1"));
                walkNames(QStringLiteral("SELECT p.\"id\", p.\"name\" FROM \"products\" p"), QString(), kManyHitsScan,
                          [](int) { return 4096; }, [&](const RawRow &row) {
                              const std::int64_t id = row.integer(0);
                              if (!std::binary_search(found.begin(), found.end(), id))
                                  return false;
                              bool on = false;
                              active.bind(1, id);
                              active.each([&](const RawRow &) { on = true; });
                              return on;
                          });
                return page;
            }
        }
        // Only the stretches of the name order that hold the needle's letters are looked
        // through: a text no product holds ends at once, wherever the few that hold it lie.
        if (folded) {
            std::optional<std::pair<std::string, std::int64_t>> from;
            if (after)
                from = std::pair{after->name.toStdString(), after->id};
            const auto walk = shortTextWalk(
                lettersFor(s, how, *text, *grams),
                [&](const ProductGramIndex::Letters &letters, const ProductGramIndex::Changes *changes) {
                    return letters.byName(s, needle, from, limit, scanLimit, changes);
                },
                [&](const ProductGramIndex::Filled &filled) {
                    // Its walk along the names reads the texts of the blocks that may hold the
                    // needle alone, and a name from the name index costs a small part of that.
                    return filled.byName(s, needle, from, limit, int(std::min<std::int64_t>(std::int64_t(scanLimit) * kFilledNamesPerRow,
                                                                                           std::numeric_limits<int>::max())));
                });
            if (walk) {
                if (walk->stoppedAt)
                    page.next = CatalogueKey{QString::fromStdString(walk->stoppedAt->first), walk->stoppedAt->second};
                readRows(walk->hits);
                return page;
            }
        }
        const QString columns = folded ? QStringLiteral("p.\"id\", p.\"name\", c.\"c0\", c.\"c1\", c.\"c2\", c.\"c3\""
                                                        " FROM \"products\" p JOIN \"product_search_content\" c ON c.\"id\" = p.\"id\"")
                                       : QStringLiteral("p.\"id\", p.\"name\", p.\"name\", p.\"sku\", p.\"barcode\", p.\"description\""
                                                        " FROM \"products\" p");
        std::string buffer;
        const auto holdsNeedle = [&](std::string_view t) {
            if (folded)
                return t.find(needle) != std::string_view::npos;
            buffer.clear();
            appendFoldedText(buffer, t);
            return buffer.find(needle) != std::string::npos;
        };
        // In chunks a few times what is still wanted: a broad search stops after a few rows
        // instead of stepping through the whole scan limit.
        walkNames(QStringLiteral("SELECT ") + columns, QStringLiteral("p.\"is_active\" = 1"), scanLimit,
                  [](int wanted) { return std::max(200, 4 * wanted); }, [&](const RawRow &row) {
                      return holdsNeedle(row.text(2)) || holdsNeedle(row.text(3)) || holdsNeedle(row.text(4))
                             || holdsNeedle(row.text(5));
                  });
        return page;
    };
    auto task = readPage<CataloguePage>(read);
    co_return co_await std::move(task);
}

namespace {

// Active products whose barcode is the code exactly, by name (equal names by id). While a
// first sync has left out the barcode index, the search table, written along with every
// product, finds the few rows that hold the code (by a run of its digits, as a search does),
// and those rows are then held to the code itself; a scan of the whole table would take
// hundreds of ms in a large catalogue.
std::vector<Product> productsWithBarcode(SqliteSession &s, const ProductsTable &table, const QString &code)
{
    std::vector<Product> rows;
    const QString rest = QStringLiteral(" \"barcode\" = ? AND \"is_active\" = 1 ORDER BY \"name\", \"id\"");
    std::string folded;
    appendFoldedText(folded, code.toStdString());
    QByteArray needle = QByteArray::fromStdString(folded);
    const bool indexed = sql::toInt(s.scalar(QStringLiteral("SELECT EXISTS (SELECT 1 FROM sqlite_master WHERE type = 'index'"
                                                            " AND name = 'idx_products_barcode')")),
                                    QStringLiteral("indexed"))
                         != 0;
    if (indexed || !ProductTextIndex::searchable(needle) || needle.contains('\0')) {
        s.selectRaw(QStringLiteral("SELECT * FROM \"products\" WHERE") + rest, {sql::value(code)}, table.collector(rows));
        return rows;
    }
    if (needle.size() > ProductTextIndex::codeTail
        && std::all_of(needle.end() - ProductTextIndex::codeTail, needle.end(), [](char c) { return c >= '0' && c <= '9'; }))
        needle = ProductTextIndex::codeWindow(needle);
    // One phrase, its quotes doubled: the code is only ever text to the search table.
    needle.replace('"', "\"\"");
    const QString phrase = QStringLiteral("{\"barcode\"} : \"") + QString::fromUtf8(needle) + QLatin1Char('"');
    s.selectRaw(QStringLiteral("SELECT * FROM \"products\" WHERE \"id\" IN (SELECT rowid FROM \"product_search\""
                               " WHERE \"product_search\" MATCH ?) AND")
                    + rest,
                {sql::value(phrase), sql::value(code)}, table.collector(rows));
    return rows;
}

} // namespace

QCoro::Task<std::vector<Product>> ProductsDao::productsByBarcode(QString code)
{
    const std::function<std::vector<Product>(SqliteSession &)> read = [table = _db->products(), code](SqliteSession &s) {
        return productsWithBarcode(s, table, code);
    };
    // A scan is answered on a connection of its own: it reads the last commit without
    // waiting for the worker, which may be writing a sync's batch or committing it. A pull
    // commits whenever it waits for more of its answer, so what it wrote is seen then.
    auto beside = readBeside(*_reader, read);
    if (auto rows = co_await std::move(beside))
        co_return std::move(*rows);
    auto task = _db->connection().run<std::vector<Product>>(read);
    co_return co_await std::move(task);
}

QCoro::Task<bool> ProductsDao::searchFindsAny(QString query)
{
    const QString pattern = QLatin1Char('%') + query.toLower() + QLatin1Char('%');
    const auto needle = ProductSearchIndex::plainNeedle(query);
    auto task = _db->connection().run<bool>(
        [pattern, needle, index = _searchIndex, text = _textIndex, textOn = _textIndexOn](SqliteSession &s) {
            // The same ways as searchProducts, stopping at the first active row.
            if (needle) {
                if (textOn && ProductTextIndex::searchable(*needle) && text->available(s)) {
                    bool any = false;
                    PreparedStatement active(s, QStringLiteral("SELECT 1 FROM \"products\" WHERE \"id\" = ? AND \"is_active\" = 1"));
                    for (const auto id : text->find(s, *needle)) {
                        active.bind(1, id);
                        active.each([&](const RawRow &) { any = true; });
                        if (any)
                            break;
                    }
                    return any;
                }
                index->refresh(s);
                return !index->find(*needle).empty();
            }
            return sql::toInt(s.scalar(QStringLiteral("SELECT EXISTS (SELECT 1 FROM \"products\" WHERE \"is_active\" = 1 AND"
                                                      " (\"name\" LIKE ?1 OR \"sku\" LIKE ?1 OR \"barcode\" LIKE ?1"
                                                      " OR \"description\" LIKE ?1))"),
                                       {sql::value(pattern)}),
                              QStringLiteral("found"))
                   != 0;
        });
    co_return co_await std::move(task);
}

ProductsDao::ProductsDao(AppDatabase *db)
    : _db(db)
    , _beside(std::make_shared<BesideConnection>(db->connection()))
    , _reader(std::make_shared<BesideConnection>(db->connection()))
    , _pageReader(std::make_shared<BesideConnection>(db->connection()))
    , _gramIndex(std::make_shared<ProductGramIndex>(_beside))
{
}

ProductsDao::~ProductsDao()
{
    // A build beside still running ends now; the connection it runs on goes after it.
    _gramIndex->stopBuilding();
}

namespace {

void prepareSearchOn(SqliteSession &s, ProductSearchIndex &index, ProductTextIndex &text, ProductGramIndex &grams)
{
    if (text.available(s)) {
        text.bringInStep(s);
        grams.ready(s, text.productsVersion());
    } else {
        index.refresh(s);
    }
}

} // namespace

QCoro::Task<void> ProductsDao::prepareSearch()
{
    auto task = _db->connection().run<void>([index = _searchIndex, text = _textIndex, grams = _gramIndex](SqliteSession &s) {
        prepareSearchOn(s, *index, *text, *grams);
    });
    co_await std::move(task);
}

std::function<void(SqliteSession &)> ProductsDao::searchOnOpening() const
{
    return [index = _searchIndex, text = _textIndex, grams = _gramIndex](SqliteSession &s) {
        // An empty store has nothing to index, and its tables are made at its first search.
        if (sql::toInt(s.scalar(QStringLiteral("SELECT EXISTS (SELECT 1 FROM \"products\")")), QStringLiteral("stocked")) != 0)
            prepareSearchOn(s, *index, *text, *grams);
    };
}

QCoro::Task<bool> ProductsDao::lettersIndexReady()
{
    auto task = _db->connection().run<bool>([text = _textIndex, grams = _gramIndex](SqliteSession &s) {
        if (!text->available(s))
            return false;
        text->bringInStep(s);
        return grams->ready(s, text->productsVersion()) != nullptr;
    });
    co_return co_await std::move(task);
}

QCoro::Task<std::vector<Product>> ProductsDao::getProductsByCategory(std::int64_t categoryId)
{
    // One job on the worker; only the lookups of linked products share a read transaction.
    const ProductsTable table = _db->products();
    auto task = _db->connection().run<std::vector<Product>>([table, categoryId](SqliteSession &s) {
        std::vector<Product> result;
        s.selectRaw(QStringLiteral("SELECT * FROM \"products\" WHERE \"category_id\" = ? AND \"is_active\" = ?"
                                   " ORDER BY \"name\" ASC"),
                    {sql::value(categoryId), sql::value(true)}, table.collector(result));
        QSet<std::int64_t> seen;
        for (const auto &p : result)
            seen.insert(p.id);
        const auto linked = s.select(QStringLiteral("SELECT DISTINCT p.id FROM products p INNER JOIN product_categories pc "
                                                    "ON p.id = pc.product_id WHERE pc.category_id = ? AND p.is_active = 1"),
                                     {sql::value(categoryId)});
        auto add = table.collector(result);
        const std::function<void(const RawRow &)> addRow = std::ref(add); // one plan for every id
        s.readTogether([&] {
            for (const auto &row : linked) {
                const std::int64_t id = sql::toInt(row.value(QStringLiteral("id")), QStringLiteral("id"));
                if (seen.contains(id))
                    continue;
                seen.insert(id);
                s.selectRaw(QStringLiteral("SELECT * FROM \"products\" WHERE \"id\" = ? AND \"is_active\" = ? LIMIT 1"),
                            {sql::value(id), sql::value(true)}, addRow);
            }
        });
        // By UTF-16 code units, as QString compares.
        std::stable_sort(result.begin(), result.end(), [](const Product &a, const Product &b) { return a.name < b.name; });
        return result;
    });
    co_return co_await std::move(task);
}

struct ProductPullWriter::Impl
{
    Impl(SqliteSession &s, const ProductsTable &products, bool indexed)
        : session(s), upserts(s, products, "last_synced_at", "name")
    {
        if (indexed)
            text.emplace(s);
    }
    SqliteSession &session;
    DirectUpserts<ProductsCompanion, Product> upserts;
    std::optional<ProductTextIndex::Writer> text;
    std::vector<std::pair<std::int64_t, std::vector<std::int64_t>>> links; // gathered, in the order given
    bool textsChanged = false;
    std::int64_t rewritten = 0;
    std::vector<std::int64_t> renamed; // in their case alone too
    std::optional<QString> linkFailure;
};

ProductPullWriter::ProductPullWriter(SqliteSession &session, const ProductsTable &products, bool indexed)
    : _d(std::make_unique<Impl>(session, products, indexed))
{
}

ProductPullWriter::~ProductPullWriter() = default;

void ProductPullWriter::upsert(const ProductsCompanion &product)
{
    const Upserted written = _d->upserts.write(product);
    if (written != Upserted::unchanged)
        ++_d->rewritten;
    // A name changed in its case alone leaves the search row as it was, yet moves the product
    // in name order. Without the search table, every row written counts.
    if (written == Upserted::watchedChanged || (written == Upserted::written && !_d->text))
        _d->textsChanged = true;
    if (!_d->text)
        return;
    const std::int64_t id = product.id.present() ? product.id.value() : _d->session.lastInsertRowId();
    if (written == Upserted::watchedChanged)
        _d->renamed.push_back(id);
    // A pull sets all four texts: the row comes from the record, without reading it back.
    if (product.name.present() && product.sku.present() && product.barcode.present() && product.description.present())
        _d->text->write(id, product.name.value(), product.sku.value(), product.barcode.value(), product.description.value());
    else
        _d->text->writeFromProducts(id);
}

void ProductPullWriter::setLinks(std::int64_t productId, const std::vector<std::int64_t> &categoryIds)
{
    _d->links.emplace_back(productId, categoryIds);
}

void ProductPullWriter::finish()
{
    if (_d->text && _d->text->flush() > 0)
        _d->textsChanged = true;
    auto &links = _d->links;
    if (links.empty())
        return;
    // In id order, the last list of a product named twice counting: each table is then
    // written where it ends, and the links there are read in one pass.
    std::stable_sort(links.begin(), links.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    std::vector<std::pair<std::int64_t, std::vector<std::int64_t>>> lists;
    lists.reserve(links.size());
    for (auto &l : links) {
        if (!lists.empty() && lists.back().first == l.first)
            lists.back() = std::move(l);
        else
            lists.push_back(std::move(l));
    }
    links.clear();
    std::vector<std::int64_t> ids;
    ids.reserve(lists.size());
    for (const auto &l : lists)
        ids.push_back(l.first);
    std::vector<std::vector<std::int64_t>> current(lists.size());
    {
        PreparedStatement span(_d->session, QStringLiteral("SELECT \"product_id\", \"category_id\" FROM \"product_categories\""
                                                           " WHERE \"product_id\" BETWEEN ? AND ? ORDER BY \"product_id\", rowid"));
        PreparedStatement one(_d->session, QStringLiteral("SELECT \"product_id\", \"category_id\" FROM \"product_categories\""
                                                          " WHERE \"product_id\" = ? ORDER BY rowid"));
        size_t at = 0;
        rowsOfKeys(ids, span, one, [&](std::int64_t id, const RawRow &row) {
            while (ids[at] < id)
                ++at;
            current[at].push_back(row.integer(1));
        });
    }
    PreparedStatement remove(_d->session, QStringLiteral("DELETE FROM \"product_categories\" WHERE \"product_id\" = ?"));
    PreparedStatement add(_d->session, QStringLiteral("INSERT INTO \"product_categories\" (\"product_id\", \"category_id\") VALUES (?, ?)"));
    std::vector<std::int64_t> sorted;
    for (size_t i = 0; i < lists.size(); ++i) {
        const auto &[productId, categoryIds] = lists[i];
        // The same links in the same order stay: a re-sync of an unchanged catalogue then
        // writes none (their rows and the indexes over them).
        if (current[i] == categoryIds)
            continue;
        // A list naming a category twice is one the link table's key refuses: that product
        // keeps its old links, and no other product pays for it.
        sorted = categoryIds;
        std::sort(sorted.begin(), sorted.end());
        if (const auto twice = std::adjacent_find(sorted.begin(), sorted.end()); twice != sorted.end()) {
            if (!_d->linkFailure)
                _d->linkFailure = QStringLiteral("The links of product %1 were not written: category %2 is named twice")
                                      .arg(productId)
                                      .arg(*twice);
            continue;
        }
        if (!current[i].empty()) {
            remove.bind(1, productId);
            remove.run();
        }
        for (const auto categoryId : categoryIds) {
            add.bind(1, productId);
            add.bind(2, categoryId);
            add.run();
        }
    }
}

bool ProductPullWriter::textsChanged() const { return _d->textsChanged; }

std::int64_t ProductPullWriter::rewritten() const { return _d->rewritten; }

std::vector<std::int64_t> ProductPullWriter::changedTexts() const
{
    std::vector<std::int64_t> ids = _d->renamed;
    if (_d->text)
        ids.insert(ids.end(), _d->text->changed().begin(), _d->text->changed().end());
    return ids;
}

std::optional<QString> ProductPullWriter::linkFailure() const
{
    return _d->linkFailure;
}

void ProductPullWriter::onTextsWritten(std::function<void(std::vector<FoldedTexts> &&)> each)
{
    if (_d->text)
        _d->text->onTexts(std::move(each));
}

namespace {

// One unit of product writes on the worker, the search table written along when this
// SQLite has one. When the table was in step before, only these writes changed products,
// and it is still in step after them.
std::int64_t writeProducts(SqliteSession &s, const ProductsTable &table, ProductTextIndex &index,
                           const std::function<std::int64_t(ProductPullWriter &)> &produce)
{
    const bool indexed = index.available(s);
    const bool wasInStep = indexed && index.inStepWhenEmpty(s);
    std::int64_t count = 0;
    try {
        s.transaction([&] {
            ProductPullWriter writer(s, table, indexed);
            count = produce(writer);
            writer.finish();
            if (writer.textsChanged())
                index.productsWritten(s);
        });
    } catch (...) {
        index.productsWritten(); // a failed write may have changed some
        throw;
    }
    if (wasInStep)
        index.markInStep(s);
    return count;
}

} // namespace

QCoro::Task<void> ProductsDao::insertOrReplaceProducts(std::vector<ProductsCompanion> products)
{
    const ProductsTable table = _db->products();
    auto task = _db->connection().run<void>([table, products = std::move(products), index = _textIndex](SqliteSession &s) {
        writeProducts(s, table, *index, [&](ProductPullWriter &writer) {
            for (const auto &p : products)
                writer.upsert(p);
            return std::int64_t(products.size());
        });
    });
    co_await std::move(task);
}

std::unique_ptr<ProductPullWrites> ProductsDao::pullWrites()
{
    return std::make_unique<ProductPullWrites>(_db, _textIndex, _gramIndex, _beside, m_pulls);
}

namespace {

TestingGate<const QString &> &indexBuildGate()
{
    static TestingGate<const QString &> gate;
    return gate;
}

TestingGate<> &writeGate()
{
    static TestingGate<> gate;
    return gate;
}

std::atomic<std::int64_t> &copyProductsForTesting()
{
    static std::atomic<std::int64_t> products{0};
    return products;
}

} // namespace

void ProductPullWrites::setIndexBuildGateForTesting(std::function<void(const QString &)> gate)
{
    indexBuildGate().set(std::move(gate));
}

void ProductPullWrites::setWriteGateForTesting(std::function<void()> gate) { writeGate().set(std::move(gate)); }

void ProductPullWrites::setCopyProductsForTesting(std::int64_t products) { copyProductsForTesting() = products; }

struct ProductPullWrites::Worker
{
    ProductsTable table;
    std::shared_ptr<ProductTextIndex> index;
    std::shared_ptr<ProductGramIndex> grams;
    bool open = false;    // a transaction of this pull is open
    int opens = 0;        // the file's open count when it began
    bool indexed = false; // the search table is written along
    bool wasInStep = false;
    std::optional<int> cacheKiB; // fixed for this pull
    bool leaveOutIndexes = true;     // on a first sync
    bool begun = false;              // its first transaction began
    bool cacheKept = false;          // the cache left at a transaction's size after its commit
    bool publishes = false;          // the letters of each commit are told to the reads beside
    bool fills = false;              // a first sync: its products' letters kept as it writes
    std::atomic<bool> leftOut{false}; // this pull dropped them at least once (read on the UI side too)
    // The open transaction's products, and those of them whose rows were written; the part
    // the last one wrote (none known before the first: see begin()).
    std::int64_t upserted = 0;
    std::int64_t rewritten = 0;
    std::optional<double> rewrittenShare;

    // SQLite's own defaults, which the connection keeps outside a pull: a cache of 2 000 KiB,
    // the log copied into the file whenever it holds 1 000 pages.
    static constexpr int kDefaultCache = -2000;
    static constexpr int kDefaultCheckpointPages = 1000;

    static int shareOfFile(SqliteSession &s, double rewritten)
    {
        const qint64 pages = sql::toInt(s.scalar(QStringLiteral("PRAGMA page_count")), QStringLiteral("page_count"));
        const qint64 pageSize = sql::toInt(s.scalar(QStringLiteral("PRAGMA page_size")), QStringLiteral("page_size"));
        const qint64 share = cacheKiBOfFile(pages * pageSize);
        return int(std::max<qint64>(qint64(double(share) * rewritten), -kDefaultCache));
    }

    void begin(SqliteSession &s)
    {
        indexed = index->available(s);
        wasInStep = indexed && index->inStepWhenEmpty(s);
        const bool stocked =
            sql::toInt(s.scalar(QStringLiteral("SELECT EXISTS (SELECT 1 FROM \"products\")")), QStringLiteral("stocked")) != 0;
        if (!begun) {
            begun = true;
            // The reads beside need the search table as it stands to agree with the products.
            publishes = indexed && wasInStep;
            fills = publishes && !stocked && leaveOutIndexes;
            if (fills) {
                grams->startFilling();
                grams->filledTo(index->productsVersion());
            }
            if (publishes)
                grams->publish(s, index->productsVersion()); // the store as it is before this pull
        }
        // A pull into an empty store writes every row. Into a stocked one, its first
        // transaction (a few batches) keeps the default until it tells how many change.
        if (!rewrittenShare)
            rewrittenShare = stocked ? 0.0 : 1.0;
        upserted = 0;
        rewritten = 0;
        s.execute(QStringLiteral("PRAGMA cache_size = -%1").arg(cacheKiB ? *cacheKiB : shareOfFile(s, *rewrittenShare)));
        // The log is copied into the file beside, after each commit (see commit()).
        s.select(QStringLiteral("PRAGMA wal_autocheckpoint = 0"));
        s.execute(QStringLiteral("BEGIN"));
        open = true;
        opens = s.openCount();
        // A first sync: the scans find the codes through the search table meanwhile. Left
        // out in this transaction, so undoing it puts them back.
        if (leaveOutIndexes && indexed && !stocked) {
            for (const auto &name : AppDatabase::indexesBuiltAfterFirstFill())
                s.execute(QStringLiteral("DROP INDEX IF EXISTS ") + sql::quoted(name));
            leftOut = true;
        }
    }
    // Builds the named index if it was left out. The log it writes is copied into the file
    // beside (see commit()). The search table stays in step: only the schema changed.
    // The cache's size bounds the sort's memory too: at a million products a cache of
    // 16 MiB made each build a third slower than SQLite's default and took 30 MiB more;
    // half the default takes 2 MiB less than it, for a tenth more time.
    static constexpr int kBuildCacheKiB = 1024;
    bool restore(SqliteSession &s, const QString &name)
    {
        if (!leftOut)
            return false; // every other pull's end costs nothing
        indexBuildGate().pass(name);
        const bool wasInStepBefore = index->inStep(s);
        s.execute(QStringLiteral("PRAGMA cache_size = -%1").arg(kBuildCacheKiB));
        s.select(QStringLiteral("PRAGMA wal_autocheckpoint = 0"));
        bool built = false;
        std::exception_ptr failure;
        try {
            built = AppDatabase::restoreIndex(s, name);
        } catch (...) {
            failure = std::current_exception();
        }
        s.execute(QStringLiteral("PRAGMA cache_size = %1").arg(kDefaultCache));
        s.select(QStringLiteral("PRAGMA wal_autocheckpoint = %1").arg(kDefaultCheckpointPages));
        if (failure)
            std::rethrow_exception(failure);
        if (wasInStepBefore)
            index->markInStep(s);
        return built;
    }
    // The transaction ended: the search table, which went with the products, is in step as
    // it was. The cache shrinks back at the pull's end; between its transactions it keeps
    // the index pages the next one writes to again.
    void ended(SqliteSession &s, bool keepCache = false)
    {
        open = false;
        if (upserted > 0)
            rewrittenShare = double(rewritten) / double(upserted);
        cacheKept = keepCache;
        if (!keepCache)
            s.execute(QStringLiteral("PRAGMA cache_size = %1").arg(kDefaultCache));
        s.select(QStringLiteral("PRAGMA wal_autocheckpoint = %1").arg(kDefaultCheckpointPages));
        if (wasInStep)
            index->markInStep(s);
    }
    // Undoes what the open transaction wrote.
    void rollback(SqliteSession &s)
    {
        if (!open)
            return;
        if (s.openCount() != opens || !s.isOpen()) {
            open = false; // closed meanwhile, which undid it
            return;
        }
        index->productsWritten();
        if (s.inTransaction()) // a failed statement may have ended it already
            s.execute(QStringLiteral("ROLLBACK"));
        ended(s);
    }
    void checkSameFile(SqliteSession &s)
    {
        if (open && s.openCount() != opens) {
            open = false;
            throw DatabaseError(QStringLiteral("The catalogue database was opened anew during the pull"));
        }
    }
};

ProductPullWrites::ProductPullWrites(AppDatabase *db, std::shared_ptr<ProductTextIndex> textIndex,
                                     std::shared_ptr<ProductGramIndex> gramIndex, std::shared_ptr<BesideConnection> beside,
                                     std::shared_ptr<std::atomic<int>> pulls)
    : m_db(db), m_beside(std::move(beside)), m_pulls(std::move(pulls)), m_worker(std::make_shared<Worker>())
{
    m_worker->table = db->products();
    m_worker->index = std::move(textIndex);
    m_worker->grams = std::move(gramIndex);
    m_worker->grams->holdBuilds(true);
    m_closing = db->connection().onClosing([this] { m_db = nullptr; });
}

ProductPullWrites::~ProductPullWrites()
{
    m_worker->grams->holdBuilds(false);
    if (!m_db)
        return;
    // Queued after the pull's last job; nothing waits for them. A pull that failed or was
    // given up after its first commit left out its indexes still (when it left none out, or
    // built them already, each job returns at once).
    if (m_open) {
        auto undo = m_db->connection().run<void>([worker = m_worker](SqliteSession &s) { worker->rollback(s); });
        Q_UNUSED(undo);
    }
    m_db->connection().runDetached([worker = m_worker](SqliteSession &s) {
        if (worker->cacheKept && s.openCount() == worker->opens)
            s.execute(QStringLiteral("PRAGMA cache_size = %1").arg(Worker::kDefaultCache));
        worker->cacheKept = false;
    });
    for (const auto &name : AppDatabase::indexesBuiltAfterFirstFill())
        m_db->connection().runDetached([build = buildJob(name)](SqliteSession &s) {
            try {
                build(s);
            } catch (...) {
                logCaught(lcDatabase, "an index left out by a first sync was not built"); // the next opening builds it
            }
        });
}

std::function<bool(SqliteSession &)> ProductPullWrites::buildJob(const QString &name) const
{
    // A first sync counts until the job is gone, after it ran, also when the pull is gone
    // before it.
    return [worker = m_worker, name, counted = m_worker->leftOut ? m_readsBeside : nullptr](SqliteSession &s) {
        return worker->restore(s, name);
    };
}

int ProductPullWrites::cacheKiBOfFile(std::int64_t bytes)
{
    return int(std::clamp<std::int64_t>(bytes / 1024 / kCacheShareOfFile, kMinCacheKiB, kMaxCacheKiB));
}

void ProductPullWrites::setCacheKiB(int kib) { m_worker->cacheKiB = kib; }

void ProductPullWrites::keepIndexesWhileWriting() { m_worker->leaveOutIndexes = false; }

QCoro::Task<bool> ProductPullWrites::buildLeftOutIndexes()
{
    // One job each: the till's reads wait for one index at most.
    bool built = false;
    for (const auto &name : AppDatabase::indexesBuiltAfterFirstFill()) {
        if (!m_db)
            throw DatabaseError(QStringLiteral("The catalogue database closed during the pull"));
        auto task = m_db->connection().run<bool>(buildJob(name));
        if (co_await std::move(task))
            built = true;
    }
    // All in place: the jobs queued at the pull's end neither look again nor hold the reads
    // beside (the searches go back to the worker, its search table and letters).
    m_worker->leftOut = false;
    co_return built;
}

QCoro::Task<std::int64_t> ProductPullWrites::write(std::function<std::int64_t(ProductPullWriter &)> produce)
{
    if (!m_db)
        throw DatabaseError(QStringLiteral("The catalogue database closed during the pull"));
    auto task = m_db->connection().run<std::int64_t>([worker = m_worker, produce = std::move(produce)](SqliteSession &s) {
        writeGate().pass();
        worker->checkSameFile(s);
        if (!worker->open)
            worker->begin(s);
        std::int64_t count = 0;
        try {
            ProductPullWriter writer(s, worker->table, worker->indexed);
            if (worker->fills)
                writer.onTextsWritten([grams = worker->grams.get()](std::vector<FoldedTexts> &&texts) {
                    grams->fill(std::move(texts));
                });
            count = produce(writer);
            writer.finish();
            worker->upserted += count;
            worker->rewritten += writer.rewritten();
            if (writer.textsChanged()) {
                const std::uint64_t before = worker->index->productsVersion();
                worker->index->productsWritten(s);
                // The letters in use stay, with these products looked at beside them.
                if (worker->indexed)
                    worker->grams->written(s, before, worker->index->productsVersion(), writer.changedTexts());
            }
            if (worker->fills)
                worker->grams->filledTo(worker->index->productsVersion());
        } catch (...) {
            try {
                worker->rollback(s);
            } catch (...) {
                // The write's own failure is the one told; closing the file undoes the rest.
            }
            throw;
        }
        if (worker->wasInStep)
            worker->index->markInStep(s); // only these writes changed products, their rows with them
        return count;
    });
    m_open = true; // until known otherwise
    std::int64_t count = 0;
    try {
        count = co_await std::move(task);
    } catch (...) {
        m_open = false; // undone on the worker
        m_uncommitted = 0;
        throw;
    }
    m_uncommitted += count;
    // A search asked while the worker still ran this first batch waited for it; the next ones
    // read beside, as the scans do.
    if (!m_readsBeside && !m_readsBesideEnded) {
        ++*m_pulls;
        m_readsBeside = std::shared_ptr<void>(nullptr, [pulls = m_pulls, grams = m_worker->grams](void *) {
            if (--*pulls == 0)
                grams->unpublish();
        });
    }
    co_return count;
}

QCoro::Task<void> ProductPullWrites::commit(bool last)
{
    std::int64_t committed = 0; // by this call
    if (m_open) {
        if (!m_db)
            throw DatabaseError(QStringLiteral("The catalogue database closed during the pull"));
        m_open = false;
        committed = m_uncommitted;
        m_uncommitted = 0;
        auto task = m_db->connection().run<void>([worker = m_worker, last](SqliteSession &s) {
            if (!worker->open)
                return;
            worker->checkSameFile(s);
            try {
                // Told before it lands: a read beside that begins right after it finds them.
                if (worker->publishes)
                    worker->grams->publish(s, worker->index->productsVersion());
                s.execute(QStringLiteral("COMMIT"));
            } catch (...) {
                try {
                    worker->rollback(s);
                } catch (...) {
                    // The commit's own failure is the one told.
                }
                throw;
            }
            worker->ended(s, !last);
        });
        co_await std::move(task);
        m_committed += committed;
        m_sinceCopied += committed;
        ++m_commitsSinceCopied;
    }
    if (!m_db)
        co_return; // closed with nothing open: the next opening builds what was left out
    bool built = false;
    if (last) {
        // Copied beside while the worker builds what the pull left out.
        if (m_sinceCopied > 0) {
            auto starting = startCopy();
            co_await std::move(starting);
        }
        auto building = buildLeftOutIndexes();
        built = co_await std::move(building);
        // Everything committed and in place: the reads go back to the worker.
        m_readsBeside.reset();
        m_readsBesideEnded = true;
    }
    const std::int64_t copyEvery = copyProductsForTesting() > 0 ? copyProductsForTesting().load() : kCopyProducts;
    const bool copyDue = m_sinceCopied >= copyEvery && m_commitsSinceCopied >= kCommitsPerCopy - 1;
    bool dueNow = false;
    if (!built && !last && copyDue && !m_shortTransaction) {
        // The log starts anew after a short transaction, not after this long one: this one's
        // pages are copied beside while the short one is written, and the pull then waits for
        // the short one's alone.
        m_shortTransaction = std::max<std::int64_t>(1, committed / kShortShare);
        dueNow = true;
    }
    if (!built && (m_sinceCopied == 0 || (!last && (!m_shortTransaction || dueNow)))) {
        // Copied beside while the worker writes on, so the copy the pull waits for holds
        // only what was committed after this one.
        if (m_sinceCopied > 0) {
            auto starting = startCopy();
            co_await std::move(starting);
        }
        co_return;
    }
    m_shortTransaction.reset();
    m_sinceCopied = 0;
    m_commitsSinceCopied = 0;
    auto earlier = copied();
    co_await std::move(earlier);
    // Readers of the worker never wait for the copy; the pull does, so the next commit
    // finds the log copied and starts it anew instead of making it longer. The copy beside
    // took the rest already: this one holds what was committed since it began.
    if (auto copy = copyBeside()) {
        auto copying = std::move(*copy);
        co_await std::move(copying);
    }
}

QCoro::Task<void> ProductPullWrites::startCopy()
{
    if (m_copying && m_copying->isReady()) {
        auto earlier = copied();
        co_await std::move(earlier);
    }
    if (!m_copying)
        m_copying = copyBeside();
}

QCoro::Task<void> ProductPullWrites::copied()
{
    if (!m_copying)
        co_return;
    auto copying = std::move(*m_copying);
    m_copying.reset();
    co_await std::move(copying); // its failure is the pull's
}

std::optional<QCoro::Task<void>> ProductPullWrites::copyBeside()
{
    const auto side = m_beside->get();
    if (!side)
        return std::nullopt;
    return side->run<void>([](SqliteSession &s) { s.select(QStringLiteral("PRAGMA wal_checkpoint(PASSIVE)")); });
}

// ---- product_categories -----------------------------------------------------------------

std::vector<SqlStatement> ProductCategoriesDao::linkStatements(std::int64_t productId,
                                                                const std::vector<std::int64_t> &categoryIds) const
{
    // Shared texts, so the worker reuses its prepared statements across products.
    static const QString remove = QStringLiteral("DELETE FROM \"product_categories\" WHERE \"product_id\" = ?");
    std::vector<SqlStatement> statements;
    statements.reserve(categoryIds.size() + 1);
    statements.push_back(SqlStatement{remove, bind(productId)});
    QString insertText;
    for (const auto categoryId : categoryIds) {
        const auto link = ProductCategoriesCompanion::insert(productId, categoryId);
        _db->productCategories().validateIntegrity(link, true);
        SqlStatement st = sql::insert(_db->productCategories(), link.toColumns());
        if (insertText.isEmpty())
            insertText = st.sql;
        st.sql = insertText;
        statements.push_back(std::move(st));
    }
    return statements;
}

QCoro::Task<void> ProductCategoriesDao::setProductCategories(std::int64_t productId, std::vector<std::int64_t> categoryIds)
{
    auto task = besideProducts(_db, linkStatements(productId, categoryIds));
    co_await std::move(task);
}

// ---- sync_status ------------------------------------------------------------------------

QCoro::Task<void> SyncDao::recordSuccessfulSync(QString entityTable, std::int64_t recordsCount)
{
    auto row = SyncStatusCompanion::insert(std::move(entityTable), QStringLiteral("pull"));
    row.isSuccess = true;
    row.lastSyncAt = std::optional<QDateTime>(now());
    row.recordsCount = recordsCount;
    _db->syncStatus().validateIntegrity(row, true);
    const auto st = sql::insert(_db->syncStatus(), row.toColumns());
    auto task = besideProducts(_db, one(st));
    co_await std::move(task);
}

QCoro::Task<void> SyncDao::recordFailedSync(QString entityTable, QString errorMessage)
{
    auto row = SyncStatusCompanion::insert(std::move(entityTable), QStringLiteral("pull"));
    row.isSuccess = false;
    row.errorMessage = std::optional<QString>(std::move(errorMessage));
    _db->syncStatus().validateIntegrity(row, true);
    const auto st = sql::insert(_db->syncStatus(), row.toColumns());
    auto task = besideProducts(_db, one(st));
    co_await std::move(task);
}

// ---- pending_orders ---------------------------------------------------------------------

QCoro::Task<std::vector<PendingOrder>> OrdersDao::getPendingOrders()
{
    auto task = _db->connection().selectRows(_db->pendingOrders(), 
        QStringLiteral("SELECT * FROM \"pending_orders\" WHERE \"status\" = ? ORDER BY \"created_at\" ASC"),
        bind(QString::fromLatin1("pending")));
    co_return co_await std::move(task);
}

QCoro::Task<void> OrdersDao::update(std::int64_t id, PendingOrdersCompanion changes)
{
    const SqlColumns columns = changes.toColumns();
    SqlStatement st;
    QStringList sets;
    for (const auto &[name, value] : columns) {
        sets << sql::quoted(name) + QStringLiteral(" = ?");
        st.params.push_back(value);
    }
    st.sql = QStringLiteral("UPDATE \"pending_orders\" SET ") + sets.join(QStringLiteral(", ")) + QStringLiteral(" WHERE \"id\" = ?");
    st.params.push_back(sql::value(id));
    auto task = besideProducts(_db, one(st));
    co_await std::move(task);
}

QCoro::Task<void> OrdersDao::markOrderSyncing(std::int64_t id)
{
    PendingOrdersCompanion c;
    c.status = QStringLiteral("syncing");
    auto task = update(id, std::move(c));
    co_await std::move(task);
}

QCoro::Task<void> OrdersDao::markOrderSynced(std::int64_t id, QString serverOrderId)
{
    PendingOrdersCompanion c;
    c.orderId = std::optional<QString>(std::move(serverOrderId));
    c.status = QStringLiteral("synced");
    c.syncedAt = std::optional<QDateTime>(now());
    auto task = update(id, std::move(c));
    co_await std::move(task);
}

QCoro::Task<void> OrdersDao::markOrderFailed(std::int64_t id, QString errorMessage)
{
    PendingOrdersCompanion c;
    c.status = QStringLiteral("failed");
    c.retryCount = std::int64_t(1); // set, not added to
    c.errorMessage = std::optional<QString>(std::move(errorMessage));
    auto task = update(id, std::move(c));
    co_await std::move(task);
}

QCoro::Task<void> OrdersDao::cleanUpOldOrders()
{
    const QDateTime cutoff = now().addSecs(-7 * 24 * 3600);
    const SqlStatement st = statement(QStringLiteral("DELETE FROM \"pending_orders\" WHERE \"status\" = ? AND \"synced_at\" < ?"),
                                      bind(QString::fromLatin1("synced"), cutoff));
    auto task = besideProducts(_db, one(st));
    co_await std::move(task);
}

} // namespace mirevo
