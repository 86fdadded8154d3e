// Process set-up helpers of the host and the small decisions its window makes, kept apart
// from the window so that tests reach them directly.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

// Gives the process a console when a debugger watches it and none was inherited.
void OpenDebugConsole();

// The process's arguments as UTF-8, without the program name; one entry per argument.
std::vector<std::string> CommandLineArgumentsUtf8();

// UTF-8 of a zero-terminated UTF-16 text; empty for null and for text that is not valid
// UTF-16 (a lone surrogate), so one bad argument cannot shift the others.
std::string ToUtf8(const wchar_t *utf16);

// Factor between logical and physical pixels at a monitor DPI.
double ScaleForDpi(UINT dpi);
// A logical length in physical pixels, truncated toward zero as Windows expects.
int Scale(unsigned int logical, double scale);

// What the title bar's dark-mode attribute becomes for a read of "AppsUseLightTheme":
// nothing when it could not be read (the system default stays), else dark for 0.
std::optional<BOOL> DarkTitleBarFor(LSTATUS readStatus, DWORD appsUseLightTheme);
