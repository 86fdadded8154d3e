// A top-level window scaled to its monitor's DPI that keeps one child window (the content)
// filling its client area.
#pragma once

#include <windows.h>

class Win32Window {
 public:
  Win32Window();
  virtual ~Win32Window();
  Win32Window(const Win32Window &) = delete;
  Win32Window &operator=(const Win32Window &) = delete;

  // Creates the window hidden at a logical origin and size; true when the window and its
  // content exist.
  bool OpenWindow(const wchar_t *title, unsigned int x, unsigned int y, unsigned int width, unsigned int height);
  bool Reveal();
  void Teardown();
  void SetContent(HWND content);
  void SetQuitWhenClosed(bool quitWhenClosed);
  RECT ClientRect();

  HWND WindowHandle() const { return window_; }
  HWND ContentHandle() const { return content_; }

  static const wchar_t *ClassName();

 protected:
  virtual LRESULT HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  virtual bool CreateContent();
  virtual void ReleaseContent();

 private:
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

  bool quitWhenClosed_ = false;
  HWND window_ = nullptr;
  HWND content_ = nullptr;
};

// Reads the user's "AppsUseLightTheme" (0: dark apps theme); ERROR_SUCCESS when it exists.
LSTATUS ReadAppsUseLightTheme(DWORD &value);

// Dark title bar when the user's apps theme is dark; left alone when the theme is unknown.
void ApplyTitleBarTheme(HWND window);
