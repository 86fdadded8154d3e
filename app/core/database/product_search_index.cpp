#include "core/database/product_search_index.h"

#include "core/database/sql_value.h"

#include <algorithm>
#include <string_view>

namespace mirevo {

namespace {

void appendFolded(std::string &out, std::string_view text)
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
    out.push_back('\0');
}

} // namespace

std::optional<QByteArray> ProductSearchIndex::plainNeedle(const QString &query)
{
    // Folded as the copy's texts are, every letter in any script.
    QByteArray needle = query.toLower().toUtf8();
    if (needle.isEmpty() || needle.contains('%') || needle.contains('_') || needle.contains('\0'))
        return std::nullopt;
    return needle;
}

ProductSearchIndex::Stamp ProductSearchIndex::stampOf(SqliteSession &session)
{
    // Changes through this connection, commits by any other one, and any change of the
    // tables themselves; a reopened file starts its counts anew, hence the open count.
    Stamp s;
    s.opens = session.openCount();
    s.changes = session.totalChanges();
    s.dataVersion = sql::toInt(session.scalar(QStringLiteral("PRAGMA data_version")), QStringLiteral("data_version"));
    s.schemaVersion = sql::toInt(session.scalar(QStringLiteral("PRAGMA schema_version")), QStringLiteral("schema_version"));
    return s;
}

void ProductSearchIndex::refresh(SqliteSession &session)
{
    const Stamp now = stampOf(session);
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
                          for (int column = 1; column <= 4; ++column)
                              appendFolded(_text, row.text(column));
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
