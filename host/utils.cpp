/*
 * Gives the process a console and its arguments as UTF-8, and turns monitor DPI, logical lengths
 * and the theme registry read into what the window uses. The functions share no state.
 */
#include "utils.h"

#include "engine/mirevo_engine.h"

#include <shellapi.h>

#include <cstdio>
#include <io.h>
#include <iostream>

void OpenDebugConsole() {
  if (!::AllocConsole()) return;
  FILE *unused = nullptr;
  if (freopen_s(&unused, "CONOUT$", "w", stdout)) _dup2(_fileno(stdout), 1);
  if (freopen_s(&unused, "CONOUT$", "w", stderr)) _dup2(_fileno(stdout), 2);
  // C++ streams are resynchronised with the reopened C streams, then the engine resyncs its own
  // output streams.
  std::ios::sync_with_stdio();
  MeResyncOutputStreams();
}

std::vector<std::string> CommandLineArgumentsUtf8() {
  int argc = 0;
  wchar_t **argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
  if (!argv) return {};
  std::vector<std::string> args;
  // Starts at 1 to skip the program name; the array from CommandLineToArgvW is freed with
  // LocalFree.
  for (int i = 1; i < argc; ++i) args.push_back(ToUtf8(argv[i]));
  ::LocalFree(argv);
  return args;
}

std::string ToUtf8(const wchar_t *utf16) {
  if (!utf16) return {};
  const int needed = ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, utf16, -1, nullptr, 0, nullptr, nullptr);
  if (needed <= 1) return {};  // 0: invalid UTF-16; 1: only the terminator
  // needed counts the terminator, so the string is one shorter and the second call converts wcslen
  // characters; L"ab" gives needed 3 and a 2-byte string.
  std::string out(static_cast<size_t>(needed - 1), '\0');
  const int written = ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, utf16, static_cast<int>(wcslen(utf16)),
                                            out.data(), needed - 1, nullptr, nullptr);
  if (written == 0) return {};
  return out;
}

double ScaleForDpi(UINT dpi) { return dpi / 96.0; }

// E.g. 101 logical at 1.25 (120 DPI) is 126.25, truncated to 126.
int Scale(unsigned int logical, double scale) { return static_cast<int>(logical * scale); }

std::optional<BOOL> DarkTitleBarFor(LSTATUS readStatus, DWORD appsUseLightTheme) {
  if (readStatus != ERROR_SUCCESS) return std::nullopt;
  return appsUseLightTheme == 0 ? TRUE : FALSE;
}
