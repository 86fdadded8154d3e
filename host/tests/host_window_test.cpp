// The host's window and helpers in this process, over the test engine.
#include "check.h"
#include "host_window.h"
#include "stub_engine.h"
#include "utils.h"

#include <cstring>
#include <string>
#include <vector>

#ifndef WM_DPICHANGED
// Defined only when the Windows headers in use lack it, because the main window test sends this
// message itself.
#define WM_DPICHANGED 0x02E0
#endif

namespace {

// A lone surrogate anywhere makes the whole result empty rather than a partial string, while a
// proper surrogate pair is accepted and converted.
void TestToUtf8() {
  CHECK(ToUtf8(nullptr).empty());
  CHECK(ToUtf8(L"").empty());
  CHECK(ToUtf8(L"a") == "a");
  CHECK(ToUtf8(L"\u00df") == "\xc3\x9f");
  CHECK(ToUtf8(L"\u20ac 12") == "\xe2\x82\xac 12");
  const wchar_t lone[] = {L'x', 0xD800, L'y', 0};
  CHECK(ToUtf8(lone).empty());
  const wchar_t pair[] = {0xD83D, 0xDE00, 0};
  CHECK(ToUtf8(pair) == "\xf0\x9f\x98\x80");
}

// Each row gives the program's 10, 1280 and 720 as they are expected at that DPI. At 120 DPI the
// origin is expected as 12, although 10 × 120 / 96 is 12.5.
void TestScaling() {
  struct Case {
    UINT dpi;
    int origin, width, height;
  };
  for (const Case c : {Case{96, 10, 1280, 720}, Case{120, 12, 1600, 900}, Case{144, 15, 1920, 1080}}) {
    const double scale = ScaleForDpi(c.dpi);
    CHECK_EQ(Scale(10, scale), c.origin);
    CHECK_EQ(Scale(1280, scale), c.width);
    CHECK_EQ(Scale(720, scale), c.height);
  }
}

// An AppsUseLightTheme of 0 asks for a dark title bar and 1 for a light one. Any read error gives
// no decision at all, so the title bar is left as Windows draws it.
void TestThemeDecision() {
  CHECK(DarkTitleBarFor(ERROR_SUCCESS, 0) == std::optional<BOOL>(TRUE));
  CHECK(DarkTitleBarFor(ERROR_SUCCESS, 1) == std::optional<BOOL>(FALSE));
  CHECK(!DarkTitleBarFor(ERROR_FILE_NOT_FOUND, 0).has_value());
  CHECK(!DarkTitleBarFor(ERROR_UNSUPPORTED_TYPE, 0).has_value());
}

// The user's theme as Windows stores it; the test prefix is private, so it may be changed.
void TestThemeFromRegistry() {
  // The value is deleted first so that the missing case is seen. It is deleted again at the end so
  // that later runs start from the same state.
  const wchar_t key[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
  ::RegDeleteKeyValueW(HKEY_CURRENT_USER, key, L"AppsUseLightTheme");
  // Preset to a value that is neither 0 nor 1, so that a correct read must really overwrite it.
  DWORD value = 7;
  CHECK(ReadAppsUseLightTheme(value) != ERROR_SUCCESS);
  for (DWORD stored : {0u, 1u}) {
    CHECK(::RegSetKeyValueW(HKEY_CURRENT_USER, key, L"AppsUseLightTheme", REG_DWORD, &stored, sizeof stored) ==
          ERROR_SUCCESS);
    CHECK(ReadAppsUseLightTheme(value) == ERROR_SUCCESS);
    CHECK_EQ(value, stored);
  }
  // A value of the wrong type counts as unknown.
  const wchar_t text[] = L"0";
  ::RegSetKeyValueW(HKEY_CURRENT_USER, key, L"AppsUseLightTheme", REG_SZ, text, sizeof text);
  CHECK(ReadAppsUseLightTheme(value) != ERROR_SUCCESS);
  ::RegDeleteKeyValueW(HKEY_CURRENT_USER, key, L"AppsUseLightTheme");
}

// Every window test uses this project: the data folder and the single argument "a".
EngineProject Project() {
  EngineProject project(L"data");
  project.arguments = {"a"};
  return project;
}

RECT WindowRect(HWND window) {
  RECT rect{};
  ::GetWindowRect(window, &rect);
  return rect;
}

// The window sits at the scaled origin with the scaled size on monitors of each DPI.
void TestWindowRectPerDpi() {
  struct Case {
    UINT dpi;
    RECT expected;
  };
  // Each expected rectangle is the scaled origin plus the scaled size. At 144 DPI that is 15 +
  // 1920 = 1935 on the right and 15 + 1080 = 1095 at the bottom.
  for (const Case c : {Case{96, {10, 10, 1290, 730}}, Case{120, {12, 12, 1612, 912}}, Case{144, {15, 15, 1935, 1095}}}) {
    // The reset keeps the DPI set by the previous row from leaking in. Each window is destroyed
    // when its loop iteration ends.
    StubEngineReset();
    StubEngineSetDpi(c.dpi);
    HostWindow window(Project());
    CHECK(window.OpenWindow(L"Mirevo Staff", 10, 10, 1280, 720));
    const RECT r = WindowRect(window.WindowHandle());
    if (std::memcmp(&r, &c.expected, sizeof r) != 0) {
      std::fprintf(stderr, "dpi %u: window at %ld,%ld-%ld,%ld\n", c.dpi, r.left, r.top, r.right, r.bottom);
      ++failures;
    }
  }
}

void TestMainWindow() {
  StubEngineReset();
  StubEngineSetDpi(96);
  // With the frame held, the stub only marks a frame as pending, so the window must stay hidden
  // until StubEngineReleaseFrame lets it draw.
  StubEngineSetHoldFrame(true);
  HostWindow window(Project());
  CHECK(window.OpenWindow(L"Mirevo Staff", 10, 10, 1280, 720));
  HWND top = window.WindowHandle();
  HWND content = window.ContentHandle();
  CHECK(top != nullptr);
  CHECK(content != nullptr);
  CHECK(::GetParent(content) == top);

  // The string holds the names in registration order, each followed by a newline, so this checks
  // both the set of names and their order.
  CHECK(std::string(StubEngineRegistrarNames()) ==
        "self_updater\nfile_selection\nsecure_storage\npermissions\nprint_service\n"
        "screen_information\nsqlite_library\nurl_opening\nwindow_management\n");

  // No empty frame: hidden until the engine has drawn.
  PumpPending();
  CHECK(!::IsWindowVisible(top));
  StubEngineReleaseFrame();
  CHECK(PumpUntil([&] { return ::IsWindowVisible(top) != 0; }));

  // The content fills the client area after a resize.
  ::SetWindowPos(top, nullptr, 0, 0, 900, 600, SWP_NOZORDER | SWP_NOMOVE | SWP_NOACTIVATE);
  CHECK(PumpUntil([&] {
    RECT client{}, child{};
    ::GetClientRect(top, &client);
    ::GetClientRect(content, &child);
    // The client.right > 0 guard keeps two empty client areas from counting as a match.
    return child.right == client.right && child.bottom == client.bottom && client.right > 0;
  }));

  // A monitor of another DPI: the window takes the suggested rectangle.
  RECT suggested{40, 50, 40 + 1600, 50 + 900};
  ::SendMessageW(top, WM_DPICHANGED, MAKEWPARAM(120, 120), reinterpret_cast<LPARAM>(&suggested));
  // The rectangle is read right after SendMessageW returns, so the host must apply the suggested
  // rectangle while it handles the message. 1600 × 900 is 1280 × 720 at 120 DPI.
  const RECT moved = WindowRect(top);
  CHECK(std::memcmp(&moved, &suggested, sizeof moved) == 0);

  // Activation hands the keyboard focus to the engine's view.
  ::SetFocus(top);
  // Focus is first put on the top window, so the later check shows that WM_ACTIVATE moved it to
  // the content.
  CHECK(::GetFocus() == top);
  ::SendMessageW(top, WM_ACTIVATE, WA_ACTIVE, 0);
  CHECK(::GetFocus() == content);

  ::SendMessageW(top, WM_FONTCHANGE, 0, 0);
  // The stub counts MeEngineReloadSystemFonts calls, so exactly one reload per WM_FONTCHANGE is
  // expected.
  CHECK_EQ(StubEngineFontReloads(), 1);

  const char *shots = std::getenv("MIREVO_SCREENSHOTS");
  const char *dir = std::getenv("MIREVO_SCREENSHOT_DIR");
  // The window is put back at its opening size and fully repainted before the capture, after the
  // resize and DPI change above.
  if (shots && std::string(shots) == "1" && dir) {
    ::SetWindowPos(top, nullptr, 10, 10, 1280, 720, SWP_NOZORDER);
    ::RedrawWindow(top, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN | RDW_FRAME);
    PumpPending();
    ::UpdateWindow(top);
    ::UpdateWindow(content);
    SaveScreenshot(top, std::string(dir) + "\\host_window.bmp");
  }

  // Closing ends the message loop with 0.
  window.SetQuitWhenClosed(true);
  ::DestroyWindow(top);
  // After DestroyWindow the host must already have dropped its handle.
  CHECK(window.WindowHandle() == nullptr);
  MSG msg;
  bool quit = false;
  // Every queued message is drained, so a WM_QUIT anywhere in the queue is found. It must carry
  // exit code 0.
  while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      quit = true;
      CHECK_EQ(msg.wParam, 0);
    }
  }
  CHECK(quit);
}

void TestFailingEngine() {
  StubEngineReset();
  StubEngineSetFailing(true);
  HostWindow window(Project());
  CHECK(!window.OpenWindow(L"Mirevo Staff", 10, 10, 1280, 720));
  // No window handle may exist here, and IsWindowVisible of a null handle is false. So this holds
  // whether or not a window was ever made.
  CHECK(!::IsWindowVisible(window.WindowHandle()));
  // Extensions must not be registered when the engine fails to start.
  CHECK(std::string(StubEngineRegistrarNames()).empty());
}

// Two windows in turn: the class is registered again after the first is gone.
void TestReopen() {
  StubEngineReset();
  for (int i = 0; i < 2; ++i) {
    HostWindow window(Project());
    CHECK(window.OpenWindow(L"Mirevo Staff", 10, 10, 640, 480));
    // No frame is held here, so each window turns visible as soon as its first frame is drawn.
    CHECK(PumpUntil([&] { return ::IsWindowVisible(window.WindowHandle()) != 0; }));
  }
}

}  // namespace

// Each window test calls StubEngineReset first, so the order matters only for the shared failure
// count.
int main() {
  TestToUtf8();
  TestScaling();
  TestThemeDecision();
  TestThemeFromRegistry();
  TestWindowRectPerDpi();
  TestMainWindow();
  TestFailingEngine();
  TestReopen();
  if (failures) std::fprintf(stderr, "%d check(s) failed\n", failures);
  else std::printf("all host window checks passed\n");
  return failures ? 1 : 0;
}
