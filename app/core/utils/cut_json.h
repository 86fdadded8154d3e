#pragma once
// What can still be read of JSON text that a failing disk cut or garbled.
#include "core/utils/json.h"

#include <QString>

#include <vector>

namespace mirevo {

// The whole objects and arrays at the top of a JSON array whose text is cut or garbled after
// them (a list kept on a disk that failed), in order. Empty when the text does not begin as
// an array.
std::vector<Json> wholeArrayElements(const QString &text);

// The elements of a stored JSON list: all of them when the text is a whole array; else the
// whole ones before the damage, and *damaged is set.
std::vector<Json> storedListElements(const QString &text, bool *damaged);

} // namespace mirevo
