#include "core/database/product_search_index.h"

#include "core/database/database_error.h"
#include "core/database/sql_value.h"

#include <algorithm>
#include <limits>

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
    session.selectRaw(QStringLiteral("SELECT rowid, \"name\", \"sku\", \"barcode\", \"description\" FROM \"product_search\""
                                     " WHERE \"product_search\" MATCH ? ORDER BY rowid"),
                      {sql::value(phrase)}, [&](const RawRow &row) {
                          if (limit > 0 && int(ids.size()) == limit)
                              return;
                          for (int i = 1; i <= 4; ++i)
                              if (row.text(i).find(whole) != std::string_view::npos) {
                                  ids.push_back(row.integer(0));
                                  return;
                              }
                      });
    return ids;
}

std::vector<std::int64_t> ProductTextIndex::findInNameOrDescription(SqliteSession &session, const QByteArray &needle,
                                                                    std::optional<std::int64_t> after, int limit)
{
    bringInStep(session);
    std::vector<std::int64_t> ids;
    // The index answers in row order from `after` on: each page costs the same anywhere.
    session.selectRaw(QStringLiteral("SELECT rowid FROM \"product_search\" WHERE \"product_search\" MATCH ? AND rowid > ?"
                                     " ORDER BY rowid LIMIT ?"),
                      {sql::value(QStringLiteral("{\"name\" \"description\"} : ") + phraseOf(needle)),
                       sql::value(after.value_or(std::numeric_limits<std::int64_t>::min())), sql::value(std::int64_t(std::max(1, limit)))},
                      [&](const RawRow &row) { ids.push_back(row.integer(0)); });
    return ids;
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

bool ProductTextIndex::empty(SqliteSession &session)
{
    return sql::isNull(session.scalar(QStringLiteral("SELECT rowid FROM \"product_search\" LIMIT 1")));
}

void ProductTextIndex::fill(SqliteSession &session)
{
    PreparedStatement insert(session, insertRow);
    std::string folded[4];
    session.selectRaw(QStringLiteral("SELECT \"id\", \"name\", \"sku\", \"barcode\", \"description\" FROM \"products\" ORDER BY \"id\""),
                      {}, [&](const RawRow &row) {
                          insert.bind(1, row.integer(0));
                          for (int i = 0; i < 4; ++i) {
                              folded[i].clear();
                              appendFoldedText(folded[i], row.text(1 + i));
                              insert.bindUtf8(2 + i, folded[i]);
                          }
                          insert.run();
                      });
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
    ++_productsVersion; // changed by something else: the products too, perhaps
    std::int64_t mended = 0;
    session.transaction([&] {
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
        mended = std::int64_t(mends.size() + gone.size());
    });
    markInStep(session);
    return mended;
}

ProductTextIndex::Writer::Writer(SqliteSession &session)
    // A row's texts from its content row, as the whole comparison reads them.
    : _current(session, QStringLiteral("SELECT \"c0\", \"c1\", \"c2\", \"c3\" FROM \"product_search_content\" WHERE \"id\" = ?")),
      _insert(session, insertRow),
      _replace(session, QStringLiteral("INSERT OR REPLACE INTO \"product_search\" (rowid, \"name\", \"sku\", \"barcode\", \"description\")"
                                       " VALUES (?, ?, ?, ?, ?)")),
      _stored(session, QStringLiteral("SELECT \"name\", \"sku\", \"barcode\", \"description\" FROM \"products\" WHERE \"id\" = ?")),
      _remove(session, QStringLiteral("DELETE FROM \"product_search\" WHERE rowid = ?"))
{
}

ProductTextIndex::Writer::~Writer() = default;

void ProductTextIndex::Writer::put(std::int64_t id, const std::string (&folded)[4])
{
    bool found = false;
    bool same = false;
    _current.bind(1, id);
    _current.each([&](const RawRow &row) {
        found = same = true;
        for (int i = 0; i < 4; ++i)
            same = same && row.text(i) == folded[i];
    });
    if (same)
        return;
    // A plain insert where there is no row: a replace would look for one to delete first.
    PreparedStatement &write = found ? _replace : _insert;
    write.bind(1, id);
    for (int i = 0; i < 4; ++i)
        write.bindUtf8(2 + i, folded[i]);
    write.run();
}

void ProductTextIndex::Writer::write(std::int64_t id, const QString &name, const std::optional<QString> &sku,
                                     const std::optional<QString> &barcode, const std::optional<QString> &description)
{
    const QString *texts[4] = {&name, sku ? &*sku : nullptr, barcode ? &*barcode : nullptr, description ? &*description : nullptr};
    for (int i = 0; i < 4; ++i) {
        _folded[i].clear();
        if (texts[i]) {
            const QByteArray utf8 = texts[i]->toUtf8();
            appendFoldedText(_folded[i], std::string_view(utf8.constData(), size_t(utf8.size())));
        }
    }
    put(id, _folded);
}

void ProductTextIndex::Writer::writeFromProducts(std::int64_t id)
{
    bool found = false;
    _stored.bind(1, id);
    _stored.each([&](const RawRow &row) {
        found = true;
        for (int i = 0; i < 4; ++i) {
            _folded[i].clear();
            appendFoldedText(_folded[i], row.text(i));
        }
    });
    if (found)
        put(id, _folded);
    else
        remove(id);
}

void ProductTextIndex::Writer::remove(std::int64_t id)
{
    _remove.bind(1, id);
    _remove.run();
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

} // namespace

void ProductGramIndex::Grams::reset(size_t blocks)
{
    direct.assign(size_t(kSmall) * kSmall, 0);
    other.clear();
    bits.clear();
    words = (blocks + 63) / 64;
    complete = true;
}

const std::vector<std::uint64_t> *ProductGramIndex::Grams::find(std::uint64_t key) const
{
    const std::uint64_t a = key >> 21;
    const std::uint64_t b = key & 0x1FFFFFu;
    std::uint32_t slot = 0;
    if (a < kSmall && b < kSmall) {
        slot = direct[size_t(a * kSmall + b)];
    } else if (const auto it = other.find(key); it != other.end()) {
        slot = it->second;
    }
    return slot == 0 ? nullptr : &bits[slot - 1];
}

void ProductGramIndex::Grams::mark(std::uint64_t key, size_t block)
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
        return;
    }
    bits[*slot - 1][block / 64] |= std::uint64_t(1) << (block % 64);
}

void ProductGramIndex::Grams::markText(std::string_view text, size_t block)
{
    std::uint32_t previous = 0;
    eachLetter(text, [&](std::uint32_t cp) {
        mark(cp, block);
        if (previous != 0)
            mark(pairKey(previous, cp), block);
        previous = cp;
    });
}

bool ProductGramIndex::candidates(const Grams &grams, const std::string &needle, std::vector<std::uint64_t> &out)
{
    std::vector<std::uint32_t> letters;
    eachLetter(needle, [&](std::uint32_t cp) { letters.push_back(cp); });
    std::vector<std::uint64_t> keys;
    if (letters.size() == 1)
        keys.push_back(letters[0]);
    for (size_t i = 1; i < letters.size(); ++i)
        keys.push_back(pairKey(letters[i - 1], letters[i]));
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

bool ProductGramIndex::ensure(SqliteSession &session, std::uint64_t productsVersion)
{
    if (current(productsVersion))
        return true;
    _built.reset(); // a failed build below leaves nothing taken as current
    _byName.clear();
    _byId.clear();
    // The name index holds every name with its row id: read in its order without a row.
    session.selectRaw(QStringLiteral("SELECT \"id\" FROM \"products\" ORDER BY \"name\", \"id\""), {},
                      [&](const RawRow &row) { _byName.push_back(row.integer(0)); });
    std::vector<std::pair<std::int64_t, std::uint32_t>> rankOf; // (id, place by name), by id
    rankOf.reserve(_byName.size());
    for (size_t i = 0; i < _byName.size(); ++i)
        rankOf.emplace_back(_byName[i], std::uint32_t(i));
    std::sort(rankOf.begin(), rankOf.end());
    _byId.reserve(rankOf.size());
    for (const auto &r : rankOf)
        _byId.push_back(r.first);
    const size_t blocks = (_byName.size() + kBlock - 1) / kBlock;
    _nameOrder.reset(blocks);
    _idOrder.reset(blocks);
    _activeByName.assign((_byName.size() + 63) / 64, 0);
    // In id order through both tables, whose rows are stored in that order.
    size_t at = 0;
    session.selectRaw(QStringLiteral("SELECT p.\"id\", p.\"is_active\", c.\"c0\", c.\"c1\", c.\"c2\", c.\"c3\""
                                     " FROM \"products\" p JOIN \"product_search_content\" c ON c.\"id\" = p.\"id\" ORDER BY p.\"id\""),
                      {}, [&](const RawRow &row) {
                          const std::int64_t id = row.integer(0);
                          while (at < rankOf.size() && rankOf[at].first < id)
                              ++at;
                          if (at == rankOf.size() || rankOf[at].first != id)
                              return; // written since the names were read: the next search builds again
                          const size_t rank = rankOf[at].second;
                          const size_t byIdBlock = at / kBlock;
                          _idOrder.markText(row.text(2), byIdBlock);
                          _idOrder.markText(row.text(5), byIdBlock);
                          if (row.integer(1) == 0)
                              return;
                          _activeByName[rank / 64] |= std::uint64_t(1) << (rank % 64);
                          for (int i = 2; i <= 5; ++i)
                              _nameOrder.markText(row.text(i), rank / kBlock);
                      });
    _built = productsVersion;
    return true;
}

namespace {

// Looks at the products of the candidate blocks from place `from` on, in order: `test`
// answers whether the one at a place is a hit. Stops at `limit` hits or `scanLimit` looked at.
template <typename Test>
ProductGramIndex::Walk walkBlocks(const std::vector<std::int64_t> &order, const std::vector<std::uint64_t> &blocks, size_t from,
                                  int limit, int scanLimit, Test test)
{
    constexpr size_t block = ProductGramIndex::kBlock;
    ProductGramIndex::Walk walk;
    int looked = 0;
    size_t place = from;
    while (place < order.size()) {
        const size_t b = place / block;
        if (!(blocks[b / 64] >> (b % 64) & 1)) {
            // On to the next candidate block: whole words of none skipped at once.
            size_t next = b + 1;
            while (next / 64 < blocks.size()) {
                const std::uint64_t rest = blocks[next / 64] >> (next % 64);
                if (rest != 0) {
                    next += size_t(__builtin_ctzll(rest));
                    break;
                }
                next = (next / 64 + 1) * 64;
            }
            place = next * block;
            continue;
        }
        const size_t end = std::min(order.size(), (b + 1) * block);
        for (; place < end; ++place) {
            if (looked == scanLimit || int(walk.hits.size()) == limit) {
                walk.stoppedAt = order[place - 1];
                return walk;
            }
            ++looked;
            if (test(place))
                walk.hits.push_back(order[place]);
        }
    }
    // Full at the very end: nothing is left to look at either way.
    return walk;
}

} // namespace

ProductGramIndex::Walk ProductGramIndex::byName(SqliteSession &session, const std::string &needle,
                                                const std::optional<std::pair<QString, std::int64_t>> &after, int limit,
                                                int scanLimit) const
{
    Walk walk;
    std::vector<std::uint64_t> blocks;
    if (!candidates(_nameOrder, needle, blocks)) {
        walk.known = false;
        return walk;
    }
    size_t from = 0;
    if (after) {
        // The first product after the key: its place found by the names themselves, a
        // few look-ups, so a key from before a change still lands where it should.
        const QByteArray keyName = after->first.toUtf8();
        const std::string_view key(keyName.constData(), size_t(keyName.size()));
        PreparedStatement name(session, QStringLiteral("SELECT \"name\" FROM \"products\" WHERE \"id\" = ?"));
        std::string text;
        size_t low = 0;
        size_t high = _byName.size();
        while (low < high) {
            const size_t mid = low + (high - low) / 2;
            text.clear();
            name.bind(1, _byName[mid]);
            name.each([&](const RawRow &row) { text.assign(row.text(0)); });
            const int c = std::string_view(text).compare(key);
            if (c < 0 || (c == 0 && _byName[mid] <= after->second))
                low = mid + 1;
            else
                high = mid;
        }
        from = low;
    }
    PreparedStatement texts(session, QStringLiteral("SELECT \"c0\", \"c1\", \"c2\", \"c3\" FROM \"product_search_content\" WHERE \"id\" = ?"));
    return walkBlocks(_byName, blocks, from, limit, scanLimit, [&](size_t place) {
        if (!(_activeByName[place / 64] >> (place % 64) & 1))
            return false;
        bool hit = false;
        texts.bind(1, _byName[place]);
        texts.each([&](const RawRow &row) {
            for (int i = 0; i < 4 && !hit; ++i)
                hit = row.text(i).find(needle) != std::string_view::npos;
        });
        return hit;
    });
}

ProductGramIndex::Walk ProductGramIndex::byId(SqliteSession &session, const std::string &needle, std::optional<std::int64_t> afterId,
                                              int limit, int scanLimit) const
{
    Walk walk;
    std::vector<std::uint64_t> blocks;
    if (!candidates(_idOrder, needle, blocks)) {
        walk.known = false;
        return walk;
    }
    const size_t from = afterId ? size_t(std::upper_bound(_byId.begin(), _byId.end(), *afterId) - _byId.begin()) : 0;
    PreparedStatement texts(session, QStringLiteral("SELECT \"c0\", \"c3\" FROM \"product_search_content\" WHERE \"id\" = ?"));
    return walkBlocks(_byId, blocks, from, limit, scanLimit, [&](size_t place) {
        bool hit = false;
        texts.bind(1, _byId[place]);
        texts.each([&](const RawRow &row) {
            hit = row.text(0).find(needle) != std::string_view::npos || row.text(1).find(needle) != std::string_view::npos;
        });
        return hit;
    });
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
