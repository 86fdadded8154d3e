/*
 * Puts the engine's view inside a Win32 window. CreateContent builds the engine and its view
 * controller from the project, registers the extension libraries and installs the view as the
 * window's content. The window is revealed through a callback once the engine has drawn its first
 * frame. Top-level messages go to the engine first. The controller is torn down in ReleaseContent
 * or, failing that, in the destructor.
 */
#include "host_window.h"

#include "extension_libraries.h"

HostWindow::HostWindow(const EngineProject &project) : project_(project) {}

HostWindow::~HostWindow() {
  // Teardown in the base destructor can no longer reach our ReleaseContent.
  if (controller_) {
    MeViewControllerDestroy(controller_);
    controller_ = nullptr;
  }
}

bool HostWindow::CreateContent() {
  if (!Win32Window::CreateContent()) return false;
  const RECT frame = ClientRect();
  std::vector<const char *> argv;
  // argv holds the pointers that raw.entry_argv refers to, so it must stay alive until
  // MeEngineCreate has read them.
  const MeProject raw = project_.Raw(argv);
  MeEngine *engine = MeEngineCreate(&raw);
  MeViewController *controller =
      engine ? MeViewControllerCreate(frame.right - frame.left, frame.bottom - frame.top, engine) : nullptr;
  // The new controller owns its engine, and any earlier controller is destroyed here.
  if (controller_) MeViewControllerDestroy(controller_);
  controller_ = controller;
  if (!controller_ || !MeViewControllerEngine(controller_) || !MeViewControllerView(controller_)) return false;
  extension_failures_ = RegisterExtensionLibraries(MeViewControllerEngine(controller_));
  SetContent(MeViewWindow(MeViewControllerView(controller_)));
  // The callback fires once, after the next frame; ForceRedraw below asks for that frame.
  MeEngineSetNextFrameCallback(
      MeViewControllerEngine(controller_), [](void *self) { static_cast<HostWindow *>(self)->Reveal(); }, this);
  MeViewControllerForceRedraw(controller_);
  return true;
}

void HostWindow::ReleaseContent() {
  if (controller_) {
    MeViewController *controller = controller_;
    // controller_ is cleared before destroying, so HandleMessage offers no messages to a
    // controller mid-teardown.
    controller_ = nullptr;
    MeViewControllerDestroy(controller);
  }
  Win32Window::ReleaseContent();
}

LRESULT HostWindow::HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (controller_) {
    LRESULT result = 0;
    // A message the engine handles never reaches the base class or the font reload below.
    if (MeViewControllerHandleTopLevelMessage(controller_, window, message, wparam, lparam, &result)) return result;
  }
  if (message == WM_FONTCHANGE && controller_) MeEngineReloadSystemFonts(MeViewControllerEngine(controller_));
  return Win32Window::HandleMessage(window, message, wparam, lparam);
}
