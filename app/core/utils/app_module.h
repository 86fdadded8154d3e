#pragma once
// A part of the app built as a module of its own and loaded only when it is first needed, so
// that a start does not load the libraries only it uses (the camera's multimedia backend and
// code reader, the phone number library). A module is looked for next to the executable,
// then in the build's app folder (tests and benchmarks run from folders of their own), and
// stays loaded for the run. Any thread.
#include <QtGlobal>

namespace mirevo {

// Whether the module's file is there, without loading it.
bool appModuleExists(const char *name);
// Whether the module was asked for (and so loaded, when it could be) in this run.
bool appModuleLoaded(const char *name);

// The module's table, which its one exported function `<name>_module` answers; none when the
// module is missing or cannot be loaded (logged once).
template <typename Table>
const Table *appModule(const char *name);

namespace detail {
QFunctionPointer appModuleFunction(const char *name);
}

template <typename Table>
const Table *appModule(const char *name)
{
    using Answer = const Table *(*)();
    const auto function = reinterpret_cast<Answer>(detail::appModuleFunction(name));
    return function ? function() : nullptr;
}

} // namespace mirevo
