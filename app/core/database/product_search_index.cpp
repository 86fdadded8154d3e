#include "core/database/product_search_index.h"

#include "core/database/database_error.h"
#include "core/database/sql_value.h"
#include "core/database/testing_gate.h"
#include "core/utils/log.h"

#include <QFile>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QThreadPool>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <mutex>

namespace mirevo {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

const QString insertRow = QStringLiteral("INSERT INTO \"product_search\" (rowid, \"name\", \"sku\", \"barcode\", \"description\")"
                                         " VALUES (?, ?, ?, ?, ?)");

} // namespace

void appendFoldedText(std::string &out, std::string_view text)
{
    // Most texts are plain ASCII and fold byte by byte; any other letter folds as the query
    // does, so a Lithuanian capital ("Š") is found by either case.
    const bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return (unsigned char)c < 0x80; });
    if (ascii) {
        for (const char c : text)
            out.push_back(c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c);
    } else {
        const QByteArray folded = QString::fromUtf8(text.data(), qsizetype(text.size())).toLower().toUtf8();
        out.append(folded.constData(), size_t(folded.size()));
    }
}

ChangeStamp ChangeStamp::of(SqliteSession &session)
{
    ChangeStamp s;
    s.opens = session.openCount();
    s.changes = session.totalChanges();
    s.dataVersion = sql::toInt(session.scalar(QStringLiteral("PRAGMA data_version")), QStringLiteral("data_version"));
    s.schemaVersion = sql::toInt(session.scalar(QStringLiteral("PRAGMA schema_version")), QStringLiteral("schema_version"));
    return s;
}

// ---- the FTS5 table -------------------------------------------------------------------

bool ProductTextIndex::searchable(const QByteArray &needle)
{
    int letters = 0;
    for (const char c : needle)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) // not a continuation byte
            ++letters;
    return letters >= minimumLetters;
}

bool ProductTextIndex::available(SqliteSession &session)
{
    if (_checkedOpen == session.openCount())
        return _available;
    _available = false;
    ++_productsVersion; // another file, or the same one changed while closed
    _inStep.reset();
    _openChecked = false;
    _storedSync.reset();
    // The texts are folded by the app, so the tokenizer must not fold again: it would
    // fold differently from the query for some letters.
    try {
        session.transaction([&] {
            session.execute(QStringLiteral("CREATE VIRTUAL TABLE IF NOT EXISTS \"product_search\" USING fts5("
                                           "\"name\", \"sku\", \"barcode\", \"description\","
                                           " tokenize = 'trigram case_sensitive 1')"));
            // The last sync the table was known in step with, for the check after opening.
            session.execute(QStringLiteral("CREATE TABLE IF NOT EXISTS \"product_search_state\" ("
                                           "\"id\" INTEGER PRIMARY KEY CHECK (\"id\" = 1), \"sync_log\" INTEGER NOT NULL)"));
            session.execute(QStringLiteral("CREATE TABLE IF NOT EXISTS \"products_generation\" ("
                                           "\"id\" INTEGER PRIMARY KEY CHECK (\"id\" = 1), \"store\" TEXT NOT NULL,"
                                           " \"generation\" INTEGER NOT NULL)"));
            session.execute(QStringLiteral("INSERT OR IGNORE INTO \"products_generation\" (\"id\", \"store\", \"generation\")"
                                           " VALUES (1, ?, 0)"),
                            {sql::value(QString::number(QRandomGenerator::system()->generate64(), 16)
                                        + QString::number(QRandomGenerator::system()->generate64(), 16))});
            // An existing table tells nothing about this SQLite: ask the module itself.
            session.scalar(QStringLiteral("SELECT rowid FROM \"product_search\" WHERE \"product_search\" MATCH ? LIMIT 1"),
                           {sql::value(QStringLiteral("\"abc\""))});
        });
        _available = true;
    } catch (const DatabaseError &) {
        // No FTS5 or no trigram tokenizer here: the in-memory copy serves.
    }
    _checkedOpen = session.openCount();
    return _available;
}

QByteArray ProductTextIndex::codeWindow(const QByteArray &code)
{
    // The opening's trigrams are the catalogue's most common ones (a shared country and
    // maker prefix gives every barcode "477", "000" and the like), and the index reads
    // every row holding a trigram it is asked for. Of the code's runs of 4 to `codeTail`
    // digits: the one repeating the fewest of them, then the longest, then the last.
    const std::string_view text(code.constData(), size_t(code.size()));
    const size_t last = text.size() - codeTail;
    const std::string_view opening = text.substr(0, std::min<size_t>(last, openingDigits));
    size_t digitsFrom = text.size();
    while (digitsFrom > 0 && isDigit(text[digitsFrom - 1]))
        --digitsFrom;
    size_t bestStart = last;
    size_t bestLength = codeTail;
    int bestShared = codeTail;
    for (size_t length = codeTail; length >= 4; --length)
        for (size_t start = text.size() - length + 1; start-- > digitsFrom;) {
            const std::string_view run = text.substr(start, length);
            int shared = 0;
            for (size_t i = 0; i + 3 <= run.size(); ++i)
                shared += opening.find(run.substr(i, 3)) != std::string_view::npos;
            if (shared < bestShared) {
                bestStart = start;
                bestLength = length;
                bestShared = shared;
            }
        }
    return code.mid(qsizetype(bestStart), qsizetype(bestLength));
}

namespace {

// One phrase, quoted, its quotes doubled: the needle is only ever text to FTS5.
QString phraseOf(QByteArray needle)
{
    needle.replace('"', "\"\"");
    needle.prepend('"').append('"');
    return QString::fromUtf8(needle);
}

} // namespace

std::vector<std::int64_t> ProductTextIndex::find(SqliteSession &session, const QByteArray &needle, int limit)
{
    bringInStep(session);
    return findAsStored(session, needle, limit);
}

std::vector<std::int64_t> ProductTextIndex::findAsStored(SqliteSession &session, const QByteArray &needle, int limit)
{
    const bool code = needle.size() > codeTail && std::all_of(needle.end() - codeTail, needle.end(), isDigit);
    const QString phrase = phraseOf(code ? codeWindow(needle) : needle);
    std::vector<std::int64_t> ids;
    if (!code) {
        SqlParams params{sql::value(phrase)};
        if (limit > 0)
            params.push_back(sql::value(std::int64_t(limit)));
        session.selectRaw(QStringLiteral("SELECT rowid FROM \"product_search\" WHERE \"product_search\" MATCH ? ORDER BY rowid")
                              + (limit > 0 ? QStringLiteral(" LIMIT ?") : QString()),
                          params, [&](const RawRow &row) { ids.push_back(row.integer(0)); });
        return ids;
    }
    // The rows holding the code's run of digits, kept when a text holds the whole code, as
    // the phrase of the whole would keep them.
    const std::string_view whole(needle.constData(), size_t(needle.size()));
    session.selectRawWhile(QStringLiteral("SELECT rowid, \"name\", \"sku\", \"barcode\", \"description\" FROM \"product_search\""
                                          " WHERE \"product_search\" MATCH ? ORDER BY rowid"),
                           {sql::value(phrase)}, [&](const RawRow &row) {
                               for (int i = 1; i <= 4; ++i)
                                   if (row.text(i).find(whole) != std::string_view::npos) {
                                       ids.push_back(row.integer(0));
                                       break;
                                   }
                               return limit <= 0 || int(ids.size()) < limit;
                           });
    return ids;
}

std::vector<std::int64_t> ProductTextIndex::findInNameOrDescription(SqliteSession &session, const QByteArray &needle,
                                                                    std::optional<std::int64_t> after, int limit)
{
    bringInStep(session);
    return findInNameOrDescriptionAsStored(session, needle, after, limit);
}

std::vector<std::int64_t> ProductTextIndex::findInNameOrDescriptionAsStored(SqliteSession &session,
                                                                            const QByteArray &needle,
                                                                            std::optional<std::int64_t> after,
                                                                            int limit)
{
    std::vector<std::int64_t> ids;
    // The index answers in row order from `after` on: each page costs the same anywhere.
    session.selectRaw(QStringLiteral("SELECT rowid FROM \"product_search\" WHERE \"product_search\" MATCH ? AND rowid > ?"
                                     " ORDER BY rowid LIMIT ?"),
                      {sql::value(QStringLiteral("{\"name\" \"description\"} : ") + phraseOf(needle)),
                       sql::value(after.value_or(std::numeric_limits<std::int64_t>::min())), sql::value(std::int64_t(std::max(1, limit)))},
                      [&](const RawRow &row) { ids.push_back(row.integer(0)); });
    return ids;
}

void ProductTextIndex::productsWritten(SqliteSession &session)
{
    ++_productsVersion;
    if (_available)
        session.execute(QStringLiteral("UPDATE \"products_generation\" SET \"generation\" = \"generation\" + 1 WHERE \"id\" = 1"));
}

bool ProductTextIndex::inStep(SqliteSession &session) const { return _inStep && *_inStep == ChangeStamp::of(session); }

std::optional<std::int64_t> ProductTextIndex::lastSync(SqliteSession &session)
{
    const SqlValue last = session.scalar(QStringLiteral("SELECT max(\"id\") FROM \"sync_status\""));
    return sql::isNull(last) ? std::optional<std::int64_t>() : sql::toInt(last, QStringLiteral("sync_log"));
}

void ProductTextIndex::markInStep(SqliteSession &session)
{
    // Known in step from here on: any later doubt is a change while open, which the
    // whole comparison answers.
    _openChecked = true;
    try {
        const auto last = lastSync(session);
        if (!_storedSync || *_storedSync != last.value_or(0)) {
            session.execute(QStringLiteral("INSERT OR REPLACE INTO \"product_search_state\" (\"id\", \"sync_log\") VALUES (1, ?)"),
                            {sql::value(last.value_or(0))});
            _storedSync = last.value_or(0);
        }
    } catch (const DatabaseError &) {
        // Unstored, the next opening compares every product instead: slower, never wrong.
        _storedSync.reset();
    }
    _inStep = ChangeStamp::of(session);
}

bool ProductTextIndex::checkedOnOpen(SqliteSession &session)
{
    if (_openChecked)
        return false;
    _openChecked = true;
    try {
        const SqlValue stored = session.scalar(QStringLiteral("SELECT \"sync_log\" FROM \"product_search_state\" WHERE \"id\" = 1"));
        if (sql::isNull(stored) || sql::toInt(stored, QStringLiteral("sync_log")) != lastSync(session).value_or(0))
            return false;
        // The row sizes table holds one row per indexed product and is an ordinary table:
        // counted and read at its end without touching the index itself.
        const SqlValue same = session.scalar(
            QStringLiteral("SELECT (SELECT count(*) FROM \"products\") = (SELECT count(*) FROM \"product_search_docsize\")"
                           " AND (SELECT max(\"id\") FROM \"products\") IS (SELECT max(\"id\") FROM \"product_search_docsize\")"));
        if (sql::toInt(same, QStringLiteral("same")) == 0)
            return false;
        _storedSync = sql::toInt(stored, QStringLiteral("sync_log"));
    } catch (const DatabaseError &) {
        return false;
    }
    markInStep(session);
    return true;
}

bool ProductTextIndex::inStepWhenEmpty(SqliteSession &session)
{
    if (inStep(session) || checkedOnOpen(session))
        return true;
    const bool empty = sql::toInt(session.scalar(QStringLiteral("SELECT NOT EXISTS (SELECT 1 FROM \"products\")"
                                                                " AND NOT EXISTS (SELECT 1 FROM \"product_search\")")),
                                  QStringLiteral("empty"))
                       != 0;
    if (empty)
        markInStep(session);
    return empty;
}

std::int64_t ProductTextIndex::bringInStep(SqliteSession &session)
{
    if (inStep(session) || checkedOnOpen(session))
        return 0;
    std::int64_t mended = 0;
    session.transaction([&] {
        productsWritten(session); // changed by something else: the products too, perhaps
        Writer writer(session);
        struct Mend
        {
            std::int64_t id;
            std::string folded[4];
        };
        std::vector<Mend> mends;
        std::string folded[4];
        // The rows' texts are read from the table's own content rows, an ordinary table
        // ("c0".."c3" in column order): looked up by rowid through FTS5 instead, the
        // comparison of a million products took twice as long.
        session.selectRaw(QStringLiteral("SELECT p.\"id\", p.\"name\", p.\"sku\", p.\"barcode\", p.\"description\","
                                         " s.\"id\", s.\"c0\", s.\"c1\", s.\"c2\", s.\"c3\""
                                         " FROM \"products\" p LEFT JOIN \"product_search_content\" s ON s.\"id\" = p.\"id\""),
                          {}, [&](const RawRow &row) {
                              bool same = !sql::isNull(row.value(5));
                              for (int i = 0; i < 4; ++i) {
                                  folded[i].clear();
                                  appendFoldedText(folded[i], row.text(1 + i));
                                  same = same && folded[i] == row.text(6 + i);
                              }
                              if (!same) {
                                  Mend m{row.integer(0), {}};
                                  for (int i = 0; i < 4; ++i)
                                      m.folded[i] = folded[i];
                                  mends.push_back(std::move(m));
                              }
                          });
        for (const auto &m : mends)
            writer.put(m.id, m.folded);
        std::vector<std::int64_t> gone;
        session.selectRaw(QStringLiteral("SELECT \"id\" FROM \"product_search_content\" WHERE \"id\" NOT IN (SELECT \"id\" FROM \"products\")"),
                          {}, [&](const RawRow &row) { gone.push_back(row.integer(0)); });
        for (const auto id : gone)
            writer.remove(id);
        mended = writer.flush();
    });
    markInStep(session);
    return mended;
}

ProductTextIndex::Writer::Writer(SqliteSession &session) : _session(session) {}

ProductTextIndex::Writer::~Writer() = default;

void ProductTextIndex::Writer::put(std::int64_t id, const std::string (&folded)[4])
{
    Row row{id, Kind::texts, {}};
    for (int i = 0; i < 4; ++i)
        row.folded[i] = folded[i];
    _rows.push_back(std::move(row));
}

void ProductTextIndex::Writer::write(std::int64_t id, const QString &name, const std::optional<QString> &sku,
                                     const std::optional<QString> &barcode, const std::optional<QString> &description)
{
    Row row{id, Kind::texts, {}};
    const QString *texts[4] = {&name, sku ? &*sku : nullptr, barcode ? &*barcode : nullptr, description ? &*description : nullptr};
    for (int i = 0; i < 4; ++i) {
        if (texts[i]) {
            const QByteArray utf8 = texts[i]->toUtf8();
            appendFoldedText(row.folded[i], std::string_view(utf8.constData(), size_t(utf8.size())));
        }
    }
    _rows.push_back(std::move(row));
}

void ProductTextIndex::Writer::writeFromProducts(std::int64_t id) { _rows.push_back(Row{id, Kind::stored, {}}); }

void ProductTextIndex::Writer::remove(std::int64_t id) { _rows.push_back(Row{id, Kind::removed, {}}); }

std::int64_t ProductTextIndex::Writer::flush()
{
    if (_rows.empty())
        return 0;
    // The last word on each product counts, as if the rows had been written one by one.
    std::stable_sort(_rows.begin(), _rows.end(), [](const Row &a, const Row &b) { return a.id < b.id; });
    std::vector<Row> rows;
    rows.reserve(_rows.size());
    for (auto &row : _rows) {
        if (!rows.empty() && rows.back().id == row.id)
            rows.back() = std::move(row);
        else
            rows.push_back(std::move(row));
    }
    _rows.clear();
    std::vector<std::int64_t> ids;
    ids.reserve(rows.size());
    for (const auto &row : rows)
        ids.push_back(row.id);

    // Texts of the products named without them, as stored; gone when the product is.
    std::vector<std::int64_t> stored;
    for (const auto &row : rows)
        if (row.kind == Kind::stored)
            stored.push_back(row.id);
    if (!stored.empty()) {
        for (auto &row : rows)
            if (row.kind == Kind::stored)
                row.kind = Kind::removed; // unless found below
        PreparedStatement span(_session, QStringLiteral("SELECT \"id\", \"name\", \"sku\", \"barcode\", \"description\" FROM \"products\""
                                                        " WHERE \"id\" BETWEEN ? AND ? ORDER BY \"id\""));
        PreparedStatement one(_session, QStringLiteral("SELECT \"id\", \"name\", \"sku\", \"barcode\", \"description\" FROM \"products\""
                                                       " WHERE \"id\" = ?"));
        size_t at = 0;
        rowsOfKeys(stored, span, one, [&](std::int64_t id, const RawRow &found) {
            while (rows[at].id < id)
                ++at;
            Row &row = rows[at];
            row.kind = Kind::texts;
            for (int i = 0; i < 4; ++i) {
                row.folded[i].clear();
                appendFoldedText(row.folded[i], found.text(1 + i));
            }
        });
    }

    // What the table holds for them: the texts from its content rows, as the whole
    // comparison reads them.
    enum class There : char { none, same, other };
    std::vector<There> there(rows.size(), There::none);
    {
        PreparedStatement span(_session, QStringLiteral("SELECT \"id\", \"c0\", \"c1\", \"c2\", \"c3\" FROM \"product_search_content\""
                                                        " WHERE \"id\" BETWEEN ? AND ? ORDER BY \"id\""));
        PreparedStatement one(_session, QStringLiteral("SELECT \"id\", \"c0\", \"c1\", \"c2\", \"c3\" FROM \"product_search_content\""
                                                       " WHERE \"id\" = ?"));
        size_t at = 0;
        rowsOfKeys(ids, span, one, [&](std::int64_t id, const RawRow &found) {
            while (rows[at].id < id)
                ++at;
            bool same = rows[at].kind == Kind::texts;
            for (int i = 0; i < 4 && same; ++i)
                same = found.text(1 + i) == rows[at].folded[i];
            there[at] = same ? There::same : There::other;
        });
    }

    // A plain insert where there is no row: a replace would look for one to delete first.
    PreparedStatement insert(_session, insertRow);
    PreparedStatement replace(_session, QStringLiteral("INSERT OR REPLACE INTO \"product_search\" (rowid, \"name\", \"sku\", \"barcode\", \"description\")"
                                                       " VALUES (?, ?, ?, ?, ?)"));
    PreparedStatement drop(_session, QStringLiteral("DELETE FROM \"product_search\" WHERE rowid = ?"));
    std::int64_t changed = 0;
    for (size_t i = 0; i < rows.size(); ++i) {
        const Row &row = rows[i];
        if (row.kind == Kind::removed) {
            if (there[i] == There::none)
                continue;
            drop.bind(1, row.id);
            drop.run();
        } else {
            if (there[i] == There::same)
                continue;
            PreparedStatement &write = there[i] == There::none ? insert : replace;
            write.bind(1, row.id);
            for (int k = 0; k < 4; ++k)
                write.bindUtf8(2 + k, row.folded[k]);
            write.run();
        }
        ++changed;
        _changed.push_back(row.id);
    }
    if (_onTexts) {
        std::vector<FoldedTexts> texts;
        texts.reserve(rows.size());
        for (auto &row : rows)
            if (row.kind == Kind::texts) {
                FoldedTexts &t = texts.emplace_back();
                t.id = row.id;
                for (int i = 0; i < 4; ++i)
                    t.folded[i] = std::move(row.folded[i]);
            }
        _onTexts(std::move(texts));
    }
    return changed;
}

// ---- letters and pairs by block ---------------------------------------------------------------

namespace {

// Letters below this code point (Latin with its accented letters) are looked up in a table.
constexpr std::uint32_t kSmall = 0x180;

// The code points of valid UTF-8 (the texts are folded from QString, so they are); a
// broken byte counts as a letter of its own.
template <typename Each>
void eachLetter(std::string_view text, Each each)
{
    size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        const size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        if (i + n > text.size()) {
            each(std::uint32_t(c));
            ++i;
            continue;
        }
        std::uint32_t cp = n == 4 ? c & 0x07u : n == 3 ? c & 0x0Fu : n == 2 ? c & 0x1Fu : c;
        for (size_t k = 1; k < n; ++k)
            cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3Fu);
        each(cp);
        i += n;
    }
}

// A letter is its code point, a pair the two of them (a text never holds a NUL).
std::uint64_t pairKey(std::uint32_t a, std::uint32_t b) { return (std::uint64_t(a) << 21) | b; }

// What a needle is looked up by: its one letter, or each pair of its letters.
std::vector<std::uint64_t> needleKeys(const std::string &needle)
{
    std::vector<std::uint32_t> letters;
    eachLetter(needle, [&](std::uint32_t cp) { letters.push_back(cp); });
    std::vector<std::uint64_t> keys;
    if (letters.size() == 1)
        keys.push_back(letters[0]);
    for (size_t i = 1; i < letters.size(); ++i)
        keys.push_back(pairKey(letters[i - 1], letters[i]));
    return keys;
}

} // namespace

using Letters = ProductGramIndex::Letters;
using Places = ProductGramIndex::Places;
using PlaceOf = Places::Place;

void Letters::Grams::reset(size_t blocks)
{
    direct.assign(size_t(kSmall) * kSmall, 0);
    other.clear();
    bits.clear();
    words = (blocks + 63) / 64;
    complete = true;
    exact.clear();
    exactCap = 0;
}

std::uint32_t Letters::Grams::slotOf(std::uint64_t key) const
{
    const std::uint64_t a = key >> 21;
    const std::uint64_t b = key & 0x1FFFFFu;
    if (a < kSmall && b < kSmall)
        return direct[size_t(a * kSmall + b)];
    const auto it = other.find(key);
    return it != other.end() ? it->second : 0;
}

const std::vector<std::uint64_t> *Letters::Grams::find(std::uint64_t key) const
{
    const std::uint32_t slot = slotOf(key);
    return slot == 0 ? nullptr : &bits[slot - 1];
}

void Letters::Grams::noteExact(std::uint32_t slot, std::uint32_t place)
{
    if (exact.size() < slot)
        exact.resize(slot);
    Exact &e = exact[slot - 1];
    if (e.over || (!e.places.empty() && e.places.back() == place))
        return; // too many already, or the same product's letter again
    if (e.places.size() == exactCap) {
        e.over = true;
        e.kept = false;
        std::vector<std::uint32_t>().swap(e.places);
        return;
    }
    e.kept = true;
    e.places.push_back(place);
}

void Letters::Grams::finishExact()
{
    for (auto &e : exact)
        if (e.kept) {
            std::sort(e.places.begin(), e.places.end()); // noted in id order
            e.places.shrink_to_fit();
        }
}

const std::vector<std::uint32_t> *Letters::Grams::exactFor(const std::string &needle) const
{
    const std::vector<std::uint32_t> *fewest = nullptr;
    eachLetter(needle, [&](std::uint32_t cp) {
        const std::uint32_t slot = slotOf(cp);
        if (slot == 0 || slot > exact.size() || !exact[slot - 1].kept)
            return;
        if (!fewest || exact[slot - 1].places.size() < fewest->size())
            fewest = &exact[slot - 1].places;
    });
    return fewest;
}

std::uint32_t Letters::Grams::mark(std::uint64_t key, size_t block)
{
    const std::uint64_t a = key >> 21;
    const std::uint64_t b = key & 0x1FFFFFu;
    std::uint32_t *slot = nullptr;
    if (a < kSmall && b < kSmall) {
        slot = &direct[size_t(a * kSmall + b)];
    } else {
        const auto it = other.find(key);
        if (it != other.end())
            slot = &it->second;
        else if (int(bits.size()) < kMaxGrams)
            slot = &other.emplace(key, 0).first->second;
    }
    if (slot && *slot == 0) {
        if (int(bits.size()) >= kMaxGrams)
            slot = nullptr;
        else {
            bits.emplace_back(words, 0);
            *slot = std::uint32_t(bits.size());
        }
    }
    if (!slot) {
        complete = false;
        return 0;
    }
    bits[*slot - 1][block / 64] |= std::uint64_t(1) << (block % 64);
    return *slot;
}

void Letters::Grams::markText(std::string_view text, size_t block, std::optional<std::uint32_t> place)
{
    std::uint32_t previous = 0;
    eachLetter(text, [&](std::uint32_t cp) {
        const std::uint32_t slot = mark(cp, block);
        if (place && slot != 0 && exactCap > 0)
            noteExact(slot, *place);
        if (previous != 0)
            mark(pairKey(previous, cp), block);
        previous = cp;
    });
}

bool Letters::candidates(const Grams &grams, const std::string &needle, std::vector<std::uint64_t> &out)
{
    const std::vector<std::uint64_t> keys = needleKeys(needle);
    out.assign(grams.words, keys.empty() ? 0 : ~std::uint64_t(0));
    for (const auto key : keys) {
        const auto *bits = grams.find(key);
        if (!bits) {
            if (!grams.complete)
                return false; // not kept: it may be there
            std::fill(out.begin(), out.end(), 0); // no product holds it
            return true;
        }
        for (size_t w = 0; w < out.size(); ++w)
            out[w] &= (*bits)[w];
    }
    return true;
}

namespace {

TestingGate<bool> &buildGate()
{
    static TestingGate<bool> gate;
    return gate;
}

TestingGate<> &fillGate()
{
    static TestingGate<> gate;
    return gate;
}

// The candidate blocks from `from` on, in order, each given to `visit` until it answers false.
template <typename Visit>
void eachCandidate(const std::vector<std::uint64_t> &blocks, size_t from, size_t count, Visit visit)
{
    for (size_t b = from; b < count;) {
        const std::uint64_t rest = blocks[b / 64] >> (b % 64);
        if (rest == 0) {
            b = (b / 64 + 1) * 64; // the rest of this word holds none
            continue;
        }
        b += size_t(__builtin_ctzll(rest));
        if (b >= count || !visit(b))
            return;
        ++b;
    }
}

} // namespace

struct ProductGramIndex::Published
{
    std::mutex mutex;
    std::vector<std::shared_ptr<const Committed>> last; // the newest at the back
};

struct ProductGramIndex::Slot
{
    std::mutex mutex;
    std::optional<std::uint64_t> building; // the version a build runs for
    std::optional<std::uint64_t> failed;   // the version whose build failed: not tried again
    std::shared_ptr<Letters> built;
    std::uint64_t builtFor = 0;
    std::shared_ptr<const Places> placed; // the running build's, once its first pass read them
    std::uint64_t placedFor = 0;
    std::atomic<bool> stop{false};
    std::atomic<int> held{0};
};

ProductGramIndex::ProductGramIndex(std::shared_ptr<BesideConnection> beside)
    : m_beside(std::move(beside)), m_slot(std::make_shared<Slot>()), m_published(std::make_shared<Published>())
{
}

ProductGramIndex::~ProductGramIndex() { stopBuilding(); }

// The thread a first sync's letters are added on: a pool of one thread runs the batches one
// after another, in the order handed.
class ProductGramIndex::Filler
{
public:
    explicit Filler(std::shared_ptr<Filling> filling) : m_filling(std::move(filling)) { m_pool.setMaxThreadCount(1); }
    ~Filler()
    {
        m_pool.clear(); // the batches not begun go with the letters
        m_pool.waitForDone();
    }
    Filler(const Filler &) = delete;
    Filler &operator=(const Filler &) = delete;

    void add(std::vector<FoldedTexts> batch)
    {
        if (m_failed)
            return;
        // Freed with the job, on that thread, not on the worker.
        m_pool.start([this, batch = std::make_shared<const std::vector<FoldedTexts>>(std::move(batch))] {
            if (m_failed)
                return;
            fillGate().pass();
            try {
                for (const FoldedTexts &t : *batch)
                    m_filling->add(t.id, t.folded);
            } catch (...) {
                logCaught(lcDatabase, "the first sync's letters were given up");
                m_failed = true;
            }
        });
    }
    // Once every batch handed so far is added: false when one failed.
    bool wait()
    {
        m_pool.waitForDone();
        return !m_failed;
    }

private:
    const std::shared_ptr<Filling> m_filling;
    std::atomic<bool> m_failed{false};
    QThreadPool m_pool; // last: gone first, once its jobs are
};

void ProductGramIndex::settleFilling()
{
    if (m_filler && !m_filler->wait()) {
        // The letters lack a batch: the searches read without them, as before the first batch.
        m_filler.reset();
        m_filling.reset();
        m_filledTo.reset();
    }
}

void ProductGramIndex::stopBuilding() { m_slot->stop = true; }

void ProductGramIndex::holdBuilds(bool held)
{
    if (held) {
        ++m_slot->held;
        stopBuilding();
    } else {
        --m_slot->held;
    }
}

void ProductGramIndex::setBuildGateForTesting(std::function<void(bool)> gate)
{
    buildGate().set(std::move(gate));
}

void ProductGramIndex::setFillGateForTesting(std::function<void()> gate) { fillGate().set(std::move(gate)); }

namespace {

std::atomic<int> maxChangedForTesting{0};

} // namespace

void ProductGramIndex::setMaxChangedForTesting(int count) { maxChangedForTesting = count; }

size_t ProductGramIndex::maxChanged(size_t products)
{
    const int testBound = maxChangedForTesting;
    return std::min(size_t(testBound > 0 ? testBound : kMaxChanged), products / kChangedShare);
}

std::shared_ptr<const Letters> ProductGramIndex::ready(SqliteSession &session, std::uint64_t productsVersion)
{
    settleFilling();
    if (m_current && m_currentVersion == productsVersion)
        return m_current;
    if (m_changedTo != productsVersion) {
        m_current.reset(); // out of date: its memory goes now, not after the next build
        forgetChanges();
    }
    if (m_filledTo != productsVersion) {
        m_filler.reset();
        m_filling.reset(); // the products changed since by other writes than the first sync's
        m_filledTo.reset();
    }
    std::lock_guard lock(m_slot->mutex);
    if (m_slot->built && m_slot->builtFor == productsVersion) {
        m_current = std::move(m_slot->built);
        m_currentVersion = productsVersion;
        forgetChanges();
        m_filler.reset();
        m_filling.reset(); // the letters index says more
        m_filledTo.reset();
        return m_current;
    }
    m_slot->built.reset();
    if (m_slot->building || m_slot->failed == productsVersion || m_slot->held > 0 || session.inTransaction())
        return nullptr;
    const auto side = m_beside ? m_beside->get() : nullptr;
    if (!side)
        return nullptr;
    m_slot->building = productsVersion;
    m_slot->stop = false;
    // The job holds the slot, never this index or the connection it runs on.
    side->runDetached([slot = m_slot, productsVersion](SqliteSession &s) {
        const QString saved = s.target().isEmpty() ? QString() : s.target() + QLatin1String(kSavedSuffix);
        std::shared_ptr<Letters> built;
        bool loaded = false;
        try {
            // One pass over each table: a larger cache would only hold pages read once, beside
            // the letters in use and the ones being built.
            s.execute(QStringLiteral("PRAGMA cache_size = -256"));
            buildGate().pass(false);
            const auto placed = [&](std::shared_ptr<const Places> places) {
                {
                    std::lock_guard lock(slot->mutex);
                    slot->placed = std::move(places);
                    slot->placedFor = productsVersion;
                }
                buildGate().pass(true);
            };
            if (!saved.isEmpty())
                built = load(s, saved, placed);
            loaded = built != nullptr;
            if (!loaded)
                built = build(s, slot->stop, placed);
        } catch (...) {
            // Given up or failed: the short searches walk the names meanwhile.
        }
        const std::shared_ptr<const Letters> toSave = loaded || saved.isEmpty() ? nullptr : built;
        {
            std::lock_guard lock(slot->mutex);
            slot->building.reset();
            slot->placed.reset(); // the letters hold them now
            if (built) {
                slot->built = std::move(built);
                slot->builtFor = productsVersion;
            } else if (!slot->stop) {
                slot->failed = productsVersion;
            }
        }
        // Once in use: the letters never change, so the worker may read them meanwhile. Not
        // when the products changed since they were read: such a file would never be read.
        if (toSave && Letters::sourceOf(s) == toSave->m_source)
            save(*toSave, saved);
        // The pages read are of no more use: the next build comes after the products changed,
        // and its read finds them stale. Dropped now, they do not sit through the next sync
        // (adding to its peak) while this connection waits.
        s.execute(QStringLiteral("PRAGMA shrink_memory"));
    });
    return nullptr;
}

void ProductGramIndex::forgetChanges()
{
    m_changedTo.reset();
    m_changes.reset();
    m_changesShared = false;
}

void ProductGramIndex::written(SqliteSession &session, std::uint64_t before, std::uint64_t after,
                               const std::vector<std::int64_t> &ids)
{
    if (!m_current || m_changedTo.value_or(m_currentVersion) != before) {
        forgetChanges(); // some write between was not told: the letters wait for their build
        return;
    }
    std::vector<std::int64_t> sorted = ids;
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    // Published ones are read beside the worker as they are: this write changes a copy.
    auto changes = !m_changes ? std::make_shared<Changes>() : m_changesShared ? m_changes->copy() : m_changes;
    m_changesShared = false;
    std::vector<std::int64_t> &held = changes->m_ids;
    const auto added = std::count_if(sorted.begin(), sorted.end(),
                                     [&](std::int64_t id) { return !std::binary_search(held.begin(), held.end(), id); });
    if (held.size() + size_t(added) > maxChanged(m_current->places()->m_byId.size())) {
        // No search can use these letters any more: their memory goes now, not at the next build.
        forgetChanges();
        m_current.reset();
        return;
    }
    // Their texts as written; a removed product has none.
    std::vector<Changes::Row> fresh;
    fresh.reserve(sorted.size());
    PreparedStatement span(session, QStringLiteral("SELECT p.\"id\", p.\"name\", c.\"c0\", c.\"c1\", c.\"c2\", c.\"c3\""
                                                   " FROM \"products\" p JOIN \"product_search_content\" c ON c.\"id\" = p.\"id\""
                                                   " WHERE p.\"id\" BETWEEN ? AND ? ORDER BY p.\"id\""));
    PreparedStatement one(session, QStringLiteral("SELECT p.\"id\", p.\"name\", c.\"c0\", c.\"c1\", c.\"c2\", c.\"c3\""
                                                  " FROM \"products\" p JOIN \"product_search_content\" c ON c.\"id\" = p.\"id\""
                                                  " WHERE p.\"id\" = ?"));
    rowsOfKeys(sorted, span, one, [&](std::int64_t id, const RawRow &r) {
        const std::string_view folded[4] = {r.text(2), r.text(3), r.text(4), r.text(5)};
        fresh.emplace_back(id, r.text(1), folded);
    });
    // The earlier rows of the products this write left alone stay where they are; these go
    // among them. Only this write's rows are made: the kept ones are never copied whole.
    const size_t heldBefore = held.size();
    for (const std::int64_t id : sorted)
        if (!std::binary_search(held.begin(), held.begin() + std::ptrdiff_t(heldBefore), id))
            held.push_back(id);
    std::inplace_merge(held.begin(), held.begin() + std::ptrdiff_t(heldBefore), held.end());
    std::vector<Changes::Row> &rows = changes->m_byId;
    changes->m_byName.clear();
    std::erase_if(rows, [&](const Changes::Row &row) { return std::binary_search(sorted.begin(), sorted.end(), row.id); });
    const size_t kept = rows.size();
    std::move(fresh.begin(), fresh.end(), std::back_inserter(rows));
    std::inplace_merge(rows.begin(), rows.begin() + std::ptrdiff_t(kept), rows.end(),
                       [](const Changes::Row &a, const Changes::Row &b) { return a.id < b.id; });
    m_changes = std::move(changes);
    m_changedTo = after;
}

ProductGramIndex::InUse ProductGramIndex::inUse(SqliteSession &session, std::uint64_t productsVersion)
{
    if (auto letters = ready(session, productsVersion))
        return {std::move(letters), nullptr, nullptr};
    if (m_filling && m_filledTo == productsVersion)
        return {nullptr, nullptr, m_filling->view()};
    if (!m_current || !m_changes || m_changedTo != productsVersion)
        return {};
    Changes &changes = *m_changes;
    if (changes.m_byName.size() != changes.m_byId.size()) {
        changes.m_byName.clear();
        for (const auto &row : changes.m_byId)
            changes.m_byName.push_back(&row);
        std::sort(changes.m_byName.begin(), changes.m_byName.end(), [](const Changes::Row *a, const Changes::Row *b) {
            return std::pair(a->name(), a->id) < std::pair(b->name(), b->id);
        });
    }
    return {m_current, m_changes, nullptr};
}

ProductGramIndex::Changes::Row::Row(std::int64_t id, std::string_view name, const std::string_view (&folded)[4])
    : id(id)
{
    size_t size = name.size();
    for (const auto text : folded)
        size += text.size();
    std::shared_ptr<char[]> texts(new char[std::max<size_t>(size, 1)]);
    char *at = std::copy(name.begin(), name.end(), texts.get());
    m_ends[0] = std::uint32_t(name.size());
    for (int i = 0; i < 4; ++i) {
        at = std::copy(folded[i].begin(), folded[i].end(), at);
        m_ends[i + 1] = std::uint32_t(at - texts.get());
    }
    m_texts = std::move(texts);
}

std::shared_ptr<ProductGramIndex::Changes> ProductGramIndex::Changes::copy() const
{
    auto out = std::make_shared<Changes>();
    out->m_ids = m_ids;
    out->m_byId = m_byId; // the texts shared
    return out;           // its name order made again when next in use
}

bool ProductGramIndex::Changes::holds(std::int64_t id) const { return std::binary_search(m_ids.begin(), m_ids.end(), id); }

const ProductGramIndex::Changes::Row *ProductGramIndex::Changes::row(std::int64_t id) const
{
    const auto at = std::lower_bound(m_byId.begin(), m_byId.end(), id, [](const Row &r, std::int64_t key) { return r.id < key; });
    return at != m_byId.end() && at->id == id ? &*at : nullptr;
}

std::shared_ptr<const Places> ProductGramIndex::places(SqliteSession &session, std::uint64_t productsVersion)
{
    if (const auto letters = ready(session, productsVersion))
        return letters->places();
    std::lock_guard lock(m_slot->mutex);
    if (m_slot->placed && m_slot->placedFor == productsVersion)
        return m_slot->placed;
    return nullptr;
}

// ---- a first sync's letters, as it writes ---------------------------------------------------

// The letters and pairs seen so far, each with a slot. Only ever added to, and only by the
// thread that fills: its own look-ups need no lock, an addition and the look-ups of every
// other thread take the lock.
struct ProductGramIndex::Filled::Keys
{
    mutable std::mutex mutex;
    std::vector<std::uint32_t> direct = std::vector<std::uint32_t>(size_t(kSmall) * kSmall, 0); // slot + 1; 0: none
    std::unordered_map<std::uint64_t, std::uint32_t> other;
    std::uint32_t count = 0;
    std::atomic<bool> complete{true};

    // The thread that fills: the key's slot + 1, added when new; 0 once no more are kept.
    std::uint32_t slotOf(std::uint64_t key)
    {
        const std::uint64_t a = key >> 21;
        const std::uint64_t b = key & 0x1FFFFFu;
        std::uint32_t *at = nullptr;
        if (a < kSmall && b < kSmall) {
            at = &direct[size_t(a * kSmall + b)];
            if (*at != 0)
                return *at;
        } else if (const auto it = other.find(key); it != other.end()) {
            return it->second;
        }
        if (count >= std::uint32_t(kMaxGrams)) {
            complete = false;
            return 0;
        }
        std::lock_guard lock(mutex);
        ++count;
        if (at)
            *at = count;
        else
            other.emplace(key, count);
        return count;
    }
    // Any thread: the key's slot + 1; 0 when it has none.
    std::uint32_t find(std::uint64_t key) const
    {
        const std::uint64_t a = key >> 21;
        const std::uint64_t b = key & 0x1FFFFFu;
        std::lock_guard lock(mutex);
        if (a < kSmall && b < kSmall)
            return direct[size_t(a * kSmall + b)];
        const auto it = other.find(key);
        return it != other.end() ? it->second : 0;
    }
};

// The blocks of a stretch of the products: each block's id span, and for each slot its bits
// over the four texts and over the name and description, in words kept only for the slots
// some block of the chunk holds.
struct ProductGramIndex::Filled::Chunk
{
    static constexpr size_t kBlocks = 1024;
    static constexpr size_t kWords = kBlocks / 64;
    struct Bits
    {
        std::vector<std::uint32_t> at; // by slot: where its words start / kWords + 1; 0: none here
        std::vector<std::uint64_t> words;
        void mark(std::uint32_t slot, size_t block)
        {
            if (at.size() < slot)
                at.resize(slot, 0);
            std::uint32_t &where = at[slot - 1];
            if (where == 0) {
                words.resize(words.size() + kWords, 0);
                where = std::uint32_t(words.size() / kWords);
            }
            words[(where - 1) * kWords + block / 64] |= std::uint64_t(1) << (block % 64);
        }
        const std::uint64_t *of(std::uint32_t slot) const
        {
            return slot <= at.size() && at[slot - 1] != 0 ? &words[(at[slot - 1] - 1) * kWords] : nullptr;
        }
    };
    std::vector<std::pair<std::int64_t, std::int64_t>> spans; // by block: its lowest and highest id
    Bits fourTexts;
    Bits nameAndDescription;
};

namespace {

std::atomic<size_t> readAllRowsForTesting{0};

} // namespace

void ProductGramIndex::Filled::setReadAllRowsForTesting(size_t rows) { readAllRowsForTesting = rows; }

ProductGramIndex::Filling::Filling() : m_keys(std::make_shared<Filled::Keys>()) {}

ProductGramIndex::Filling::~Filling() = default;

void ProductGramIndex::Filling::add(std::int64_t id, const std::string (&folded)[4])
{
    using Chunk = Filled::Chunk;
    const size_t block = m_products / size_t(kBlock);
    if (!m_open || block / Chunk::kBlocks > m_sealed.size()) {
        if (m_open)
            m_sealed.push_back(std::move(m_open)); // no product comes to it any more
        m_open = std::make_shared<Chunk>();
    }
    const size_t inChunk = block % Chunk::kBlocks;
    if (m_open->spans.size() == inChunk)
        m_open->spans.emplace_back(id, id);
    auto &span = m_open->spans.back();
    span.first = std::min(span.first, id);
    span.second = std::max(span.second, id);
    for (int i = 0; i < 4; ++i) {
        const bool named = i == 0 || i == 3;
        std::uint32_t previous = 0;
        eachLetter(folded[i], [&](std::uint32_t cp) {
            const auto mark = [&](std::uint64_t key) {
                if (const std::uint32_t slot = m_keys->slotOf(key); slot != 0) {
                    m_open->fourTexts.mark(slot, inChunk);
                    if (named)
                        m_open->nameAndDescription.mark(slot, inChunk);
                }
            };
            mark(cp);
            if (previous != 0)
                mark(pairKey(previous, cp));
            previous = cp;
        });
    }
    ++m_products;
    m_view.reset();
}

std::shared_ptr<const ProductGramIndex::Filled> ProductGramIndex::Filling::view()
{
    if (!m_view) {
        auto view = std::make_shared<Filled>();
        view->m_keys = m_keys;
        view->m_complete = m_keys->complete;
        view->m_chunks = m_sealed;
        if (m_open)
            view->m_chunks.push_back(std::make_shared<const Filled::Chunk>(*m_open));
        view->m_products = m_products;
        m_view = std::move(view);
    }
    return m_view;
}

std::vector<std::uint64_t> ProductGramIndex::Filled::candidates(const std::string &needle, bool fourTexts) const
{
    const std::vector<std::uint64_t> keys = needleKeys(needle);
    std::vector<std::uint32_t> keySlots; // 0: not kept
    for (const auto key : keys)
        keySlots.push_back(m_keys->find(key));
    const size_t blocks = (m_products + size_t(kBlock) - 1) / size_t(kBlock);
    std::vector<std::uint64_t> out((blocks + 63) / 64, 0);
    for (size_t c = 0; c < m_chunks.size(); ++c) {
        const Chunk::Bits &bits = fourTexts ? m_chunks[c]->fourTexts : m_chunks[c]->nameAndDescription;
        std::uint64_t words[Chunk::kWords];
        std::fill(std::begin(words), std::end(words), keys.empty() ? 0 : ~std::uint64_t(0));
        for (const auto slot : keySlots) {
            const std::uint64_t *held = slot != 0 ? bits.of(slot) : nullptr;
            if (!held) {
                if (slot != 0 || m_complete) {
                    std::fill(std::begin(words), std::end(words), 0); // no product of the chunk holds it
                    break;
                }
                continue; // not kept: any block may hold it
            }
            for (size_t w = 0; w < Chunk::kWords; ++w)
                words[w] &= held[w];
        }
        for (size_t w = 0; w < Chunk::kWords && c * Chunk::kWords + w < out.size(); ++w)
            out[c * Chunk::kWords + w] = words[w];
    }
    if (blocks % 64 != 0 && !out.empty())
        out.back() &= (std::uint64_t(1) << (blocks % 64)) - 1;
    return out;
}

std::vector<std::pair<std::int64_t, std::int64_t>> ProductGramIndex::Filled::spans(const std::vector<std::uint64_t> &blocks) const
{
    std::vector<std::pair<std::int64_t, std::int64_t>> out;
    const size_t count = (m_products + size_t(kBlock) - 1) / size_t(kBlock);
    eachCandidate(blocks, 0, count, [&](size_t b) {
        out.push_back(m_chunks[b / Chunk::kBlocks]->spans[b % Chunk::kBlocks]);
        return true;
    });
    std::sort(out.begin(), out.end());
    std::vector<std::pair<std::int64_t, std::int64_t>> merged;
    for (const auto &span : out) {
        if (!merged.empty() && span.first <= merged.back().second + 1)
            merged.back().second = std::max(merged.back().second, span.second);
        else
            merged.push_back(span);
    }
    return merged;
}

ProductGramIndex::Walk ProductGramIndex::Filled::byName(SqliteSession &session, const std::string &needle,
                                                        const std::optional<std::pair<std::string, std::int64_t>> &after,
                                                        int limit, int scanLimit) const
{
    Walk walk;
    const auto blocks = candidates(needle, true);
    size_t count = 0;
    for (const auto w : blocks)
        count += size_t(__builtin_popcountll(w));
    if (count == 0)
        return walk;
    const auto inSpans = spans(blocks);
    PreparedStatement active(session, QStringLiteral("SELECT \"name\" FROM \"products\" WHERE \"id\" = ? AND \"is_active\" = 1"));
    const auto holds = [&](const RawRow &r, int from) {
        for (int i = from; i < from + 4; ++i)
            if (r.text(i).find(needle) != std::string_view::npos)
                return true;
        return false;
    };
    using Key = std::pair<std::string, std::int64_t>;
    const size_t readAll = readAllRowsForTesting > 0 ? size_t(readAllRowsForTesting) : kReadAllRows;
    std::vector<std::int64_t> found;
    bool all = count * size_t(kBlock) <= readAll;
    if (all) {
        // Few blocks: every hit is read, and the page is theirs in name order; unless they are
        // many, which the names then give a page of within a few rows.
        PreparedStatement rows(session, QStringLiteral("SELECT \"id\", \"c0\", \"c1\", \"c2\", \"c3\" FROM \"product_search_content\""
                                                       " WHERE \"id\" BETWEEN ? AND ? ORDER BY \"id\""));
        for (const auto &[low, high] : inSpans) {
            rows.bind(1, low);
            rows.bind(2, high);
            rows.each([&](const RawRow &r) {
                if (!all || !holds(r, 1))
                    return;
                if (found.size() == kReadAllHits)
                    all = false;
                else
                    found.push_back(r.integer(0));
            });
            if (!all)
                break;
        }
    }
    if (all) {
        std::vector<Key> hits;
        hits.reserve(found.size());
        for (const auto id : found) {
            active.bind(1, id);
            active.each([&](const RawRow &r) { hits.emplace_back(std::string(r.text(0)), id); });
        }
        std::sort(hits.begin(), hits.end()); // the stored names compare as their bytes, as the name index orders them
        auto at = after ? std::upper_bound(hits.begin(), hits.end(), *after) : hits.begin();
        for (; at != hits.end() && int(walk.hits.size()) < limit; ++at)
            walk.hits.push_back(at->second);
        if (at != hits.end())
            walk.stoppedAt = *std::prev(at);
        return walk;
    }
    // Many blocks, so many hits: the names are walked (the name index alone), and the texts read
    // only of the products in those blocks.
    PreparedStatement texts(session, QStringLiteral("SELECT \"id\", \"c0\", \"c1\", \"c2\", \"c3\" FROM \"product_search_content\""
                                                    " WHERE \"id\" = ?"));
    const auto inBlocks = [&](std::int64_t id) {
        const auto it = std::upper_bound(inSpans.begin(), inSpans.end(), std::pair{id, std::numeric_limits<std::int64_t>::max()});
        return it != inSpans.begin() && std::prev(it)->second >= id;
    };
    std::optional<Key> at = after;
    int looked = 0;
    // In chunks that grow as the hits stay away: a broad text fills its page within the first.
    int step = 256;
    while (looked < scanLimit) {
        const int chunk = std::min(step, scanLimit - looked);
        step = std::min(step * 4, 16384);
        PreparedStatement names(session, QStringLiteral("SELECT \"id\", \"name\" FROM \"products\"")
                                             + (at ? QStringLiteral(" WHERE (\"name\", \"id\") > (?, ?)") : QString())
                                             + QStringLiteral(" ORDER BY \"name\", \"id\" LIMIT ?"));
        int bind = 1;
        if (at) {
            names.bindUtf8(bind++, at->first);
            names.bind(bind++, at->second);
        }
        names.bind(bind, std::int64_t(chunk));
        int got = 0;
        bool full = false;
        names.each([&](const RawRow &r) {
            if (full)
                return;
            const std::int64_t id = r.integer(0);
            bool hit = false;
            if (inBlocks(id)) {
                texts.bind(1, id);
                texts.each([&](const RawRow &t) { hit = holds(t, 1); });
                if (hit) {
                    active.bind(1, id);
                    bool on = false;
                    active.each([&](const RawRow &) { on = true; });
                    hit = on;
                }
            }
            ++got;
            at = Key{std::string(r.text(1)), id};
            if (hit) {
                walk.hits.push_back(id);
                full = int(walk.hits.size()) == limit;
            }
        });
        looked += got;
        if (full) {
            walk.stoppedAt = at;
            return walk;
        }
        if (got < chunk)
            return walk; // the end of the names
    }
    walk.stoppedAt = at;
    return walk;
}

ProductGramIndex::Walk ProductGramIndex::Filled::byId(SqliteSession &session, const std::string &needle,
                                                      std::optional<std::int64_t> afterId, int limit, int scanLimit) const
{
    Walk walk;
    const auto inSpans = spans(candidates(needle, false));
    PreparedStatement rows(session, QStringLiteral("SELECT \"id\", \"c0\", \"c3\" FROM \"product_search_content\""
                                                   " WHERE \"id\" BETWEEN ? AND ? ORDER BY \"id\" LIMIT ?"));
    int looked = 0;
    for (const auto &[low, high] : inSpans) {
        if (afterId && high <= *afterId)
            continue;
        const std::int64_t from = afterId ? std::max(low, *afterId + 1) : low;
        rows.bind(1, from);
        rows.bind(2, high);
        rows.bind(3, std::int64_t(scanLimit - looked));
        bool full = false;
        rows.each([&](const RawRow &r) {
            if (full)
                return;
            ++looked;
            const std::int64_t id = r.integer(0);
            walk.stoppedAt = std::pair{std::string(), id};
            if (r.text(1).find(needle) != std::string_view::npos || r.text(2).find(needle) != std::string_view::npos) {
                walk.hits.push_back(id);
                full = int(walk.hits.size()) == limit;
            }
        });
        if (full || looked >= scanLimit)
            return walk;
    }
    walk.stoppedAt.reset(); // every block that may hold it was read
    return walk;
}

void ProductGramIndex::startFilling()
{
    m_filler.reset();
    m_filling = std::make_shared<Filling>();
    m_filledTo.reset();
}

void ProductGramIndex::fill(std::vector<FoldedTexts> batch)
{
    if (!m_filling || batch.empty())
        return;
    if (!m_filler)
        m_filler = std::make_unique<Filler>(m_filling);
    m_filler->add(std::move(batch));
}

void ProductGramIndex::filledTo(std::uint64_t productsVersion)
{
    if (m_filling)
        m_filledTo = productsVersion;
}

void ProductGramIndex::publish(SqliteSession &session, std::uint64_t productsVersion)
{
    auto told = std::make_shared<Committed>();
    told->generation = sql::toInt(session.scalar(QStringLiteral("SELECT \"generation\" FROM \"products_generation\" WHERE \"id\" = 1")),
                                  QStringLiteral("generation"));
    told->inUse = inUse(session, productsVersion); // the changes' name order made here, before they are shared
    if (told->inUse.changes)
        m_changesShared = true;
    std::lock_guard lock(m_published->mutex);
    auto &last = m_published->last;
    last.push_back(std::move(told));
    if (last.size() > 2)
        last.erase(last.begin());
}

void ProductGramIndex::unpublish()
{
    std::lock_guard lock(m_published->mutex);
    m_published->last.clear();
}

std::shared_ptr<const ProductGramIndex::Committed> ProductGramIndex::committed(SqliteSession &session) const
{
    std::int64_t generation = 0;
    bool found = false;
    session.selectRaw(QStringLiteral("SELECT \"generation\" FROM \"products_generation\" WHERE \"id\" = 1"), {}, [&](const RawRow &r) {
        generation = r.integer(0);
        found = true;
    });
    if (!found)
        return nullptr;
    std::lock_guard lock(m_published->mutex);
    const auto &last = m_published->last;
    for (auto it = last.rbegin(); it != last.rend(); ++it)
        if ((*it)->generation == generation)
            return *it;
    return nullptr;
}

std::shared_ptr<Letters> ProductGramIndex::build(SqliteSession &session, const std::atomic<bool> &stop,
                                                 const std::function<void(std::shared_ptr<const Places>)> &placed)
{
    auto letters = std::make_shared<Letters>();
    int row = 0;
    const auto check = [&] {
        if ((++row & 4095) == 0 && stop)
            throw DatabaseError(QStringLiteral("The letters index was given up"));
    };
    session.transaction([&] { // one read of the products and their rows, as they are at its start
        letters->m_source = Letters::sourceOf(session);
        // Name order from the name index alone (it holds the name and the row id).
        auto read = std::make_shared<Places>();
        std::vector<PlaceOf> &places = read->m_byId;
        // Sized once: grown as read, the array is held twice as it moves (at a million
        // products, beside the letters still in use).
        std::int64_t count = 0;
        session.selectRaw(QStringLiteral("SELECT count(*) FROM \"products\""), {}, [&](const RawRow &r) { count = r.integer(0); });
        places.reserve(size_t(count));
        letters->m_nameStarts.reserve(size_t((count + kBlock - 1) / kBlock));
        session.selectRaw(QStringLiteral("SELECT \"id\", \"name\" FROM \"products\" ORDER BY \"name\", \"id\""), {},
                          [&](const RawRow &r) {
                              check();
                              const auto place = std::uint32_t(places.size());
                              if (place % kBlock == 0)
                                  letters->m_nameStarts.emplace_back(std::string(r.text(1)), r.integer(0));
                              places.emplace_back(r.integer(0), place);
                          });
        std::sort(places.begin(), places.end(), [](const PlaceOf &a, const PlaceOf &b) { return a.id() < b.id(); });
        letters->m_places = read;
        if (placed)
            placed(read); // a text's hits are put in name order from here on, while the letters are read
        const size_t blocks = (places.size() + kBlock - 1) / kBlock;
        letters->m_nameOrder.reset(blocks);
        // A letter held by one product in four blocks or fewer (on average) is kept exactly.
        // Every letter's list is held until it passes that: about 1 MB more at a million
        // products while the build reads.
        letters->m_nameOrder.exactCap = std::max<size_t>(blocks / 4, kBlock);
        letters->m_idOrder.reset(blocks);
        letters->m_idStarts.reserve(blocks);
        for (size_t i = 0; i < places.size(); i += kBlock)
            letters->m_idStarts.push_back(places[i].id());
        // The search rows in id order, the order both tables are stored in.
        size_t at = 0;
        session.selectRaw(QStringLiteral("SELECT \"id\", \"c0\", \"c1\", \"c2\", \"c3\" FROM \"product_search_content\" ORDER BY \"id\""),
                          {}, [&](const RawRow &r) {
                              check();
                              const std::int64_t id = r.integer(0);
                              while (at < places.size() && places[at].id() < id)
                                  ++at;
                              if (at == places.size() || places[at].id() != id)
                                  return; // no such product: the table is not in step, which the caller saw to
                              const std::uint32_t place = places[at].place;
                              const size_t byName = place / kBlock;
                              const size_t byId = at / kBlock;
                              for (int i = 1; i <= 4; ++i)
                                  letters->m_nameOrder.markText(r.text(i), byName, place);
                              letters->m_idOrder.markText(r.text(1), byId);
                              letters->m_idOrder.markText(r.text(4), byId);
                          });
        letters->m_nameOrder.finishExact();
    });
    return letters;
}

std::optional<Letters::Source> Letters::sourceOf(SqliteSession &session)
{
    Source source;
    bool found = false;
    try {
        session.selectRaw(QStringLiteral("SELECT \"store\", \"generation\" FROM \"products_generation\" WHERE \"id\" = 1"), {},
                          [&](const RawRow &r) {
                              source.store.assign(r.text(0));
                              source.generation = r.integer(1);
                              found = true;
                          });
        // The search table's record of its segments, which every write of it replaces.
        session.selectRaw(QStringLiteral("SELECT hex(\"block\") FROM \"product_search_data\" WHERE \"id\" = 10"), {},
                          [&](const RawRow &r) { source.segments.assign(r.text(0)); });
    } catch (const DatabaseError &) {
        return std::nullopt; // a file without them: nothing is saved from it
    }
    return found ? std::optional(source) : std::nullopt;
}

namespace {

// The saved letters' file: a header naming what they were read from, then each part in
// turn, ended by a sum of every byte before it. Written and read in the machine's own byte
// order: the file never leaves the machine (another reads it as damaged and builds anew).
constexpr char kSavedMagic[8] = {'m', 'r', 'v', 'g', 'r', 'a', 'm', 's'};
constexpr std::uint32_t kSavedFormat = 2; // 2: the exact products of rare letters

// A sum of the bytes in order, however they are cut into calls, which a damaged byte changes.
class ByteSum
{
public:
    void add(const char *data, size_t size)
    {
        while (size > 0 && m_filled != 0) {
            take(*data++);
            --size;
        }
        for (; size >= 8; data += 8, size -= 8) {
            std::uint64_t word;
            std::memcpy(&word, data, 8);
            mix(word);
        }
        while (size > 0) {
            take(*data++);
            --size;
        }
    }
    std::uint64_t value() const
    {
        std::uint64_t h = m_hash ^ (m_word + m_filled);
        h *= 0x9E3779B97F4A7C15ull;
        return h ^ (h >> 31);
    }

private:
    void take(char c)
    {
        m_word |= std::uint64_t(static_cast<unsigned char>(c)) << (8 * m_filled);
        if (++m_filled == 8) {
            mix(m_word);
            m_word = 0;
            m_filled = 0;
        }
    }
    void mix(std::uint64_t word)
    {
        m_hash = (m_hash ^ word) * 0x100000001B3ull;
        m_hash ^= m_hash >> 29;
    }
    std::uint64_t m_hash = 0xCBF29CE484222325ull;
    std::uint64_t m_word = 0;
    unsigned m_filled = 0;
};

class SavedWriter
{
public:
    explicit SavedWriter(const QString &path) : m_file(path) { m_ok = m_file.open(QIODevice::WriteOnly); }
    void bytes(const void *data, size_t size)
    {
        if (!m_ok || size == 0)
            return;
        m_sum.add(static_cast<const char *>(data), size);
        m_ok = m_file.write(static_cast<const char *>(data), qint64(size)) == qint64(size);
    }
    template <typename T>
    void value(T v)
    {
        bytes(&v, sizeof v);
    }
    void text(std::string_view t)
    {
        value(std::uint64_t(t.size()));
        bytes(t.data(), t.size());
    }
    // The sum of the bytes before, so a reader can trust them before reading on.
    void sumSoFar() { value(m_sum.value()); }
    bool commit()
    {
        const std::uint64_t sum = m_sum.value();
        if (m_ok)
            m_ok = m_file.write(reinterpret_cast<const char *>(&sum), sizeof sum) == qint64(sizeof sum);
        if (!m_ok) {
            m_file.cancelWriting();
            return false;
        }
        return m_file.commit();
    }

private:
    QSaveFile m_file;
    ByteSum m_sum;
    bool m_ok = false;
};

// Anything short, out of range or too large for what is left of the file.
struct Damaged
{
};

class SavedReader
{
public:
    explicit SavedReader(const QString &path) : m_file(path)
    {
        if (!m_file.open(QIODevice::ReadOnly))
            throw Damaged{};
        m_left = m_file.size() - qint64(sizeof(std::uint64_t)); // the sum at the end
        if (m_left < 0)
            throw Damaged{};
    }
    void bytes(void *data, size_t size)
    {
        if (qint64(size) > m_left || m_file.read(static_cast<char *>(data), qint64(size)) != qint64(size))
            throw Damaged{};
        m_left -= qint64(size);
        m_sum.add(static_cast<const char *>(data), size);
    }
    template <typename T>
    T value()
    {
        T v;
        bytes(&v, sizeof v);
        return v;
    }
    // A count of items of at least `each` bytes, at most what the rest of the file can hold.
    size_t count(size_t each)
    {
        const auto n = value<std::uint64_t>();
        if (n > std::uint64_t(m_left) / std::max<size_t>(each, 1))
            throw Damaged{};
        return size_t(n);
    }
    void text(std::string &out)
    {
        out.resize(count(1));
        bytes(out.data(), out.size());
    }
    void checkSum()
    {
        const std::uint64_t sum = m_sum.value();
        if (value<std::uint64_t>() != sum)
            throw Damaged{};
    }
    // Every byte read, and their sum the one saved.
    void finish()
    {
        std::uint64_t saved = 0;
        if (m_left != 0 || m_file.read(reinterpret_cast<char *>(&saved), sizeof saved) != qint64(sizeof saved)
            || saved != m_sum.value())
            throw Damaged{};
    }

private:
    QFile m_file;
    ByteSum m_sum;
    qint64 m_left = 0;
};

template <typename GramsT>
void writeGrams(SavedWriter &out, const GramsT &grams)
{
    out.value(std::uint8_t(grams.complete));
    out.value(std::uint64_t(grams.words));
    out.value(std::uint64_t(grams.bits.size()));
    for (const auto &bits : grams.bits)
        out.bytes(bits.data(), bits.size() * sizeof(std::uint64_t));
    std::uint64_t direct = 0;
    for (const auto slot : grams.direct)
        direct += slot != 0;
    out.value(direct);
    for (size_t i = 0; i < grams.direct.size(); ++i)
        if (grams.direct[i] != 0) {
            out.value(std::uint32_t(i));
            out.value(grams.direct[i]);
        }
    out.value(std::uint64_t(grams.other.size()));
    for (const auto &[key, slot] : grams.other) {
        out.value(key);
        out.value(slot);
    }
    std::uint64_t kept = 0;
    for (const auto &e : grams.exact)
        kept += e.kept;
    out.value(std::uint64_t(grams.exactCap));
    out.value(kept);
    for (size_t i = 0; i < grams.exact.size(); ++i)
        if (grams.exact[i].kept) {
            out.value(std::uint32_t(i + 1));
            out.value(std::uint64_t(grams.exact[i].places.size()));
            out.bytes(grams.exact[i].places.data(), grams.exact[i].places.size() * sizeof(std::uint32_t));
        }
}

template <typename GramsT>
void readGrams(SavedReader &in, GramsT &grams, size_t blocks)
{
    grams.reset(blocks);
    grams.complete = in.value<std::uint8_t>() != 0;
    if (in.value<std::uint64_t>() != grams.words)
        throw Damaged{};
    const size_t slotCount = in.count(grams.words * sizeof(std::uint64_t));
    if (slotCount > size_t(ProductGramIndex::kMaxGrams))
        throw Damaged{};
    grams.bits.resize(slotCount);
    for (auto &bits : grams.bits) {
        bits.resize(grams.words);
        in.bytes(bits.data(), bits.size() * sizeof(std::uint64_t));
    }
    const auto slotOf = [&] {
        const auto slot = in.value<std::uint32_t>();
        if (slot == 0 || slot > slotCount)
            throw Damaged{};
        return slot;
    };
    // Each letter or pair has a slot of its own.
    const auto entries = [&](size_t each) {
        const size_t n = in.count(each);
        if (n > slotCount)
            throw Damaged{};
        return n;
    };
    for (size_t n = entries(8); n > 0; --n) {
        const auto at = in.value<std::uint32_t>();
        if (at >= grams.direct.size())
            throw Damaged{};
        grams.direct[at] = slotOf();
    }
    for (size_t n = entries(12); n > 0; --n) {
        const auto key = in.value<std::uint64_t>();
        grams.other[key] = slotOf();
    }
    grams.exactCap = size_t(in.value<std::uint64_t>());
    if (grams.exactCap > std::max<size_t>(blocks, ProductGramIndex::kBlock))
        throw Damaged{};
    for (size_t n = entries(12); n > 0; --n) {
        const auto slot = slotOf();
        if (grams.exact.size() < slot)
            grams.exact.resize(slot);
        auto &e = grams.exact[slot - 1];
        if (e.kept)
            throw Damaged{};
        e.places.resize(in.count(sizeof(std::uint32_t)));
        if (e.places.size() > grams.exactCap)
            throw Damaged{};
        in.bytes(e.places.data(), e.places.size() * sizeof(std::uint32_t));
        for (size_t i = 0; i < e.places.size(); ++i)
            if (e.places[i] >= blocks * size_t(ProductGramIndex::kBlock) || (i > 0 && e.places[i - 1] >= e.places[i]))
                throw Damaged{};
        e.kept = true;
    }
}

} // namespace

bool ProductGramIndex::save(const Letters &letters, const QString &path)
{
    if (!letters.m_source || !letters.m_places)
        return false;
    SavedWriter out(path);
    out.bytes(kSavedMagic, sizeof kSavedMagic);
    out.value(kSavedFormat);
    out.value(std::uint32_t(kBlock));
    out.value(kSmall);
    out.text(letters.m_source->store);
    out.value(letters.m_source->generation);
    out.text(letters.m_source->segments);
    const auto &places = letters.m_places->m_byId;
    out.value(std::uint64_t(places.size()));
    out.bytes(places.data(), places.size() * sizeof(PlaceOf));
    out.sumSoFar();
    out.value(std::uint64_t(letters.m_nameStarts.size()));
    for (const auto &[name, id] : letters.m_nameStarts) {
        out.text(name);
        out.value(id);
    }
    out.value(std::uint64_t(letters.m_idStarts.size()));
    out.bytes(letters.m_idStarts.data(), letters.m_idStarts.size() * sizeof(std::int64_t));
    writeGrams(out, letters.m_nameOrder);
    writeGrams(out, letters.m_idOrder);
    return out.commit();
}

std::shared_ptr<Letters> ProductGramIndex::load(SqliteSession &session, const QString &path,
                                                const std::function<void(std::shared_ptr<const Places>)> &placed)
{
    if (!QFile::exists(path))
        return nullptr;
    std::optional<Letters::Source> now;
    std::optional<std::int64_t> lastId;
    try {
        session.transaction([&] { // the products as one read sees them
            now = Letters::sourceOf(session);
            // Counting a million products would take longer than the rest of the check.
            session.selectRaw(QStringLiteral("SELECT max(\"id\") FROM \"products\""), {}, [&](const RawRow &r) {
                if (!r.text(0).empty())
                    lastId = r.integer(0);
            });
        });
    } catch (const DatabaseError &) {
        return nullptr; // built instead, which tells its own failure
    }
    if (!now)
        return nullptr;
    try {
        SavedReader in(path);
        char magic[sizeof kSavedMagic];
        in.bytes(magic, sizeof magic);
        if (std::memcmp(magic, kSavedMagic, sizeof magic) != 0 || in.value<std::uint32_t>() != kSavedFormat
            || in.value<std::uint32_t>() != std::uint32_t(kBlock) || in.value<std::uint32_t>() != kSmall)
            return nullptr;
        auto letters = std::make_shared<Letters>();
        Letters::Source source;
        in.text(source.store);
        source.generation = in.value<std::int64_t>();
        in.text(source.segments);
        if (source != *now)
            return nullptr; // saved from other products
        auto read = std::make_shared<Places>();
        auto &places = read->m_byId;
        places.resize(in.count(sizeof(PlaceOf)));
        in.bytes(places.data(), places.size() * sizeof(PlaceOf));
        in.checkSum();
        if (places.empty() ? lastId.has_value() : places.back().id() != lastId)
            return nullptr;
        for (size_t i = 0; i < places.size(); ++i)
            if ((i > 0 && places[i - 1].id() >= places[i].id()) || places[i].place >= places.size())
                throw Damaged{};
        letters->m_places = read;
        if (placed)
            placed(read); // whole and sound: a text's hits are put in name order while the rest is read
        const size_t blocks = (places.size() + kBlock - 1) / kBlock;
        if (in.count(12) != blocks)
            throw Damaged{};
        letters->m_nameStarts.resize(blocks);
        for (auto &[name, id] : letters->m_nameStarts) {
            in.text(name);
            id = in.value<std::int64_t>();
        }
        if (in.count(sizeof(std::int64_t)) != blocks)
            throw Damaged{};
        letters->m_idStarts.resize(blocks);
        in.bytes(letters->m_idStarts.data(), blocks * sizeof(std::int64_t));
        for (size_t b = 0; b < blocks; ++b)
            if (letters->m_idStarts[b] != places[b * kBlock].id())
                throw Damaged{};
        readGrams(in, letters->m_nameOrder, blocks);
        readGrams(in, letters->m_idOrder, blocks);
        in.finish();
        letters->m_source = std::move(source);
        return letters;
    } catch (const Damaged &) {
        return nullptr;
    }
}

namespace {

// The texts of a product, folded as the search table holds them, hold the needle.
bool anyHolds(const ProductGramIndex::Changes::Row &row, std::initializer_list<int> which, const std::string &needle)
{
    for (const int i : which)
        if (row.folded(i).find(needle) != std::string_view::npos)
            return true;
    return false;
}

// A walk's rows in its order, `limit` hits and `scanLimit` products at most: those of the
// blocks read, and merged among them in order, the changed products that hold the needle.
template <typename Key>
struct WalkMerge
{
    ProductGramIndex::Walk &walk;
    int limit;
    int scanLimit;
    std::vector<std::pair<Key, std::int64_t>> changed; // (key, id) holding the needle, in order
    size_t nextChanged = 0;
    int looked = 0;
    bool full = false;

    // One product looked at; false once the page is full.
    template <typename Hit>
    bool look(const Key &key, std::int64_t id, Hit hit, const std::function<void(const Key &)> &stopAt)
    {
        if (full)
            return false;
        if (looked == scanLimit || int(walk.hits.size()) == limit) {
            full = true;
            return false;
        }
        ++looked;
        stopAt(key);
        if (hit())
            walk.hits.push_back(id);
        return true;
    }
    // The changed products before `key` (none: all that are left), `hit(id)` telling whether
    // one is a hit.
    template <typename Hit>
    void changedBefore(const std::optional<Key> &key, Hit hit, const std::function<void(const Key &)> &stopAt)
    {
        while (nextChanged < changed.size() && (!key || changed[nextChanged].first < *key)) {
            const auto &[at, id] = changed[nextChanged];
            if (!look(at, id, [&] { return hit(id); }, stopAt))
                return;
            ++nextChanged;
        }
    }
};

} // namespace

ProductGramIndex::Walk Letters::byName(SqliteSession &session, const std::string &needle,
                                       const std::optional<std::pair<std::string, std::int64_t>> &after, int limit,
                                       int scanLimit, const Changes *changes) const
{
    using Key = std::pair<std::string_view, std::int64_t>;
    Walk walk;
    std::vector<std::uint64_t> blocks;
    if (!candidates(m_nameOrder, needle, blocks)) {
        walk.known = false;
        return walk;
    }
    // The block holding the first product after the key: the last one starting at or before it.
    size_t from = 0;
    if (after)
        from = size_t(std::upper_bound(m_nameStarts.begin(), m_nameStarts.end(), *after) - m_nameStarts.begin());
    from = from > 0 ? from - 1 : 0;
    const std::optional<Key> afterKey = after ? std::optional(Key{after->first, after->second}) : std::nullopt;
    // A block's rows from its start to the next one's in the name index (which holds the name
    // and the id), each with its texts; whether a row is active is asked of the products
    // table for the rows that hold the needle alone: a block's every row there is a page
    // read of its own, most of them for nothing, and the first search after a start finds
    // none of them cached. A block holds no more than its own products and the changed ones.
    const QString select = QStringLiteral("SELECT p.\"id\", p.\"name\", c.\"c0\", c.\"c1\", c.\"c2\", c.\"c3\""
                                          " FROM \"products\" p JOIN \"product_search_content\" c ON c.\"id\" = p.\"id\""
                                          " WHERE (p.\"name\", p.\"id\") >= (?, ?)");
    const QString inOrder = QStringLiteral(" ORDER BY p.\"name\", p.\"id\" LIMIT ?");
    // A letter of the needle that few products hold names them exactly: the rows of a block
    // are then read from the name index alone, and the texts of those products alone.
    const std::vector<std::uint32_t> *exact = m_places ? m_nameOrder.exactFor(needle) : nullptr;
    const QString selectNames = QStringLiteral("SELECT p.\"id\", p.\"name\" FROM \"products\" p WHERE (p.\"name\", p.\"id\") >= (?, ?)");
    const QString before = QStringLiteral(" AND (p.\"name\", p.\"id\") < (?, ?)");
    PreparedStatement span(session, (exact ? selectNames : select) + before + inOrder);
    PreparedStatement last(session, (exact ? selectNames : select) + inOrder);
    std::optional<PreparedStatement> textsOf;
    if (exact)
        textsOf.emplace(session, QStringLiteral("SELECT \"c0\", \"c1\", \"c2\", \"c3\" FROM \"product_search_content\" WHERE \"id\" = ?"));
    const auto holds = [&](std::int64_t id) {
        if (const auto place = m_places->placeOf(id); place && !std::binary_search(exact->begin(), exact->end(), *place))
            return false; // its texts, unchanged since, lack the letter
        bool found = false;
        textsOf->bind(1, id);
        textsOf->each([&](const RawRow &r) {
            for (int i = 0; i < 4; ++i)
                found = found || r.text(i).find(needle) != std::string_view::npos;
        });
        return found;
    };
    PreparedStatement active(session, QStringLiteral("SELECT 1 FROM \"products\" WHERE \"id\" = ? AND \"is_active\" = 1"));
    const auto isActive = [&](std::int64_t id) {
        bool on = false;
        active.bind(1, id);
        active.each([&](const RawRow &) { on = true; });
        return on;
    };
    WalkMerge<Key> merge{walk, limit, scanLimit, {}};
    if (changes)
        for (const Changes::Row *row : changes->m_byName) {
            const Key key{row->name(), row->id};
            if ((!afterKey || key > *afterKey) && anyHolds(*row, {0, 1, 2, 3}, needle))
                merge.changed.emplace_back(key, row->id);
        }
    const std::function<void(const Key &)> stopAt = [&](const Key &key) { walk.stoppedAt = std::pair{std::string(key.first), key.second}; };
    const auto changedBefore = [&](const std::optional<Key> &key) { merge.changedBefore(key, isActive, stopAt); };
    const std::int64_t rowsAtMost = kBlock + (changes ? std::int64_t(changes->m_ids.size()) : 0);
    eachCandidate(blocks, from, m_nameStarts.size(), [&](size_t b) {
        const bool final = b + 1 == m_nameStarts.size();
        PreparedStatement &rows = final ? last : span;
        rows.bindUtf8(1, m_nameStarts[b].first);
        rows.bind(2, m_nameStarts[b].second);
        if (!final) {
            rows.bindUtf8(3, m_nameStarts[b + 1].first);
            rows.bind(4, m_nameStarts[b + 1].second);
        }
        rows.bind(final ? 3 : 5, rowsAtMost);
        rows.each([&](const RawRow &r) {
            const Key key{r.text(1), r.integer(0)};
            if (merge.full || (afterKey && key <= *afterKey) || (changes && changes->holds(key.second)))
                return;
            changedBefore(key);
            merge.look(key, key.second, [&] {
                if (exact)
                    return holds(key.second) && isActive(key.second);
                for (int i = 2; i <= 5; ++i)
                    if (r.text(i).find(needle) != std::string_view::npos)
                        return isActive(key.second);
                return false;
            }, stopAt);
        });
        return !merge.full;
    });
    if (!merge.full)
        changedBefore(std::nullopt);
    if (!merge.full)
        walk.stoppedAt.reset(); // every candidate looked at: the end
    return walk;
}

ProductGramIndex::Walk Letters::byId(SqliteSession &session, const std::string &needle, std::optional<std::int64_t> afterId,
                                     int limit, int scanLimit, const Changes *changes) const
{
    Walk walk;
    std::vector<std::uint64_t> blocks;
    if (!candidates(m_idOrder, needle, blocks)) {
        walk.known = false;
        return walk;
    }
    size_t from = 0;
    if (afterId)
        from = size_t(std::upper_bound(m_idStarts.begin(), m_idStarts.end(), *afterId) - m_idStarts.begin());
    from = from > 0 ? from - 1 : 0;
    // A block's rows from its first id to the next block's.
    const QString select = QStringLiteral("SELECT \"id\", \"c0\", \"c3\" FROM \"product_search_content\" WHERE \"id\" >= ?");
    const QString inOrder = QStringLiteral(" ORDER BY \"id\" LIMIT ?");
    PreparedStatement span(session, select + QStringLiteral(" AND \"id\" < ?") + inOrder);
    PreparedStatement last(session, select + inOrder);
    WalkMerge<std::int64_t> merge{walk, limit, scanLimit, {}};
    if (changes)
        for (const Changes::Row &row : changes->m_byId)
            if ((!afterId || row.id > *afterId) && anyHolds(row, {0, 3}, needle))
                merge.changed.emplace_back(row.id, row.id);
    const std::function<void(const std::int64_t &)> stopAt = [&](const std::int64_t &id) { walk.stoppedAt = std::pair{std::string(), id}; };
    // The changed ones were chosen by their texts already.
    const auto changedBefore = [&](std::optional<std::int64_t> key) { merge.changedBefore(key, [](std::int64_t) { return true; }, stopAt); };
    const std::int64_t rowsAtMost = kBlock + (changes ? std::int64_t(changes->m_ids.size()) : 0);
    eachCandidate(blocks, from, m_idStarts.size(), [&](size_t b) {
        const bool final = b + 1 == m_idStarts.size();
        PreparedStatement &rows = final ? last : span;
        rows.bind(1, m_idStarts[b]);
        if (!final)
            rows.bind(2, m_idStarts[b + 1]);
        rows.bind(final ? 2 : 3, rowsAtMost);
        rows.each([&](const RawRow &r) {
            const std::int64_t id = r.integer(0);
            if (merge.full || (afterId && id <= *afterId) || (changes && changes->holds(id)))
                return;
            changedBefore(id);
            merge.look(id, id, [&] {
                return r.text(1).find(needle) != std::string_view::npos || r.text(2).find(needle) != std::string_view::npos;
            }, stopAt);
        });
        return !merge.full;
    });
    if (!merge.full)
        changedBefore(std::nullopt);
    if (!merge.full)
        walk.stoppedAt.reset();
    return walk;
}

std::vector<PlaceOf>::const_iterator Places::findFrom(std::vector<PlaceOf>::const_iterator from, std::int64_t id) const
{
    const auto at = std::lower_bound(from, m_byId.end(), id, [](const PlaceOf &p, std::int64_t key) { return p.id() < key; });
    return at != m_byId.end() && at->id() == id ? at : m_byId.end();
}

std::optional<std::uint32_t> Places::placeOf(std::int64_t id) const
{
    const auto at = findFrom(m_byId.begin(), id);
    return at != m_byId.end() ? std::optional(at->place) : std::nullopt;
}

std::optional<std::vector<std::int64_t>> Places::inNameOrder(const std::vector<std::int64_t> &ascendingIds,
                                                               std::optional<std::int64_t> afterId) const
{
    std::uint32_t after = 0;
    if (afterId) {
        const auto at = findFrom(m_byId.begin(), *afterId);
        if (at == m_byId.end())
            return std::nullopt;
        after = at->place + 1;
    }
    std::vector<PlaceOf> found;
    found.reserve(ascendingIds.size());
    auto from = m_byId.begin();
    for (const std::int64_t id : ascendingIds) {
        const auto at = findFrom(from, id);
        if (at == m_byId.end())
            return std::nullopt;
        if (at->place >= after)
            found.push_back(*at);
        from = at;
    }
    std::sort(found.begin(), found.end(), [](const PlaceOf &a, const PlaceOf &b) { return a.place < b.place; });
    std::vector<std::int64_t> ids;
    ids.reserve(found.size());
    for (const PlaceOf &p : found)
        ids.push_back(p.id());
    return ids;
}

bool Places::eachInNameOrder(SqliteSession &session, const std::vector<std::int64_t> &ascendingIds, const Changes &changes,
                             const std::optional<std::pair<std::string, std::int64_t>> &after,
                             const std::function<bool(std::int64_t)> &each) const
{
    using Key = std::pair<std::string, std::int64_t>;
    PreparedStatement named(session, QStringLiteral("SELECT \"name\" FROM \"products\" WHERE \"id\" = ?"));
    const auto keyOf = [&](std::int64_t id) {
        Key key{std::string(), id};
        named.bind(1, id);
        named.each([&](const RawRow &r) { key.first.assign(r.text(0)); });
        return key;
    };
    std::vector<std::int64_t> unchanged;
    std::vector<Key> changed;
    for (const std::int64_t id : ascendingIds) {
        if (!changes.holds(id)) {
            unchanged.push_back(id);
            continue;
        }
        const Changes::Row *row = changes.row(id);
        Key key = row ? Key{std::string(row->name()), id} : keyOf(id);
        if (!after || key > *after)
            changed.push_back(std::move(key));
    }
    const auto ordered = inNameOrder(unchanged, std::nullopt);
    if (!ordered)
        return false;
    std::sort(changed.begin(), changed.end());
    // The unchanged ones are in name order: a few of their names find where the key falls.
    auto u = ordered->begin();
    if (after)
        u = std::partition_point(u, ordered->end(), [&](std::int64_t id) { return keyOf(id) <= *after; });
    auto c = changed.begin();
    std::optional<Key> next; // the name of the unchanged one at `u`, once read
    while (u != ordered->end() || c != changed.end()) {
        bool changedFirst = u == ordered->end();
        if (!changedFirst && c != changed.end()) {
            if (!next || next->second != *u)
                next = keyOf(*u);
            changedFirst = *c < *next;
        }
        if (!each(changedFirst ? (c++)->second : *u++))
            break;
    }
    return true;
}

// ---- the in-memory copy -------------------------------------------------------------------

std::optional<QByteArray> ProductSearchIndex::plainNeedle(const QString &query)
{
    // Folded as the copy's texts are, every letter in any script.
    QByteArray needle = query.toLower().toUtf8();
    if (needle.isEmpty() || needle.contains('%') || needle.contains('_') || needle.contains('\0'))
        return std::nullopt;
    return needle;
}

void ProductSearchIndex::refresh(SqliteSession &session)
{
    const ChangeStamp now = ChangeStamp::of(session);
    if (_stamp == now)
        return;
    _stamp.reset(); // a failed read below leaves no half copy marked as current
    _text.clear();
    _starts.clear();
    _ids.clear();
    session.selectRaw(QStringLiteral("SELECT \"id\", \"name\", \"sku\", \"barcode\", \"description\" FROM \"products\""
                                     " WHERE \"is_active\" = ?"),
                      {sql::value(true)}, [&](const RawRow &row) {
                          _ids.push_back(row.integer(0));
                          _starts.push_back(_text.size());
                          for (int column = 1; column <= 4; ++column) {
                              appendFoldedText(_text, row.text(column));
                              _text.push_back('\0');
                          }
                      });
    _stamp = now;
}

std::vector<std::int64_t> ProductSearchIndex::find(const QByteArray &needle) const
{
    std::vector<std::int64_t> found;
    const std::string_view text(_text);
    const std::string_view what(needle.constData(), size_t(needle.size()));
    size_t from = 0;
    while (from < text.size()) {
        const size_t at = text.find(what, from);
        if (at == std::string_view::npos)
            break;
        // The product whose texts hold the match, then on to the next product.
        const size_t index = size_t(std::upper_bound(_starts.begin(), _starts.end(), at) - _starts.begin()) - 1;
        found.push_back(_ids[index]);
        from = index + 1 < _starts.size() ? _starts[index + 1] : text.size();
    }
    return found;
}

} // namespace mirevo
