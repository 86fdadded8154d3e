#include "extension_libraries.h"

#include <windows.h>

#include <cstdio>
#include <string>

namespace {

using RegisterFunction = void (*)(MeRegistrar *);

std::wstring Widen(const std::string &text) {
  std::wstring out;
  for (char c : text) out.push_back(static_cast<wchar_t>(static_cast<unsigned char>(c)));
  return out;
}

std::string SystemMessage(DWORD code) {
  char buffer[512] = {};
  const DWORD n = ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                                   buffer, sizeof buffer, nullptr);
  std::string text(buffer, n);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.'))
    text.pop_back();
  return "error " + std::to_string(code) + (text.empty() ? std::string() : ": " + text);
}

// To standard error (a console the program was started from) and to a debugger.
void Log(const std::string &line) {
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
  ::OutputDebugStringA((line + "\n").c_str());
}

}  // namespace

std::wstring ProgramFolder() {
  // GetModuleFileNameW cuts the path at the buffer and says so only by filling it: grow
  // the buffer until the whole path fits (long paths reach 32767 characters).
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return std::wstring();
    if (n < path.size()) {
      path.resize(n);
      break;
    }
    if (path.size() >= 32768) return std::wstring();
    path.resize(path.size() * 2);
  }
  path.erase(path.find_last_of(L"\\/") + 1);
  return path;
}

// The libraries ship as DLLs beside the program, each exporting one registration entry.
// They are loaded here rather than linked at load time so that a missing one is named to
// the person at the till instead of the system refusing to start the program with no
// word of which file is wrong; each one missing or broken is logged and reported.
std::vector<ExtensionFailure> RegisterExtensionLibraries(MeEngine *engine) {
  std::vector<ExtensionFailure> failures;
  const std::wstring folder = ProgramFolder();
  for (const char *name : kExtensionLibraries) {
    MeRegistrar *registrar = MeEngineRegistrarForName(engine, name);
    const std::wstring path = folder + Widen(name) + L".dll";
    HMODULE library = folder.empty() ? nullptr : ::LoadLibraryW(path.c_str());
    if (!library) {
      const DWORD code = ::GetLastError();
      failures.push_back({name, code == ERROR_MOD_NOT_FOUND ? "missing" : "cannot be loaded (" + SystemMessage(code) + ")"});
    } else if (auto entry = reinterpret_cast<RegisterFunction>(
                   reinterpret_cast<void *>(::GetProcAddress(library, "MirevoExtensionRegister")))) {
      entry(registrar);
      // Kept loaded: the library serves the engine for the rest of the run.
      continue;
    } else {
      failures.push_back({name, "has no registration entry"});
      ::FreeLibrary(library);
    }
    Log("MirevoStaff: extension library " + failures.back().name + ".dll " + failures.back().reason);
  }
  return failures;
}

std::wstring ExtensionFailureMessage(const std::vector<ExtensionFailure> &failures) {
  std::wstring text = L"Some parts of Mirevo Staff could not be loaded, and what they do will not work:\n\n";
  for (const ExtensionFailure &f : failures) text += L"  " + Widen(f.name) + L".dll: " + Widen(f.reason) + L"\n";
  text += L"\nReinstall the program, or call your administrator.";
  return text;
}

void ShowExtensionFailures(HWND owner, const std::vector<ExtensionFailure> &failures) {
  if (failures.empty()) return;
  ::MessageBoxW(owner, ExtensionFailureMessage(failures).c_str(), L"Mirevo Staff", MB_OK | MB_ICONERROR);
}
