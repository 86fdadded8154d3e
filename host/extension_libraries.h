#pragma once

#include "engine/mirevo_engine.h"

#include <array>

// Registration names of the native extension libraries, in the order they register.
inline constexpr std::array<const char *, 9> kExtensionLibraries = {
    "self_updater",       "file_selection", "secure_storage", "permissions",      "print_service",
    "screen_information", "sqlite_library", "url_opening",    "window_management",
};

// Hands each library the engine's registrar for its name.
void RegisterExtensionLibraries(MeEngine *engine);
