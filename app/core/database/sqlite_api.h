#pragma once
// The SQLite C API as a table of function pointers filled at run time. The library is
// never linked at build time: the till ships without it on Linux (the system's copy is
// used) and on Windows it may be the bundled "sqlite3.dll" or the system's
// "winsqlite3.dll". Only the handful of calls the database layer needs are declared.
#include <QString>

#include <cstdint>

namespace mirevo::sqlite {

struct sqlite3;
struct sqlite3_stmt;

#if defined(_WIN32) && !defined(_WIN64)
#define MIREVO_SQLITE_CALL __stdcall // winsqlite3.dll on 32-bit Windows; the usual dll is built alike
#else
#define MIREVO_SQLITE_CALL
#endif

using Destructor = void (*)(void *);

// Result and type codes of the C API (stable across all SQLite 3 releases).
inline constexpr int OK = 0;
inline constexpr int ROW = 100;
inline constexpr int DONE = 101;
inline constexpr int TYPE_INTEGER = 1;
inline constexpr int TYPE_FLOAT = 2;
inline constexpr int TYPE_TEXT = 3;
inline constexpr int TYPE_BLOB = 4;
inline constexpr int TYPE_NULL = 5;
inline constexpr int OPEN_READWRITE = 0x00000002;
inline constexpr int OPEN_CREATE = 0x00000004;
inline constexpr int OPEN_FULLMUTEX = 0x00010000;
// SQLITE_TRANSIENT: SQLite copies bound text before the call returns.
inline const Destructor TRANSIENT = reinterpret_cast<Destructor>(static_cast<std::intptr_t>(-1));

// Upserts (INSERT ... ON CONFLICT DO UPDATE) arrived in 3.24.0.
inline constexpr int minimumVersionNumber = 3024000;

struct Api
{
    int(MIREVO_SQLITE_CALL *libversion_number)();
    const char *(MIREVO_SQLITE_CALL *libversion)();
    int(MIREVO_SQLITE_CALL *open_v2)(const char *, sqlite3 **, int, const char *);
    int(MIREVO_SQLITE_CALL *close_v2)(sqlite3 *);
    int(MIREVO_SQLITE_CALL *prepare_v2)(sqlite3 *, const char *, int, sqlite3_stmt **, const char **);
    int(MIREVO_SQLITE_CALL *step)(sqlite3_stmt *);
    int(MIREVO_SQLITE_CALL *reset)(sqlite3_stmt *);
    int(MIREVO_SQLITE_CALL *clear_bindings)(sqlite3_stmt *);
    int(MIREVO_SQLITE_CALL *finalize)(sqlite3_stmt *);
    int(MIREVO_SQLITE_CALL *bind_int64)(sqlite3_stmt *, int, std::int64_t);
    int(MIREVO_SQLITE_CALL *bind_double)(sqlite3_stmt *, int, double);
    int(MIREVO_SQLITE_CALL *bind_text)(sqlite3_stmt *, int, const char *, int, Destructor);
    int(MIREVO_SQLITE_CALL *bind_null)(sqlite3_stmt *, int);
    int(MIREVO_SQLITE_CALL *bind_parameter_count)(sqlite3_stmt *);
    int(MIREVO_SQLITE_CALL *column_count)(sqlite3_stmt *);
    const char *(MIREVO_SQLITE_CALL *column_name)(sqlite3_stmt *, int);
    int(MIREVO_SQLITE_CALL *column_type)(sqlite3_stmt *, int);
    std::int64_t(MIREVO_SQLITE_CALL *column_int64)(sqlite3_stmt *, int);
    double(MIREVO_SQLITE_CALL *column_double)(sqlite3_stmt *, int);
    const unsigned char *(MIREVO_SQLITE_CALL *column_text)(sqlite3_stmt *, int);
    int(MIREVO_SQLITE_CALL *column_bytes)(sqlite3_stmt *, int);
    const char *(MIREVO_SQLITE_CALL *errmsg)(sqlite3 *);
    int(MIREVO_SQLITE_CALL *extended_errcode)(sqlite3 *);
    int(MIREVO_SQLITE_CALL *changes)(sqlite3 *);
    int(MIREVO_SQLITE_CALL *total_changes)(sqlite3 *);
    std::int64_t(MIREVO_SQLITE_CALL *last_insert_rowid)(sqlite3 *);
    int(MIREVO_SQLITE_CALL *get_autocommit)(sqlite3 *);
};

// Loads the library once per process and returns its table; throws DatabaseError when
// no library can be loaded, a function is missing, or the version lacks upserts.
// Safe to call from any thread.
const Api &api();

// Where the table was loaded from (diagnostics).
QString loadedLibraryName();

} // namespace mirevo::sqlite
