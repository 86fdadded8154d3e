#pragma once
// The two ways a plain product search finds its rows without a LIKE over every row.
//
// ProductTextIndex: the products' four search texts in an FTS5 table with the trigram
// tokenizer, so a substring search at a million products reads an index. The table
// belongs to the app, not to the schema (which stays at its version): it is created when
// missing, written by the app's own product writes (no triggers, so a SQLite without FTS5
// can still write products) and checked against the products whenever anything else may
// have changed them (an older build, another connection, a raw statement). Its texts are
// folded as the query is and the tokenizer compares them exactly, so it finds what the
// copy below finds.
//
// ProductSearchIndex: a copy of the same texts in memory, for a SQLite without FTS5 and
// for needles too short for a trigram.
#include "core/database/database_connection.h"
#include "core/database/sqlite_session.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace mirevo {

// Appends text folded as a query is folded: every letter lower-cased, in any script.
void appendFoldedText(std::string &out, std::string_view text);

// A product's four search texts (name, sku, barcode, description) as its search row holds them.
struct FoldedTexts
{
    std::int64_t id = 0;
    std::string folded[4];
};

// What a connection's changes look like from inside: changes through it, commits by any
// other one, changes of the tables themselves, and a reopened file (whose counts start anew).
struct ChangeStamp
{
    int opens = 0;
    qint64 changes = 0;
    qint64 dataVersion = 0;
    qint64 schemaVersion = 0;
    bool operator==(const ChangeStamp &) const = default;
    static ChangeStamp of(SqliteSession &session);
};

class ProductTextIndex
{
public:
    // Needles with fewer letters hold no trigram.
    static constexpr int minimumLetters = 3;
    static bool searchable(const QByteArray &needle);

    // Whether this SQLite has FTS5 with the trigram tokenizer; creates the table when
    // missing. Asked again only when the file was opened anew.
    bool available(SqliteSession &session);

    // Ids of the products (active or not) whose name, sku, barcode or description holds
    // the folded needle, in table order; the first `limit` of them when one is given.
    // Brings the table in step first.
    std::vector<std::int64_t> find(SqliteSession &session, const QByteArray &needle, int limit = 0);

    // Ids of the products (active or not) after `after` whose name or description holds
    // the folded needle, in table order, at most `limit`. Brings the table in step first.
    std::vector<std::int64_t> findInNameOrDescription(SqliteSession &session, const QByteArray &needle,
                                                      std::optional<std::int64_t> after, int limit);
    // The same two from the table as it stands, without bringing it in step and keeping no
    // state: for a connection beside the worker while the worker writes the table along with
    // every product (a first sync), so that the last commit holds both alike.
    static std::vector<std::int64_t> findAsStored(SqliteSession &session, const QByteArray &needle, int limit = 0);
    static std::vector<std::int64_t> findInNameOrDescriptionAsStored(SqliteSession &session, const QByteArray &needle,
                                                                     std::optional<std::int64_t> after, int limit);

    // A scanned code shares its first digits (country, maker) with most of the catalogue,
    // and the index would walk every product for those trigrams: a needle ending in this
    // many digits is looked up by a shorter run of its digits (`codeWindow`), each row
    // found then tested for the whole.
    static constexpr int codeTail = 6;
    // The digits a code's maker prefix spans at most, and the run of at most `codeTail` of
    // the code's digits looked up for it: the one repeating the fewest of that prefix's
    // trigrams.
    static constexpr int openingDigits = 7;
    static QByteArray codeWindow(const QByteArray &code);

    // Compares every product's texts with its row and mends what differs (a missing
    // product added, a changed one replaced, a deleted one removed) unless nothing changed
    // since the table was last known in step. Answers how many rows were mended.
    //
    // The first time after opening, a whole comparison of a large catalogue would stall the
    // till, so the table is taken as in step when the last sync it saw is the last sync
    // logged (any build logs its syncs, and a sync is how products are written) and the
    // products' count and highest id are the table's. Only then is what changed compared.
    std::int64_t bringInStep(SqliteSession &session);

    // The app's own product writes keep the rows in step as they go. Around them, in the
    // same job: whether the table was in step before, and marking it in step after (only
    // the written products changed, and their rows with them).
    bool inStep(SqliteSession &session) const;
    // In step when nothing is there to compare (no product and no row: a new file) or when
    // the check after opening finds it so.
    bool inStepWhenEmpty(SqliteSession &session);
    void markInStep(SqliteSession &session);

    // Rows gathered inside one job and written together in id order (the order the table
    // keeps them in, so it appends), each compared with the row there first: unchanged rows
    // are left alone, since the tokenizer's work is most of a write. Statements are prepared
    // once for the job.
    class Writer
    {
    public:
        explicit Writer(SqliteSession &session);
        ~Writer();
        // The product's row from its texts as written.
        void write(std::int64_t id, const QString &name, const std::optional<QString> &sku,
                   const std::optional<QString> &barcode, const std::optional<QString> &description);
        // The product's row from its stored texts (a write that set only some of them); none
        // when the product is not there.
        void writeFromProducts(std::int64_t id);
        void remove(std::int64_t id);
        // The row from texts already folded.
        void put(std::int64_t id, const std::string (&folded)[4]);
        // Writes what was gathered; answers how many rows changed.
        std::int64_t flush();
        // The products whose rows the flushes changed (added, replaced or removed), by id.
        const std::vector<std::int64_t> &changed() const { return _changed; }
        // Each flush, once it wrote its rows, hands over the texts of every product it wrote or
        // found unchanged, in id order.
        void onTexts(std::function<void(std::vector<FoldedTexts> &&)> each) { _onTexts = std::move(each); }

    private:
        enum class Kind { texts, stored, removed };
        struct Row
        {
            std::int64_t id;
            Kind kind;
            std::string folded[4];
        };
        SqliteSession &_session;
        std::vector<Row> _rows;
        std::vector<std::int64_t> _changed;
        std::function<void(std::vector<FoldedTexts> &&)> _onTexts;
    };

    // Counts the times what the search reads of the products (their ids, their names as
    // stored and their search rows) may have changed: every product write that changed one
    // of those (or failed), a file opened anew, a whole comparison. A write of prices, the
    // active flag and the like leaves it, since searches ask for those as they read the rows.
    // What is built from those texts is current while this stays the same.
    std::uint64_t productsVersion() const { return _productsVersion; }
    void productsWritten() { ++_productsVersion; }

    // The same count kept in the file, for what is saved from the products beyond this
    // session (the letters index below): bumped inside the transaction of every write of
    // this app that changed those texts, and by every whole comparison. Beside it, a number
    // drawn when the file got the count, so a new file never passes for the old one.
    void productsWritten(SqliteSession &session);

private:
    bool checkedOnOpen(SqliteSession &session);
    std::optional<std::int64_t> lastSync(SqliteSession &session);

    std::optional<int> _checkedOpen; // the open count at which availability was asked
    bool _available = false;
    std::optional<ChangeStamp> _inStep;
    bool _openChecked = false; // the check after opening ran (once per open)
    std::optional<std::int64_t> _storedSync; // the sync log id last stored as seen
    std::uint64_t _productsVersion = 0;
};

// Which stretches of the catalogue hold each letter and each pair of letters, for texts too
// short for a trigram. The products are numbered in two orders, by name (the till's search:
// their four texts) and by id (the product choice: their name and description), cut into
// blocks of `kBlock`, and every letter and pair has one bit per block. A search then looks
// only at the blocks its letters are in: a text no product holds ends at once, one few
// products hold skips the rest, wherever in the order they lie.
//
// Built from the search table's folded texts on a second connection to the file, beside the
// database worker, which goes on answering meanwhile (the short searches then walk the
// names as without this index); it takes the place of the last one once built, and only
// while the products are still the ones it was built from. A sync that changes the texts of
// a few products keeps the last one in use until then: a block is read by the keys it spans,
// so products added, moved or removed since leave the others where they were, and the
// changed products are looked at one by one beside it.
class ProductGramIndex
{
public:
    static constexpr int kBlock = 64;
    // Beyond this many different letters and pairs in one order the rest are not kept (a
    // search holding one of those walks as without this index).
    static constexpr int kMaxGrams = 8192;
    // Beyond this many products changed since the letters were read, they are not used
    // until built anew: each search would read the changed ones' texts.
    static constexpr int kMaxChanged = 20000;
    // Nor beyond this share of the products they were read from (one in kChangedShare): the
    // more of the catalogue changed, the less the letters spare a search, while the changed
    // products' texts kept beside them grow with it; and a catalogue so small that this is
    // the lower bound has its next letters built in a fraction of a second.
    static constexpr int kChangedShare = 10;
    // How many changed products the letters read from `products` products are kept with.
    static size_t maxChanged(size_t products);

    struct Walk
    {
        std::vector<std::int64_t> hits; // in the walk's order
        // The last product looked at (its name and id), when the walk stopped before the end.
        std::optional<std::pair<std::string, std::int64_t>> stoppedAt;
        bool known = true; // false: a letter of the needle is not kept; nothing was looked at
    };

    class Changes;

    // Every product's place in name order (active or not), by its id, as read by a build's
    // first pass; never changed once read.
    class Places
    {
    public:
        // The given products (ascending ids) in (name, id) order, from the one after `afterId`
        // on (none: from the start): the order of a text's hits without reading their names.
        // None when a product of them or of the key is not one these places were read from.
        std::optional<std::vector<std::int64_t>> inNameOrder(const std::vector<std::int64_t> &ascendingIds,
                                                             std::optional<std::int64_t> afterId) const;
        // The same while products changed since these places were read (`changes`, with their
        // names as they are now): the others keep the order of their places, their names being
        // the same, and the changed ones go among them by name, compared with the names of the
        // others next to them as read from the products. Handed to `each` in turn from the
        // first after the key (name as stored, id) on, until it answers false. False, before
        // handing any, when a product of them that did not change is not one of these places.
        bool eachInNameOrder(SqliteSession &session, const std::vector<std::int64_t> &ascendingIds, const Changes &changes,
                             const std::optional<std::pair<std::string, std::int64_t>> &after,
                             const std::function<bool(std::int64_t)> &each) const;

        // The product's place; none when it is not one these places were read from.
        std::optional<std::uint32_t> placeOf(std::int64_t id) const;

        // A product's place. One is kept per product, so 12 bytes, not 16: the id is held as
        // its bytes (read and written whole, never through a misaligned reference), in the
        // layout the saved letters file has always had.
        struct Place
        {
            Place() = default;
            Place(std::int64_t productId, std::uint32_t at) : place(at) { std::memcpy(idBytes, &productId, sizeof productId); }
            std::int64_t id() const
            {
                std::int64_t v;
                std::memcpy(&v, idBytes, sizeof v);
                return v;
            }
            unsigned char idBytes[8] = {};
            std::uint32_t place = 0;
        };
        static_assert(sizeof(Place) == 12 && alignof(Place) == 4);

    private:
        friend class ProductGramIndex;
        // The place of `id` at or after `from` (ids ascending); end() when it has none.
        std::vector<Place>::const_iterator findFrom(std::vector<Place>::const_iterator from, std::int64_t id) const;
        std::vector<Place> m_byId;
    };

    // The products whose texts (or name, its case alone too) changed since letters were read,
    // with those texts as they are now; a removed product has none. Worker only.
    class Changes
    {
    public:
        bool holds(std::int64_t id) const;
        // Up to maxChanged() of these are kept beside the letters: the texts share one block.
        class Row
        {
        public:
            Row(std::int64_t id, std::string_view name, const std::string_view (&folded)[4]);
            std::int64_t id;
            // As stored: the name order's key.
            std::string_view name() const { return {m_texts.get(), m_ends[0]}; }
            // 0 name, 1 sku, 2 barcode, 3 description.
            std::string_view folded(int i) const { return {m_texts.get() + m_ends[i], size_t(m_ends[i + 1] - m_ends[i])}; }

        private:
            // The name, then the folded texts in turn; shared by the copies of the changes that
            // reads beside the worker hold.
            std::shared_ptr<const char[]> m_texts;
            std::uint32_t m_ends[5];
        };
        // The changed product's texts as they are now; none when it was removed (or did not change).
        const Row *row(std::int64_t id) const;

    private:
        friend class ProductGramIndex;
        std::vector<std::int64_t> m_ids; // ascending, removed ones too
        std::vector<Row> m_byId;
        std::vector<const Row *> m_byName; // in (name, id) order; made again after each write
        // A copy the next write changes instead of these, which reads beside the worker hold.
        std::shared_ptr<Changes> copy() const;
    };

    // The letters of a first sync's products as it writes them (into a store that held none),
    // for the short searches until the letters index is built after it: the products in the
    // order they came, in blocks of kBlock, each block with the span of its ids (a backend
    // sends them in id order, so the spans lie apart), and one bit a block for each letter and
    // pair of the four texts (the till's search) and of the name and description (the product
    // choice). Only ever added to: a block's bits hold whatever of its products a commit
    // holds. Never changed once taken (see Filling).
    class Filled
    {
    public:
        // Active products whose name, sku, barcode or description holds the folded needle, in
        // (name, id) order after the key, at most `limit`. When few blocks may hold it, their
        // rows are read and the hits put in name order at once; else the names are walked and
        // only the rows of those blocks read, no more than `scanLimit` names.
        Walk byName(SqliteSession &session, const std::string &needle,
                    const std::optional<std::pair<std::string, std::int64_t>> &after, int limit, int scanLimit) const;
        // Products (active or not) whose name or description holds the folded needle, in id
        // order after `afterId`: at most `limit`, and no more than `scanLimit` rows looked at.
        Walk byId(SqliteSession &session, const std::string &needle, std::optional<std::int64_t> afterId, int limit,
                  int scanLimit) const;
        // Rows whose hits are put in name order at once (a few tens of ms at most), while they
        // are no more than this many (each one's name is looked up).
        static constexpr size_t kReadAllRows = 64 * 1024;
        static constexpr size_t kReadAllHits = 2048;
        // Tests: fewer rows than that (0: the real bound again).
        static void setReadAllRowsForTesting(size_t rows);

    private:
        friend class ProductGramIndex;
        friend class Filling;
        struct Chunk;
        struct Keys;
        // The blocks that may hold the needle (over the four texts, or the name and description).
        std::vector<std::uint64_t> candidates(const std::string &needle, bool fourTexts) const;
        // The id spans of those blocks, in order, the ones that touch merged.
        std::vector<std::pair<std::int64_t, std::int64_t>> spans(const std::vector<std::uint64_t> &blocks) const;
        std::shared_ptr<const Keys> m_keys;
        bool m_complete = true; // every letter and pair of these products has a slot
        std::vector<std::shared_ptr<const Chunk>> m_chunks;
        size_t m_products = 0;
    };

    // Worker side of a first sync's letters: added to as each batch is written.
    class Filling
    {
    public:
        Filling();
        ~Filling();
        void add(std::int64_t id, const std::string (&folded)[4]);
        // What was added so far, kept until the next add; the chunks no product comes to any
        // more are shared by every copy.
        std::shared_ptr<const Filled> view();

    private:
        std::shared_ptr<Filled::Keys> m_keys;
        std::vector<std::shared_ptr<const Filled::Chunk>> m_sealed;
        std::shared_ptr<Filled::Chunk> m_open;
        size_t m_products = 0;
        std::shared_ptr<const Filled> m_view;
    };

    // The letters of the products as they were when it was read; never changed once built.
    class Letters
    {
    public:
        // Active products whose name, sku, barcode or description holds the folded needle,
        // in (name, id) order after the key (none: from the start): at most `limit`, and no
        // more than `scanLimit` products looked at. With `changes`, the products changed since
        // the letters were read are looked at from those instead.
        Walk byName(SqliteSession &session, const std::string &needle,
                    const std::optional<std::pair<std::string, std::int64_t>> &after, int limit, int scanLimit,
                    const Changes *changes = nullptr) const;
        // Products (active or not) whose name or description holds the folded needle, in id
        // order after `afterId`, with the same limits.
        Walk byId(SqliteSession &session, const std::string &needle, std::optional<std::int64_t> afterId, int limit,
                  int scanLimit, const Changes *changes = nullptr) const;
        // The places these letters were read with.
        const std::shared_ptr<const Places> &places() const { return m_places; }

        // What the letters were read from: the file's number and products generation, and
        // the search table's own record of its segments (which any build writing it changes).
        struct Source
        {
            std::string store;
            std::int64_t generation = 0;
            std::string segments;
            bool operator==(const Source &) const = default;
        };
        // The source as the file holds it now; none when it holds no generation.
        static std::optional<Source> sourceOf(SqliteSession &session);

    private:
        friend class ProductGramIndex;
        struct Grams
        {
            std::vector<std::uint32_t> direct; // slot + 1 of a letter or pair of small letters; 0: none
            std::unordered_map<std::uint64_t, std::uint32_t> other;
            std::vector<std::vector<std::uint64_t>> bits; // per slot, one bit per block
            size_t words = 0;
            bool complete = true;
            // For the name order alone: the products holding a letter few products hold, by
            // their places, while they are at most one a block. A block of such a letter
            // then reads the texts of those products alone: each row read is a disk read
            // when the file is cold, and the other 63 are read for nothing.
            struct Exact
            {
                std::vector<std::uint32_t> places; // ascending once built
                bool kept = false;                 // a letter's, not too many
                bool over = false;                 // too many: none kept from then on
            };
            std::vector<Exact> exact; // by slot - 1
            size_t exactCap = 0;      // 0: none kept (the id order)
            void reset(size_t blocks);
            std::uint32_t slotOf(std::uint64_t key) const; // 0: not kept
            const std::vector<std::uint64_t> *find(std::uint64_t key) const;
            std::uint32_t mark(std::uint64_t key, size_t block);
            // With `place`, a letter's exact products are noted too.
            void markText(std::string_view text, size_t block, std::optional<std::uint32_t> place = std::nullopt);
            void noteExact(std::uint32_t slot, std::uint32_t place);
            void finishExact();
            // The fewest products that hold a letter of the needle, when any letter's are kept.
            const std::vector<std::uint32_t> *exactFor(const std::string &needle) const;
        };
        // The blocks that may hold the needle; false when a letter of it is not kept.
        static bool candidates(const Grams &grams, const std::string &needle, std::vector<std::uint64_t> &out);

        // Where each block starts: its first product's (name, id) in name order, its first
        // id in id order. A block spans the keys from there to the next block's start.
        std::vector<std::pair<std::string, std::int64_t>> m_nameStarts;
        std::vector<std::int64_t> m_idStarts;
        std::shared_ptr<const Places> m_places;
        Grams m_nameOrder;
        Grams m_idOrder;
        std::optional<Source> m_source;
    };

    explicit ProductGramIndex(std::shared_ptr<BesideConnection> beside);
    // A build still running is stopped.
    ~ProductGramIndex();
    ProductGramIndex(const ProductGramIndex &) = delete;
    ProductGramIndex &operator=(const ProductGramIndex &) = delete;

    // Worker side. The letters of the products as they are at `productsVersion` (the search
    // table must be available and in step), when they are built; none while they are built
    // beside. A build starts here when none runs for this version, unless a transaction is
    // open: the other connection would not see its writes.
    std::shared_ptr<const Letters> ready(SqliteSession &session, std::uint64_t productsVersion);
    // The letters to search with at `productsVersion`: those built for it, else, while they are
    // built, the last ones with the products a pull changed since (when it told them all, and
    // they are not too many). None when neither is there.
    // Without those, the letters of the first sync that wrote the products as they are, until
    // the letters index is built after it.
    struct InUse
    {
        std::shared_ptr<const Letters> letters;
        std::shared_ptr<const Changes> changes; // none: the letters are the products' own
        std::shared_ptr<const Filled> filled;   // only without letters
    };
    InUse inUse(SqliteSession &session, std::uint64_t productsVersion);

    // A first sync into a store that holds no product begins: its products' letters are kept
    // as it writes them (fill), valid for the products as they are after each batch (filledTo).
    // A batch's letters are added on a thread of their own while the worker writes on (they
    // are a tenth of its time there); whatever reads them on the worker first waits for the
    // batches handed so far. Worker only.
    void startFilling();
    void fill(std::vector<FoldedTexts> batch);
    void filledTo(std::uint64_t productsVersion);

    // What a running pull's transactions hold, for the reads beside the worker (its scans
    // read there too, so the till's searches and its scans see one catalogue). Each commit
    // is told apart by the products' count kept in the file (ProductTextIndex), which a pull
    // bumps in the transaction of every batch that changed the texts.
    struct Committed
    {
        std::int64_t generation = 0;
        InUse inUse;
    };
    // Worker, during a pull: the letters in use for the products as its open transaction (or
    // the file, before its first write) holds them. Told before each commit, so a read beside
    // finds them the moment the commit lands; the last two are kept.
    void publish(SqliteSession &session, std::uint64_t productsVersion);
    // The pull is over: reads go back to the worker. Any thread.
    void unpublish();
    // Any thread, inside a read transaction: what the commit that `session` reads holds;
    // none when that was not told.
    std::shared_ptr<const Committed> committed(SqliteSession &session) const;
    // A write took the products from `before` to `after`, changing the texts of `ids` alone
    // (in any order). Worker side, after the write and in its job: their texts are read
    // while its pages are at hand.
    void written(SqliteSession &session, std::uint64_t before, std::uint64_t after, const std::vector<std::int64_t> &ids);
    // The places in name order at `productsVersion`: the letters' when built, else those of
    // the build running for it once its first pass has read them (the letters come seconds
    // later at a million products); none before. Starts a build as `ready` does.
    std::shared_ptr<const Places> places(SqliteSession &session, std::uint64_t productsVersion);
    // A build that runs is given up (the products are about to change). While held (a pull
    // writes), no build starts: each batch would change what it reads. Any thread.
    void stopBuilding();
    void holdBuilds(bool held);

    // Reads the products and their search rows in one read transaction and builds their
    // letters, handing their places to `placed` as soon as they are read; throws when `stop`
    // is set meanwhile.
    static std::shared_ptr<Letters> build(SqliteSession &session, const std::atomic<bool> &stop,
                                          const std::function<void(std::shared_ptr<const Places>)> &placed = {});
    // The letters are kept in a file beside the store's (its path and this ending) once
    // built, and read from there instead of built again while the products are still the
    // ones they were read from. A file of its own: written from the connection beside, in
    // the store it would hold the store's one write lock for as long, and the worker's
    // writes meanwhile would fail.
    static constexpr const char *kSavedSuffix = ".letters";
    // Writes them whole into a new file that replaces the old one; false when it could not.
    static bool save(const Letters &letters, const QString &path);
    // The letters saved at `path` when they were read from the products as `session` sees
    // them now; none when missing, of other products, or damaged. Their places go to
    // `placed` as soon as they are read whole, as a build's do.
    static std::shared_ptr<Letters> load(SqliteSession &session, const QString &path,
                                         const std::function<void(std::shared_ptr<const Places>)> &placed = {});

    // Tests: runs on the other connection's worker before every build or read of the saved
    // letters (`placesRead` false) and again once its places are handed on (true).
    static void setBuildGateForTesting(std::function<void(bool placesRead)> gate);
    // Tests: runs on the thread that keeps a first sync's letters before each batch it adds.
    static void setFillGateForTesting(std::function<void()> gate);
    // Tests: fewer changed products than kMaxChanged make the letters in use go (0: the
    // real bound again); the share of the catalogue still holds.
    static void setMaxChangedForTesting(int count);

private:
    struct Slot;
    struct Published;
    std::shared_ptr<BesideConnection> m_beside;
    std::shared_ptr<Slot> m_slot;
    std::shared_ptr<Published> m_published;
    void forgetChanges();
    class Filler;
    // Waits for the batches handed to the filler; without it when it failed.
    void settleFilling();
    std::shared_ptr<Filling> m_filling;
    std::unique_ptr<Filler> m_filler; // adds to m_filling; settled before anything reads it
    std::optional<std::uint64_t> m_filledTo;
    bool m_changesShared = false; // m_changes was published: the next write changes a copy
    std::shared_ptr<const Letters> m_current;
    std::uint64_t m_currentVersion = 0;
    // The products changed since m_current was read, and the version they take it to.
    std::optional<std::uint64_t> m_changedTo;
    std::shared_ptr<Changes> m_changes;
};

class ProductSearchIndex
{
public:
    // What a plain substring test looks for: the lower-cased query as UTF-8. It matches the
    // rows LIKE '%' || lower(query) || '%' matches, and beyond LIKE letters outside ASCII in
    // any case (a till must find "Šokoladas" by "šokoladas"). None when the query is empty
    // or holds a wildcard ("%", "_") or a NUL: those take the SQL way, as before.
    static std::optional<QByteArray> plainNeedle(const QString &query);

    // Brings the copy up to date unless no row changed since it was taken. Worker only.
    void refresh(SqliteSession &session);

    // Ids of the active products whose name, sku, barcode or description holds the needle,
    // letters in any case and any other character exactly, in table order.
    std::vector<std::int64_t> find(const QByteArray &needle) const;

private:
    std::optional<ChangeStamp> _stamp;
    // Every active product's four texts, lower-cased, each ended by a NUL; a
    // needle never holds a NUL, so a match never runs from one text into the next.
    std::string _text;
    std::vector<size_t> _starts; // where each product's texts begin in _text
    std::vector<std::int64_t> _ids;
};

} // namespace mirevo
