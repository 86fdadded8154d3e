#pragma once

#include "engine/mirevo_engine.h"

#include <windows.h>

#include <array>
#include <string>
#include <vector>

// Registration names of the native extension libraries, in the order they register.
inline constexpr std::array<const char *, 9> kExtensionLibraries = {
    "self_updater",       "file_selection", "secure_storage", "permissions",      "print_service",
    "screen_information", "sqlite_library", "url_opening",    "window_management",
};

// A library that could not be registered, and why.
struct ExtensionFailure {
  std::string name;
  std::string reason;
};

// Hands each library the engine's registrar for its name. Every library is tried; the
// ones missing or broken are logged and returned.
std::vector<ExtensionFailure> RegisterExtensionLibraries(MeEngine *engine);

// The folder of the running program, with its trailing separator, however long its path.
std::wstring ProgramFolder();

// The message for the person at the till naming the libraries that failed.
std::wstring ExtensionFailureMessage(const std::vector<ExtensionFailure> &failures);

// Shows that message over the window (a window-modal error box); nothing when none failed.
void ShowExtensionFailures(HWND owner, const std::vector<ExtensionFailure> &failures);
