/*
 * Recovers what it can of a stored JSON list: a strict parse first, else a byte scan that follows
 * strings, escapes and bracket depth to cut out each whole top-level object or array and parse it
 * alone, so `[{"a":1},{"b":` still yields the first object.
 */
#include "core/utils/cut_json.h"

#include <cctype>

namespace mirevo {

std::vector<Json> wholeArrayElements(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    std::vector<Json> out;
    qsizetype i = 0;
    while (i < bytes.size() && std::isspace(static_cast<unsigned char>(bytes[i])))
        ++i;
    if (i >= bytes.size() || bytes[i] != '[')
        return out;
    // At 0 the scan is directly inside the outer array; a container opened there starts an
    // element, and the close that brings depth back to 0 ends it.
    int depth = 0; // inside the array's own brackets
    bool inString = false;
    bool escaped = false;
    qsizetype start = -1;
    for (++i; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        // Strings and numbers lying directly in the array are passed over and never kept; only
        // objects and arrays become elements.
        if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            if (depth++ == 0)
                start = i;
        } else if (c == '}' || c == ']') {
            if (depth == 0)
                break; // the end of the array itself
            if (--depth == 0 && start >= 0) {
                // An element garbled inside is passed over; the next one may still read.
                if (auto element = parseJson(bytes.mid(start, i - start + 1)))
                    out.push_back(std::move(*element));
                start = -1;
            }
        }
    }
    return out;
}

std::vector<Json> storedListElements(const QString &text, bool *damaged)
{
    const std::optional<Json> list = parseJson(text);
    if (list && list->is_array())
        return std::vector<Json>(list->begin(), list->end());
    *damaged = true;
    return wholeArrayElements(text);
}

} // namespace mirevo
