#pragma once
// How a column is declared: enough to write its CREATE TABLE text and to check a write.
#include <QString>

namespace mirevo {

struct ColumnDef
{
    const char *name;       // SQL name
    const char *field;      // field name of the row and change records
    const char *sqlType;    // INTEGER, TEXT or REAL (flags and times are INTEGER)
    bool nullable;
    const char *defaultSql; // text after DEFAULT, or nullptr
    const char *constraint; // CHECK (...) or PRIMARY KEY AUTOINCREMENT, or nullptr
    bool required;          // an insert must give it (NOT NULL, no default, no key)
    bool autoIncrement = false;
};

// SQLite fills in the current Unix second itself.
inline constexpr const char *currentTimeDefault = "(CAST(strftime('%s', CURRENT_TIMESTAMP) AS INTEGER))";

} // namespace mirevo
