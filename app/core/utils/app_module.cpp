/*
 * Loads a named module's shared library on its first request, resolves its `<name>_module`
 * function and caches the result, including a null pointer for a failure, in one process-wide map
 * guarded by a mutex. Later requests from any thread read the cache, so each module is loaded, and
 * any failure logged, once.
 */
#include "core/utils/app_module.h"

#include "core/utils/log.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>

#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace mirevo {

namespace {

// Where a module's file may lie, in the order looked at.
QStringList candidates(const char *name)
{
    const QString dir = QCoreApplication::applicationDirPath();
    const QString base = QStringLiteral("mirevo_") + QString::fromLatin1(name);
    QStringList out;
    // QLibrary adds the platform's file suffix to these suffix-less paths; the executable's folder
    // is tried first.
    for (const QString &folder : {dir, dir + QStringLiteral("/../app")})
        out << QDir(folder).filePath(base);
    return out;
}

struct Loaded
{
    std::mutex mutex;
    std::map<std::string, QFunctionPointer> functions; // none for a module that cannot be loaded
};

Loaded &loaded()
{
    static Loaded state;
    return state;
}

} // namespace

bool appModuleExists(const char *name)
{
    for (const QString &path : candidates(name))
        for (const QString &suffix : {QStringLiteral(".so"), QStringLiteral(".dll"), QStringLiteral(".dylib")})
            if (QFileInfo::exists(path + suffix))
                return true;
    return false;
}

bool appModuleLoaded(const char *name)
{
    Loaded &state = loaded();
    std::lock_guard lock(state.mutex);
    // Also true after a failed attempt, since failures are cached too.
    return state.functions.count(name) > 0;
}

QFunctionPointer detail::appModuleFunction(const char *name)
{
    Loaded &state = loaded();
    // The lock is held through the load, so two first callers never load the same module twice.
    std::lock_guard lock(state.mutex);
    if (const auto it = state.functions.find(name); it != state.functions.end())
        return it->second;
    QFunctionPointer function = nullptr;
    QString why = QStringLiteral("not found");
    for (const QString &path : candidates(name)) {
        auto *library = new QLibrary(path); // kept for the run: what it made is still in use
        if (!library->load()) {
            why = library->errorString();
            delete library;
            continue;
        }
        // A library that loads but lacks the function is not deleted, and the next folder is
        // tried; `why` keeps the last error.
        function = library->resolve((std::string(name) + "_module").c_str());
        if (function)
            break;
        why = library->errorString();
    }
    if (!function)
        qCWarning(lcApp, "the %s module could not be loaded: %s", name, qPrintable(why));
    state.functions.emplace(name, function);
    return function;
}

} // namespace mirevo
