#include "extension_libraries.h"

#include <windows.h>

#include <string>

namespace {

using RegisterFunction = void (*)(MeRegistrar *);

// The libraries ship as DLLs beside the program, each exporting one registration entry.
// They are loaded here rather than at load time so that a till missing one still starts;
// the application reports the missing feature when it is used.
std::wstring LibraryPath(const char *name) {
  wchar_t exe[MAX_PATH];
  const DWORD n = ::GetModuleFileNameW(nullptr, exe, MAX_PATH);
  std::wstring path(exe, n);
  path.erase(path.find_last_of(L"\\/") + 1);
  for (const char *c = name; *c; ++c) path.push_back(static_cast<wchar_t>(*c));
  return path + L".dll";
}

}  // namespace

void RegisterExtensionLibraries(MeEngine *engine) {
  for (const char *name : kExtensionLibraries) {
    MeRegistrar *registrar = MeEngineRegistrarForName(engine, name);
    HMODULE library = ::LoadLibraryW(LibraryPath(name).c_str());
    if (!library) continue;
    auto entry = reinterpret_cast<RegisterFunction>(
        reinterpret_cast<void *>(::GetProcAddress(library, "MirevoExtensionRegister")));
    if (entry) entry(registrar);
    // Kept loaded: the library serves the engine for the rest of the run.
  }
}
