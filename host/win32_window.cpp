/*
 * Runs one top-level window per object. OpenWindow registers the shared class on first use,
 * creates the window at DPI-scaled coordinates with the object as creation parameter, themes its
 * title bar and lets a subclass create content. WindowProc routes messages to the virtual
 * HandleMessage, which keeps the content child fitted and focused. A count of live objects decides
 * when the class is unregistered.
 */
#include "win32_window.h"

#include "engine/mirevo_engine.h"
#include "utils.h"

#include <dwmapi.h>

#ifndef WM_DPICHANGED
#define WM_DPICHANGED 0x02E0
#endif
#ifndef WM_DWMCOLORIZATIONCOLORCHANGED
#define WM_DWMCOLORIZATIONCOLORCHANGED 0x0320
#endif

namespace {

constexpr DWORD kUseImmersiveDarkMode = 20;
constexpr wchar_t kClassName[] = L"MIREVO_STAFF_HOST_WINDOW";

// Counts Win32Window objects alive, not open windows; the class is unregistered only at zero.
int liveWindows = 0;

bool &ClassRegistered() {
  static bool registered = false;
  return registered;
}

void RegisterWindowClass(WNDPROC proc) {
  WNDCLASSW wc{};
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = proc;
  wc.hInstance = ::GetModuleHandleW(nullptr);
  wc.hIcon = ::LoadIconW(wc.hInstance, MAKEINTRESOURCEW(101));
  wc.hCursor = ::LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  wc.lpszClassName = kClassName;
  ::RegisterClassW(&wc);
}

void UnregisterWindowClassWhenUnused() {
  if (liveWindows != 0) return;
  ::UnregisterClassW(kClassName, nullptr);
  ClassRegistered() = false;
}

// Older systems lack it; the title bar then simply keeps its unscaled size.
void EnableNonClientScaling(HWND window) {
  HMODULE user32 = ::LoadLibraryA("User32.dll");
  if (!user32) return;
  using Fn = BOOL(WINAPI *)(HWND);
  auto fn = reinterpret_cast<Fn>(reinterpret_cast<void *>(::GetProcAddress(user32, "EnableNonClientDpiScaling")));
  if (fn) fn(window);
  ::FreeLibrary(user32);
}

}  // namespace

const wchar_t *Win32Window::ClassName() { return kClassName; }

Win32Window::Win32Window() { ++liveWindows; }

// Decremented before Teardown so that, for the last object, Teardown's check sees zero and
// unregisters the class.
Win32Window::~Win32Window() {
  --liveWindows;
  Teardown();
}

bool Win32Window::OpenWindow(const wchar_t *title, unsigned int x, unsigned int y, unsigned int width,
                             unsigned int height) {
  // An earlier window is destroyed first, so one object holds at most one window.
  Teardown();
  if (!ClassRegistered()) {
    RegisterWindowClass(WindowProc);
    ClassRegistered() = true;
  }
  // The monitor is chosen from the logical origin and its DPI scales position and size alike; at
  // 144 DPI an origin of 100,100 becomes 150,150.
  const POINT origin{static_cast<LONG>(x), static_cast<LONG>(y)};
  HMONITOR monitor = ::MonitorFromPoint(origin, MONITOR_DEFAULTTONEAREST);
  const double scale = ScaleForDpi(MeMonitorDpi(monitor));
  HWND window = ::CreateWindowExW(0, kClassName, title, WS_OVERLAPPEDWINDOW, Scale(x, scale), Scale(y, scale),
                                  Scale(width, scale), Scale(height, scale), nullptr, nullptr,
                                  ::GetModuleHandleW(nullptr), this);
  if (!window) return false;
  // window_ was already set by WindowProc during creation, before CreateWindowExW returned.
  ApplyTitleBarTheme(window);
  return CreateContent();
}

bool Win32Window::Reveal() { return ::ShowWindow(window_, SW_SHOWNORMAL) != 0; }

void Win32Window::Teardown() {
  ReleaseContent();
  if (window_) {
    // Cleared before DestroyWindow; the WM_DESTROY it sends calls ReleaseContent and the class
    // check again, so both must bear a second call.
    HWND window = window_;
    window_ = nullptr;
    ::DestroyWindow(window);
  }
  UnregisterWindowClassWhenUnused();
}

void Win32Window::SetContent(HWND content) {
  content_ = content;
  ::SetParent(content, window_);
  RECT rect = ClientRect();
  ::MoveWindow(content, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, TRUE);
  ::SetFocus(content);
}

void Win32Window::SetQuitWhenClosed(bool quitWhenClosed) { quitWhenClosed_ = quitWhenClosed; }

RECT Win32Window::ClientRect() {
  RECT rect{};
  ::GetClientRect(window_, &rect);
  return rect;
}

bool Win32Window::CreateContent() { return true; }

void Win32Window::ReleaseContent() {}

LRESULT CALLBACK Win32Window::WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  // lpCreateParams carries the object OpenWindow passed; storing it in GWLP_USERDATA routes later
  // messages to HandleMessage. Messages arriving before it is stored go to DefWindowProcW.
  if (message == WM_NCCREATE) {
    auto *create = reinterpret_cast<CREATESTRUCTW *>(lparam);
    auto *self = static_cast<Win32Window *>(create->lpCreateParams);
    ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    EnableNonClientScaling(window);
    self->window_ = window;
    return ::DefWindowProcW(window, message, wparam, lparam);
  }
  if (auto *self = reinterpret_cast<Win32Window *>(::GetWindowLongPtrW(window, GWLP_USERDATA)))
    return self->HandleMessage(window, message, wparam, lparam);
  return ::DefWindowProcW(window, message, wparam, lparam);
}

LRESULT Win32Window::HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    // A window closed by the user ends here: content is released, and the message loop is told to
    // quit only after SetQuitWhenClosed(true).
    case WM_DESTROY:
      window_ = nullptr;
      ReleaseContent();
      UnregisterWindowClassWhenUnused();
      if (quitWhenClosed_) ::PostQuitMessage(0);
      return 0;
    case WM_DPICHANGED: {
      // lparam points to the system's suggested rectangle for the new DPI; applying it rescales
      // the window.
      const auto *suggested = reinterpret_cast<const RECT *>(lparam);
      ::SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                     suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_SIZE: {
      RECT rect = ClientRect();
      if (content_)
        ::MoveWindow(content_, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, TRUE);
      return 0;
    }
    // Focus goes back to the content on each activation, so keys keep reaching it.
    case WM_ACTIVATE:
      if (content_) ::SetFocus(content_);
      return 0;
    case WM_DWMCOLORIZATIONCOLORCHANGED:
      ApplyTitleBarTheme(window);
      return 0;
    default:
      return ::DefWindowProcW(window, message, wparam, lparam);
  }
}

LSTATUS ReadAppsUseLightTheme(DWORD &value) {
  DWORD size = sizeof(value);
  return ::RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                        L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &value, &size);
}

void ApplyTitleBarTheme(HWND window) {
  DWORD value = 0;
  const LSTATUS status = ReadAppsUseLightTheme(value);
  // The attribute is set only when the value was read: 0 gives TRUE (dark), any other value FALSE.
  if (const auto dark = DarkTitleBarFor(status, value)) {
    BOOL attribute = *dark;
    ::DwmSetWindowAttribute(window, kUseImmersiveDarkMode, &attribute, sizeof(attribute));
  }
}
