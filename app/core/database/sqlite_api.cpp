/*
 * Finds the SQLite shared library at run time, resolves each function of the Api table by name and
 * checks the library's version, once per process. load() records a failure as text in Loaded
 * instead of throwing. loaded() keeps that result in a static, and api() turns a stored error into
 * a DatabaseError on every call. A failed load is never retried during the run.
 */
#include "core/database/sqlite_api.h"

#include "core/database/database_error.h"

#include <QStringList>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace mirevo::sqlite {

namespace {

#ifdef _WIN32
using Handle = HMODULE;
// Only the program's own folder and System32: never the current directory or PATH, so
// a planted sqlite3.dll elsewhere cannot be picked up.
Handle openLibrary(const wchar_t *name, DWORD flags) { return LoadLibraryExW(name, nullptr, flags); }
// GetProcAddress returns a function pointer type; the cast to void * lets both platforms share
// resolve().
void *symbol(Handle h, const char *name) { return reinterpret_cast<void *>(GetProcAddress(h, name)); }
#else
using Handle = void *;
void *symbol(Handle h, const char *name) { return dlsym(h, name); }
#endif

struct Loaded
{
    // Value-initialised, so each pointer stays null until resolve() fills it.
    Api table{};
    QString libraryName;
    QString error; // empty when the table is usable
};

template <typename Fn>
bool resolve(Handle h, Fn &slot, const char *name, QStringList &missing)
{
    // Every name is tried even after one fails, so the error lists all missing functions, not only
    // the first.
    slot = reinterpret_cast<Fn>(symbol(h, name));
    if (!slot)
        missing << QString::fromLatin1(name);
    return slot != nullptr;
}

Loaded load()
{
    Loaded l;
    Handle h = nullptr;
#ifdef _WIN32
    // sqlite3.dll is searched in the program folder and System32, winsqlite3.dll only in System32.
    // libraryName is overwritten on each attempt, so after two failures it names winsqlite3.dll.
    h = openLibrary(L"sqlite3.dll", LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
    l.libraryName = QStringLiteral("sqlite3.dll");
    if (!h) {
        h = openLibrary(L"winsqlite3.dll", LOAD_LIBRARY_SEARCH_SYSTEM32);
        l.libraryName = QStringLiteral("winsqlite3.dll");
    }
    if (!h) {
        l.error = QStringLiteral("The SQLite library could not be loaded (sqlite3.dll, winsqlite3.dll)");
        return l;
    }
#else
#ifdef __APPLE__
    const char *name = "libsqlite3.dylib";
#else
    const char *name = "libsqlite3.so.0";
#endif
    l.libraryName = QString::fromLatin1(name);
    // RTLD_NOW resolves the library's own references at load, so a broken library fails here;
    // RTLD_LOCAL keeps its symbols from serving libraries loaded later.
    h = dlopen(name, RTLD_NOW | RTLD_LOCAL);
    if (!h) {
        // dlerror can return null, and the fallback text keeps fromLocal8Bit from receiving a null
        // pointer.
        const char *why = dlerror();
        l.error = QStringLiteral("The SQLite library could not be loaded (%1): %2")
                      .arg(l.libraryName, QString::fromLocal8Bit(why ? why : "unknown error"));
        return l;
    }
#endif
    // The handle is kept for the whole run: the table points into it.
    QStringList missing;
    Api &a = l.table;
    resolve(h, a.libversion_number, "sqlite3_libversion_number", missing);
    resolve(h, a.libversion, "sqlite3_libversion", missing);
    resolve(h, a.open_v2, "sqlite3_open_v2", missing);
    resolve(h, a.close_v2, "sqlite3_close_v2", missing);
    resolve(h, a.prepare_v2, "sqlite3_prepare_v2", missing);
    resolve(h, a.step, "sqlite3_step", missing);
    resolve(h, a.reset, "sqlite3_reset", missing);
    resolve(h, a.clear_bindings, "sqlite3_clear_bindings", missing);
    resolve(h, a.finalize, "sqlite3_finalize", missing);
    resolve(h, a.bind_int64, "sqlite3_bind_int64", missing);
    resolve(h, a.bind_double, "sqlite3_bind_double", missing);
    resolve(h, a.bind_text, "sqlite3_bind_text", missing);
    resolve(h, a.bind_null, "sqlite3_bind_null", missing);
    resolve(h, a.bind_parameter_count, "sqlite3_bind_parameter_count", missing);
    resolve(h, a.column_count, "sqlite3_column_count", missing);
    resolve(h, a.column_name, "sqlite3_column_name", missing);
    resolve(h, a.column_type, "sqlite3_column_type", missing);
    resolve(h, a.column_int64, "sqlite3_column_int64", missing);
    resolve(h, a.column_double, "sqlite3_column_double", missing);
    resolve(h, a.column_text, "sqlite3_column_text", missing);
    resolve(h, a.column_bytes, "sqlite3_column_bytes", missing);
    resolve(h, a.errmsg, "sqlite3_errmsg", missing);
    resolve(h, a.extended_errcode, "sqlite3_extended_errcode", missing);
    resolve(h, a.changes, "sqlite3_changes", missing);
    resolve(h, a.total_changes, "sqlite3_total_changes", missing);
    resolve(h, a.last_insert_rowid, "sqlite3_last_insert_rowid", missing);
    resolve(h, a.get_autocommit, "sqlite3_get_autocommit", missing);
    // Checked before the version call, because libversion_number itself may be among the missing.
    if (!missing.isEmpty()) {
        l.error = QStringLiteral("The SQLite library %1 lacks %2").arg(l.libraryName, missing.join(QStringLiteral(", ")));
        return l;
    }
    // 3024000 encodes 3.24.0 as major*1000000 + minor*1000 + patch; the filled table is still
    // returned, but api() throws on the error.
    if (a.libversion_number() < minimumVersionNumber) {
        l.error = QStringLiteral("The SQLite library %1 is version %2; version 3.24.0 or later is needed")
                      .arg(l.libraryName, QString::fromLatin1(a.libversion()));
    }
    return l;
}

const Loaded &loaded()
{
    // A failure is cached too, so every later api() call throws the same error.
    static const Loaded l = load(); // thread-safe one-time initialisation
    return l;
}

} // namespace

const Api &api()
{
    const Loaded &l = loaded();
    // An empty error means every symbol resolved and the version check passed.
    if (!l.error.isEmpty())
        throw DatabaseError(l.error);
    return l.table;
}

// Never throws, even after a failed load, and then gives the last name tried.
QString loadedLibraryName() { return loaded().libraryName; }

} // namespace mirevo::sqlite
