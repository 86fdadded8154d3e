// The Windows program: prepares the process, opens the main window with the UI engine in
// it and runs the message loop until the window closes.
#include "host_window.h"
#include "utils.h"

#include <objbase.h>
#include <windows.h>

int APIENTRY wWinMain(HINSTANCE, HINSTANCE, wchar_t *, int) {
  // Started from a console: write there; under a debugger: a console of our own.
  if (!::AttachConsole(ATTACH_PARENT_PROCESS) && ::IsDebuggerPresent()) OpenDebugConsole();
  ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);

  EngineProject project(L"data");
  project.arguments = CommandLineArgumentsUtf8();

  HostWindow window(project);
  if (!window.OpenWindow(L"Mirevo Staff", 10, 10, 1280, 720)) return 1;
  window.SetQuitWhenClosed(true);
  // A till without one of its libraries starts, but never silently: the person is told
  // which ones failed (they were logged as they failed).
  ShowExtensionFailures(window.WindowHandle(), window.ExtensionFailures());

  MSG msg;
  while (::GetMessageW(&msg, nullptr, 0, 0) > 0) {
    ::TranslateMessage(&msg);
    ::DispatchMessageW(&msg);
  }
  ::CoUninitialize();
  return 0;
}
