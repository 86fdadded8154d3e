#pragma once
// The catalogue's queries. Each object is bound to the one AppDatabase and keeps no other
// state, except the products' search copy, which lives on the database worker. Nothing is
// caught here: a database failure reaches the caller as DatabaseError.
#include "core/database/app_database.h"
#include "core/database/catalogue_key.h"
#include "core/database/product_search_index.h"
#include "core/database/read_series.h"

#include <QCoroTask>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace mirevo {

class CategoriesDao
{
public:
    explicit CategoriesDao(AppDatabase *db) : _db(db) {}
    // Active categories by name.
    QCoro::Task<std::vector<Category>> getAllCategories();
    // One transaction: each record inserted, or on a known id its set columns updated.
    QCoro::Task<void> insertOrReplaceCategories(std::vector<CategoriesCompanion> categories);

private:
    AppDatabase *_db;
};

// Worker side of a catalogue pull: products upserted and their links replaced, each
// statement prepared once for the whole pull and every value bound straight from the
// record. Lives inside one job.
class ProductPullWriter
{
public:
    // With `indexed`, the products' rows in the search table are written along.
    ProductPullWriter(SqliteSession &session, const ProductsTable &products, bool indexed);
    ~ProductPullWriter();
    // Inserted with the columns the record sets, or on a known id those columns updated.
    void upsert(const ProductsCompanion &product);
    // Replaces the product's links (at finish). Links the table would refuse (an id named
    // twice breaks its key) leave that product's links as they were, and the first such
    // failure is kept.
    void setLinks(std::int64_t productId, const std::vector<std::int64_t> &categoryIds);
    // Writes the search rows and the links gathered so far, each table in id order and in
    // one pass: a row per product and a statement per link cost several times more. The
    // unit's end does it too.
    void finish();
    // Whether what the products' search reads of them changed: a product's name (its case
    // alone too) or its search row (new, changed or gone). Prices, categories, images and
    // the active flag are not among it: searches ask for those when they read the rows.
    // Without the search table, any product row written (not only its sync time).
    bool textsChanged() const;
    // With the search table, the products whose name or search row changed; unsorted.
    std::vector<std::int64_t> changedTexts() const;
    // Products whose row was written (new ones, or other values than they had), not only
    // their sync time: each such row rewrites its entries in the indexes over the table.
    std::int64_t rewritten() const;
    std::optional<QString> linkFailure() const;
    // With the search table, the texts of the products whose search rows are written (or found
    // as they were) go to `each` once written, folded as the table holds them.
    void onTextsWritten(std::function<void(std::vector<FoldedTexts> &&)> each);

private:
    struct Impl;
    std::unique_ptr<Impl> _d;
};

// A catalogue pull's products and links, written a handful at a time. Each handful is one
// job on the worker, so a scan or a search waits for no more than one handful; the handfuls
// go into transactions of thousands of products, since a commit writes out every page it
// touched and the pages of the name, code and search indexes lie all over a large
// catalogue (a commit per handful would write most of them again and again). Reads between
// two handfuls see what is written so far, each product whole with its links and search
// row. A failed write undoes everything since the last commit; so does closing the
// database. The pull is the store's only writer while it runs: another write meanwhile
// would be committed or undone with it.
//
// A first sync (no product stored when the pull begins, and the search table written
// along) leaves out the products' indexes on their codes (barcode, sku) while it writes,
// and builds them after its last rows, one index a job: each commit would otherwise write
// out most of their pages again, which makes a large catalogue's sync grow much faster
// than the catalogue. Scans meanwhile find the code through the search table. A pull that
// ends without its last commit builds them too (queued when it is destroyed), and a file
// closed meanwhile gets them at its next opening. A first sync also keeps its products'
// letters as it writes them (ProductGramIndex::Filling), for the short searches until the
// letters index is built after it.
//
// From its first write until its last commit (a first sync: until those builds are gone),
// `pulls` counts the pull: the till's searches and the product choice are read beside the
// worker meanwhile, from the last commit, as the scans are (the pull commits whenever it
// waits for more of its answer), with the letters the worker told for that commit.
class ProductPullWrites
{
public:
    ProductPullWrites(AppDatabase *db, std::shared_ptr<ProductTextIndex> textIndex,
                      std::shared_ptr<ProductGramIndex> gramIndex, std::shared_ptr<BesideConnection> beside,
                      std::shared_ptr<std::atomic<int>> pulls);
    // A transaction still open is undone.
    ~ProductPullWrites();
    ProductPullWrites(const ProductPullWrites &) = delete;
    ProductPullWrites &operator=(const ProductPullWrites &) = delete;

    // One handful: `produce` runs on the worker and hands its products (and their links)
    // to the writer. Answers what `produce` answers (the number of products written).
    QCoro::Task<std::int64_t> write(std::function<std::int64_t(ProductPullWriter &)> produce);
    // Ends the open transaction, if any: what was written stays. The `last` commit then
    // builds the indexes a first sync left out. After each commit, the pages written to the
    // write-ahead log are copied into the file on the connection beside while the worker
    // writes on. Every `kCopyProducts` products and `kCommitsPerCopy` commits, and at the
    // `last` commit, the pull then waits for the copy of what came after, so that the log
    // starts anew instead of growing. The last of those commits ends a short transaction (a
    // `kShortShare`th of the one before, whose pages are copied beside while it is written):
    // the wait holds its pages alone. (At a million products every transaction outgrows
    // `kCopyProducts`; a wait at each commit was most of the pull's waiting.)
    QCoro::Task<void> commit(bool last = false);
    static constexpr std::int64_t kCopyProducts = 20000;
    static constexpr int kCommitsPerCopy = 3;
    static constexpr std::int64_t kShortShare = 4;
    // Products written since the last commit.
    std::int64_t uncommitted() const { return m_uncommitted; }
    // Whether the open transaction holds enough to commit: at least `least` products, and
    // at least a `kCommitShare`th of what this pull committed before. A commit writes out
    // every page of the name index that its products touched, which in a large catalogue
    // is most of the index whatever their number: transactions that grow with the
    // catalogue keep the number of those writes, and the sync's time, in step with it.
    // Before the log starts anew, the transaction is a short one (see commit()).
    bool commitDue(std::int64_t least) const
    {
        return m_uncommitted >= m_shortTransaction.value_or(std::max(least, m_committed / kCommitShare));
    }
    static constexpr std::int64_t kCommitShare = 4;

    // What the page cache holds while a transaction is open: the pages a commit writes out
    // stay in it rather than being written and read again before it. The pages a
    // transaction touches lie all over the name, code and search indexes, which grow with
    // the catalogue: the cache holds a share of the file, within these bounds, and shrinks
    // back to SQLite's default at each commit. (At 100 000 products the least keeps most of
    // what the most gains, at a fourth of the memory.) Only the products whose rows are
    // written touch those indexes; the others get their sync time alone, page after page of
    // the table in id order. So the share is scaled by the part of the products the last
    // transaction wrote (all of them into an empty store), and a sync that changes a few
    // keeps SQLite's default: a larger cache would only hold pages read once, and that
    // memory would come on top of the letters index that is built beside the old one next.
    static constexpr int kMinCacheKiB = 4 * 1024;
    static constexpr int kMaxCacheKiB = 16 * 1024;
    static constexpr int kCacheShareOfFile = 16;
    // The page cache a transaction of this pull takes for a file of `bytes`.
    static int cacheKiBOfFile(std::int64_t bytes);
    // A cache of this size for every transaction of this pull instead (one transaction of a
    // whole catalogue, written as a benchmark's floor). Before the first write.
    void setCacheKiB(int kib);
    // Every index kept up while writing, also into an empty store (a benchmark's floor, as
    // the store was written before). Before the first write.
    void keepIndexesWhileWriting();
    // Runs on the worker as each job begins that builds an index a first sync left out, with
    // the index's name.
    static void setIndexBuildGateForTesting(std::function<void(const QString &)> gate);
    // Runs on the worker as each job begins that writes a batch of a pull.
    static void setWriteGateForTesting(std::function<void()> gate);
    // Tests: the log copied into the file every this many products instead (0: kCopyProducts).
    static void setCopyProductsForTesting(std::int64_t products);

private:
    // The indexes a first sync left out, built one a job; answers whether any was built.
    QCoro::Task<bool> buildLeftOutIndexes();
    // The job that builds the named index if this pull left it out; this pull counts as a
    // first sync until the job is gone.
    std::function<bool(SqliteSession &)> buildJob(const QString &name) const;
    struct Worker;
    AppDatabase *m_db; // none once the database closed
    std::shared_ptr<void> m_closing;
    std::shared_ptr<BesideConnection> m_beside;
    std::shared_ptr<std::atomic<int>> m_pulls;
    // Held while the reads go beside this pull (a first sync's shared with its index builds' jobs).
    std::shared_ptr<void> m_readsBeside;
    bool m_readsBesideEnded = false; // its last commit is done
    std::shared_ptr<Worker> m_worker; // touched only inside jobs
    bool m_open = false;              // a transaction may be open on the worker
    std::int64_t m_uncommitted = 0;
    std::int64_t m_committed = 0;
    std::int64_t m_sinceCopied = 0; // products committed since the log was last copied
    int m_commitsSinceCopied = 0;
    // Set while the open transaction is the short one after which the log starts anew: its
    // products, at least.
    std::optional<std::int64_t> m_shortTransaction;
    // A copy of the log started beside at a commit and not waited for yet.
    std::optional<QCoro::Task<void>> m_copying;
    // The log copied into the file on the connection beside; none before the file is open.
    std::optional<QCoro::Task<void>> copyBeside();
    // Starts copying what was committed beside, unless a copy runs already.
    QCoro::Task<void> startCopy();
    // Waits for the copy started beside, if any.
    QCoro::Task<void> copied();
};

// One page of the products as the coupon's product choice offers them.
struct SelectionPage
{
    std::vector<Product> rows;
    std::vector<Category> categories;  // the rows' categories, each once
    std::optional<std::int64_t> next;  // where the next page looks on from; none at the end
};

// One page of the active products by name, as the till's product search shows them.
struct CataloguePage
{
    std::vector<Product> rows;
    std::optional<CatalogueKey> next; // none at the end
};

class ProductPullWrites;

class ProductsDao
{
public:
    // Active products by name (the stored text's order; equal names by id) after `after`:
    // all of them, or with a query those whose name, description, SKU or barcode holds it,
    // letters in any case. Reads the name index from where the last page ended, so a page
    // costs the same anywhere in a catalogue of any size. At most `limit` rows, and no more
    // than `scanLimit` rows looked at: a page can come back short, or empty, with a `next`.
    // Up to `fewHits` products holding a text are looked up by the search table and put in
    // name order at once; up to `manyHits` are looked for along the name index (at most
    // `kManyHitsScan` names a page); a text more of them hold is found by walking the names.
    // While a pull writes (a first sync: until it has built the indexes it left out), a page
    // is read on a connection beside the worker, as last committed (as a scan is): by the
    // search table as it stands and the letters the worker told for that commit.
    QCoro::Task<CataloguePage> cataloguePage(QString query, std::optional<CatalogueKey> after, int limit,
                                             int scanLimit = kScanLimit, int fewHits = kFewHits, int manyHits = kManyHits,
                                             ReadSeries::Ticket ticket = {});
    // Rows a page looks at when it walks the names one by one: a short job on the worker.
    static constexpr int kScanLimit = 5000;
    static constexpr int kFewHits = 2000;
    static constexpr int kManyHits = 50000;
    static constexpr int kManyHitsScan = 100000;
    // Names a page walks for each row it would look at, where only the rows of the blocks that
    // may hold the text are read (a first sync's letters).
    static constexpr int kFilledNamesPerRow = 20;
    // Active products whose barcode is the code exactly, by name (equal names by id), as
    // last committed.
    QCoro::Task<std::vector<Product>> productsByBarcode(QString code);
    // Whether searchProducts would find any row for the query, without reading the rows.
    QCoro::Task<bool> searchFindsAny(QString query);
    // Every row of the products table (inactive ones too) in table order, after `afterId`:
    // all of them, or with a query those whose name, description or category name holds it
    // in any letter case (the products of a category it names through the category index).
    // At most `limit` rows, and no more than `scanLimit` rows looked at, so that a search
    // with few hits never holds the worker for long: a page can come back short, or empty,
    // with a `next` to go on from. Read beside the worker, as cataloguePage, while a pull
    // writes.
    QCoro::Task<SelectionPage> selectionPage(QString query, std::optional<std::int64_t> afterId, int limit,
                                             int scanLimit = kSelectionScanLimit, ReadSeries::Ticket ticket = {});
    static constexpr int kSelectionScanLimit = 10000;
    explicit ProductsDao(AppDatabase *db);
    ~ProductsDao();
    QCoro::Task<std::vector<Product>> getAllProducts();
    // Active products whose name, sku, barcode or description holds the query, by name.
    // Plain text matches letters in any case; a query with "%" or "_" is a LIKE pattern
    // (which folds ASCII letters only).
    QCoro::Task<std::vector<Product>> searchProducts(QString query);
    // Brings the search table (or, without FTS5, the search copy) in step now and starts
    // the letters index of the short searches beside, so the first search after a sync does
    // not pay for them. Does not wait for the letters index.
    QCoro::Task<void> prepareSearch();
    // The same as a job for the store's opening (AppDatabase::runAfterEachOpening), unless
    // it holds no product yet: the letters index is then read from where it was saved, or
    // built, before anyone searches.
    std::function<void(SqliteSession &)> searchOnOpening() const;
    // Whether the letters index is in place for the products as they are (and, when not,
    // started beside).
    QCoro::Task<bool> lettersIndexReady();
    // Off: plain searches take the in-memory copy, as on a SQLite without FTS5 (tests
    // compare the two ways).
    void setTextIndexEnabledForTesting(bool on) { _textIndexOn = on; }
    // For the other objects' writes, which touch no product (see besideProducts).
    const std::shared_ptr<ProductTextIndex> &textIndex() const { return _textIndex; }
    // Active products of the category, directly or through a link, each once, by name.
    QCoro::Task<std::vector<Product>> getProductsByCategory(std::int64_t categoryId);
    QCoro::Task<void> insertOrReplaceProducts(std::vector<ProductsCompanion> products);
    // The writes of one catalogue pull (see ProductPullWrites).
    std::unique_ptr<ProductPullWrites> pullWrites();

private:
    AppDatabase *_db;
    // Touched only inside jobs, which the worker runs one at a time.
    std::shared_ptr<ProductSearchIndex> _searchIndex = std::make_shared<ProductSearchIndex>();
    std::shared_ptr<ProductTextIndex> _textIndex = std::make_shared<ProductTextIndex>();
    std::shared_ptr<BesideConnection> _beside;
    // Short reads that must not wait for the worker's writes nor for the long jobs beside.
    std::shared_ptr<BesideConnection> _reader;
    // The pages of the till's search and of the product choice read beside the worker during
    // a first sync: apart from the scans' connection, so a scan never waits for a page's walk
    // to its scan limit (tens of ms at a million products), nor a page for a scan.
    std::shared_ptr<BesideConnection> _pageReader;
    std::shared_ptr<ProductGramIndex> _gramIndex;
    bool _textIndexOn = true;
    // Pulls under way, from their first write until their last commit (a first sync that
    // left the code indexes out: until those are built or the pull is gone): the worker is
    // then taken by a batch of the pull's writes or a commit most of the time (and by each
    // index's build for about a second in a large catalogue), and what it holds between two
    // commits is not what the scans read, so the searches read beside meanwhile.
    std::shared_ptr<std::atomic<int>> m_pulls = std::make_shared<std::atomic<int>>(0);
    // `read` on the reading connection `on` beside the worker, as last committed; none when
    // that connection is not there yet or failed (the worker answers then, and mends a
    // damaged file).
    template <typename R>
    QCoro::Task<std::optional<R>> readBeside(BesideConnection &on, std::function<R(SqliteSession &)> read);
    // A page of the till's search or of the product choice: `read(session, how the search
    // table and letters are used)`, beside the worker while a pull writes, else on it.
    template <typename R, typename Read>
    QCoro::Task<R> readPage(Read read);
};

class ProductCategoriesDao
{
public:
    explicit ProductCategoriesDao(AppDatabase *db) : _db(db) {}
    // Replaces the product's links in one transaction; a repeated id fails the whole call.
    QCoro::Task<void> setProductCategories(std::int64_t productId, std::vector<std::int64_t> categoryIds);

private:
    std::vector<SqlStatement> linkStatements(std::int64_t productId, const std::vector<std::int64_t> &categoryIds) const;
    AppDatabase *_db;
};

class SyncDao
{
public:
    explicit SyncDao(AppDatabase *db) : _db(db) {}
    QCoro::Task<void> recordSuccessfulSync(QString entityTable, std::int64_t recordsCount);
    QCoro::Task<void> recordFailedSync(QString entityTable, QString errorMessage);

private:
    AppDatabase *_db;
};

class OrdersDao
{
public:
    explicit OrdersDao(AppDatabase *db) : _db(db) {}
    QCoro::Task<std::vector<PendingOrder>> getPendingOrders();
    QCoro::Task<void> markOrderSyncing(std::int64_t id);
    QCoro::Task<void> markOrderSynced(std::int64_t id, QString serverOrderId);
    QCoro::Task<void> markOrderFailed(std::int64_t id, QString errorMessage);
    // Deletes synced rows whose sync lies more than seven days back.
    QCoro::Task<void> cleanUpOldOrders();

private:
    QCoro::Task<void> update(std::int64_t id, PendingOrdersCompanion changes);
    AppDatabase *_db;
};

namespace sql {
// INSERT of exactly the given columns; on a clash of the key, UPDATE of the same columns
// (the key itself aside) to the new values. Values are bound, names are the table's own.
SqlStatement upsert(const TableHandle &table, const SqlColumns &columns);
SqlStatement insert(const TableHandle &table, const SqlColumns &columns);
} // namespace sql

} // namespace mirevo
