// A stand-in for the UI engine: its view is a child window painted one colour, its first
// frame is "drawn" when a redraw is asked for, and it writes what the host asked of it to a
// log (MIREVO_STUB_LOG) so that a test outside the process can check it.
//
// Switches from the environment, read when an engine is created:
//   MIREVO_STUB_FAIL=1   engine creation fails
//   MIREVO_STUB_DPI=n    monitor DPI to report

#include "engine/mirevo_engine.h"
#include "stub_engine.h"

#include <cstdio>
#include <cstdlib>
#include <string>

// Handed out by MeEngineRegistrarForName, and StubEngineRegistrarName reads its name back.
struct MeRegistrar {
  std::string name;
};

// Holds at most 16 registrars in a fixed array. nextFrame is a one-shot callback that DrawFrame
// clears before calling.
struct MeEngine {
  std::wstring appCode;
  MeNextFrameCallback nextFrame = nullptr;
  void *nextFrameData = nullptr;
  MeRegistrar registrars[16];
  int registrarCount = 0;
};

struct MeView {
  HWND window = nullptr;
};

// The controller owns its engine: MeViewControllerDestroy deletes both.
struct MeViewController {
  MeEngine *engine = nullptr;
  MeView view;
};

namespace {

// Posted to the view to draw a frame later, from the message loop.
constexpr UINT kDrawFrame = WM_APP + 1;
constexpr COLORREF kViewColour = RGB(0x1f, 0x6f, 0x78);
constexpr wchar_t kViewClass[] = L"MirevoStubEngineView";

// A dpi of 0 means MeMonitorDpi does not force a value.
UINT dpi = 0;
bool failing = false;
bool holdFrame = false;
// Set when a frame was asked for while frames were held, so StubEngineReleaseFrame knows to post
// it again.
bool framePending = false;
int fontReloads = 0;
std::string registrarNames;
// The last controller created, cleared when that controller is destroyed. StubEngineReleaseFrame
// posts to its view.
MeViewController *current = nullptr;

void Log(const std::string &line) {
  const char *path = std::getenv("MIREVO_STUB_LOG");
  if (!path || !*path) return;
  // The file is opened in append mode for each line, so lines written before an early exit stay in
  // it. Binary mode keeps line ends to a bare LF.
  if (FILE *f = std::fopen(path, "ab")) {
    std::fprintf(f, "%s\n", line.c_str());
    std::fclose(f);
  }
}

// n counts the terminating zero: L"ab" gives n = 3 and a string of 2 bytes. A failed size query
// gives n = 0 and an empty string.
std::string Utf8(const std::wstring &text) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string out(n > 0 ? n - 1 : 0, '\0');
  if (n > 1) WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, out.data(), n, nullptr, nullptr);
  return out;
}

// Two lowercase digits per byte, stopping at the first zero byte: "a" gives "61", and an empty
// argument gives "", which is logged as "arg ".
std::string Hex(const char *bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (const unsigned char *p = reinterpret_cast<const unsigned char *>(bytes); *p; ++p) {
    out.push_back(digits[*p >> 4]);
    out.push_back(digits[*p & 15]);
  }
  return out;
}

// The engine's convention: relative paths are relative to the program's folder.
std::wstring Resolve(const wchar_t *path) {
  if (!path) return {};
  std::wstring p(path);
  // Only a drive letter ("C:...") or a double-backslash prefix counts as absolute. Anything else,
  // including a path starting with a single backslash, is joined to the program's folder.
  if (p.size() > 1 && (p[1] == L':' || (p[0] == L'\\' && p[1] == L'\\'))) return p;
  wchar_t exe[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, exe, MAX_PATH);
  std::wstring folder(exe, n);
  // The +1 keeps the separator, so the folder ends in a backslash and can be joined directly.
  folder.erase(folder.find_last_of(L"\\/") + 1);
  return folder + p;
}

void DrawFrame(MeViewController *controller) {
  if (holdFrame) {
    framePending = true;
    return;
  }
  // The callback is cleared before it is called, so a callback that sets a new one through
  // MeEngineSetNextFrameCallback is not wiped out afterwards.
  framePending = false;
  InvalidateRect(controller->view.window, nullptr, TRUE);
  Log("frame");
  MeEngine *engine = controller->engine;
  if (MeNextFrameCallback callback = engine->nextFrame) {
    engine->nextFrame = nullptr;
    callback(engine->nextFrameData);
  }
}

LRESULT CALLBACK ViewProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  // The controller is stored only after CreateWindowExW returns, so messages sent during creation
  // see null and a draw request is ignored then.
  auto *controller = reinterpret_cast<MeViewController *>(GetWindowLongPtrW(window, GWLP_USERDATA));
  switch (message) {
    case kDrawFrame:
      if (controller) DrawFrame(controller);
      return 0;
    case WM_SETFOCUS:
      Log("focus");
      return 0;
    case WM_ERASEBKGND:
      // Returning 1 skips erasing, because WM_PAINT fills the whole client area anyway.
      return 1;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(window, &ps);
      RECT rect;
      GetClientRect(window, &rect);
      HBRUSH brush = CreateSolidBrush(kViewColour);
      FillRect(dc, &rect, brush);
      DeleteObject(brush);
      EndPaint(window, &ps);
      return 0;
    }
    default:
      return DefWindowProcW(window, message, wparam, lparam);
  }
}

void RegisterViewClass() {
  // The flag stays false if RegisterClassW fails, so registration is tried again on the next view.
  // The class is never unregistered.
  static bool registered = false;
  if (registered) return;
  WNDCLASSW wc{};
  wc.lpfnWndProc = ViewProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  wc.lpszClassName = kViewClass;
  registered = RegisterClassW(&wc) != 0;
}

}  // namespace

STUB_API void StubEngineSetDpi(UINT value) { dpi = value; }
STUB_API void StubEngineSetFailing(bool value) { failing = value; }
STUB_API void StubEngineSetHoldFrame(bool hold) { holdFrame = hold; }
// Only a frame that was held back is redrawn, and only while a controller exists. Otherwise
// releasing merely lets later frames draw.
STUB_API void StubEngineReleaseFrame() {
  holdFrame = false;
  if (framePending && current) PostMessageW(current->view.window, kDrawFrame, 0, 0);
}
STUB_API int StubEngineFontReloads() { return fontReloads; }
STUB_API const char *StubEngineRegistrarNames() { return registrarNames.c_str(); }
STUB_API const char *StubEngineRegistrarName(MeRegistrar *registrar) { return registrar->name.c_str(); }
// Resets the switches and counters but leaves current as it is.
STUB_API void StubEngineReset() {
  dpi = 0;
  failing = false;
  holdFrame = false;
  framePending = false;
  fontReloads = 0;
  registrarNames.clear();
}

extern "C" {

MIREVO_ENGINE_API MeEngine *MeEngineCreate(const MeProject *project) {
  const char *fail = std::getenv("MIREVO_STUB_FAIL");
  // Creation fails on the test switch, on MIREVO_STUB_FAIL starting with '1', on a null project,
  // or on a struct_size smaller than this MeProject.
  if (failing || (fail && *fail == '1') || !project || project->struct_size < sizeof(MeProject)) {
    std::fprintf(stderr, "engine: could not start the application\n");
    Log("engine failed");
    return nullptr;
  }
  auto *engine = new MeEngine;
  engine->appCode = Resolve(project->app_code_file);
  Log("app_code " + Utf8(engine->appCode));
  Log("icu_data " + Utf8(Resolve(project->icu_data_file)));
  Log("assets " + Utf8(Resolve(project->asset_folder)));
  Log("entry " + std::string(project->entry_point ? project->entry_point : "(default)"));
  // A null argv is marked "(none)", so an empty list and a missing one can be told apart.
  Log("argc " + std::to_string(project->entry_argc) + (project->entry_argv ? "" : " (none)"));
  for (int i = 0; i < project->entry_argc; ++i) Log("arg " + Hex(project->entry_argv[i]));
  return engine;
}

MIREVO_ENGINE_API MeViewController *MeViewControllerCreate(int width, int height, MeEngine *engine) {
  if (!engine) return nullptr;
  RegisterViewClass();
  auto *controller = new MeViewController;
  controller->engine = engine;
  // Made as a child of the message-only window until the host takes it in.
  controller->view.window = CreateWindowExW(0, kViewClass, L"", WS_CHILD | WS_VISIBLE, 0, 0, width, height,
                                            HWND_MESSAGE, nullptr, GetModuleHandleW(nullptr), nullptr);
  // The back pointer lets ViewProc find the controller.
  SetWindowLongPtrW(controller->view.window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(controller));
  Log("view " + std::to_string(width) + "x" + std::to_string(height));
  current = controller;
  return controller;
}

MIREVO_ENGINE_API void MeViewControllerDestroy(MeViewController *controller) {
  if (!controller) return;
  // Clearing current first keeps StubEngineReleaseFrame from posting to a destroyed view.
  if (current == controller) current = nullptr;
  if (controller->view.window) DestroyWindow(controller->view.window);
  delete controller->engine;
  delete controller;
  Log("destroyed");
}

MIREVO_ENGINE_API MeEngine *MeViewControllerEngine(MeViewController *controller) {
  return controller ? controller->engine : nullptr;
}

MIREVO_ENGINE_API MeView *MeViewControllerView(MeViewController *controller) {
  // Null when the view window could not be created.
  return controller && controller->view.window ? &controller->view : nullptr;
}

MIREVO_ENGINE_API HWND MeViewWindow(MeView *view) { return view ? view->window : nullptr; }

MIREVO_ENGINE_API bool MeViewControllerHandleTopLevelMessage(MeViewController *, HWND, UINT, WPARAM, LPARAM,
                                                             LRESULT *) {
  // Never handles a top-level message, so the host's own handling always applies.
  return false;
}

MIREVO_ENGINE_API void MeViewControllerForceRedraw(MeViewController *controller) {
  // The frame is drawn only when the posted message is dispatched, so callers see it after pumping
  // messages, not on return.
  if (controller && controller->view.window) PostMessageW(controller->view.window, kDrawFrame, 0, 0);
}

MIREVO_ENGINE_API void MeEngineSetNextFrameCallback(MeEngine *engine, MeNextFrameCallback callback, void *data) {
  if (!engine) return;
  // Replaces any callback set before; only the latest one fires.
  engine->nextFrame = callback;
  engine->nextFrameData = data;
}

MIREVO_ENGINE_API void MeEngineReloadSystemFonts(MeEngine *) {
  ++fontReloads;
  Log("fonts reloaded");
}

MIREVO_ENGINE_API MeRegistrar *MeEngineRegistrarForName(MeEngine *engine, const char *name) {
  // A full engine returns null and records nothing, so a seventeenth name appears neither in the
  // log nor in StubEngineRegistrarNames.
  if (!engine || !name || engine->registrarCount == 16) return nullptr;
  registrarNames += name;
  registrarNames += '\n';
  Log(std::string("registrar ") + name);
  MeRegistrar *registrar = &engine->registrars[engine->registrarCount++];
  registrar->name = name;
  return registrar;
}

MIREVO_ENGINE_API UINT MeMonitorDpi(HMONITOR monitor) {
  // A DPI set by the test comes first, then MIREVO_STUB_DPI if it is a positive number, then the
  // system, and finally 96.
  if (dpi) return dpi;
  if (const char *env = std::getenv("MIREVO_STUB_DPI")) {
    if (const int value = std::atoi(env); value > 0) return static_cast<UINT>(value);
  }
  using Fn = HRESULT(WINAPI *)(HMONITOR, int, UINT *, UINT *);
  // GetDpiForMonitor is looked up at run time, so a system without it in shcore.dll falls back to
  // 96. Only the horizontal DPI is returned.
  if (HMODULE shcore = LoadLibraryW(L"shcore.dll")) {
    auto fn = reinterpret_cast<Fn>(reinterpret_cast<void *>(GetProcAddress(shcore, "GetDpiForMonitor")));
    UINT x = 96, y = 96;
    const bool ok = fn && fn(monitor, 0, &x, &y) == S_OK;
    FreeLibrary(shcore);
    if (ok) return x;
  }
  return 96;
}

MIREVO_ENGINE_API void MeResyncOutputStreams(void) {}

}  // extern "C"
