// The main window: a Win32Window whose content is the UI engine's view.
#pragma once

#include "engine/mirevo_engine.h"
#include "engine_project.h"
#include "extension_libraries.h"
#include "win32_window.h"

#include <vector>

class HostWindow : public Win32Window {
 public:
  explicit HostWindow(const EngineProject &project);
  ~HostWindow() override;

  // The extension libraries that could not be registered when the engine started.
  const std::vector<ExtensionFailure> &ExtensionFailures() const { return extension_failures_; }

 protected:
  LRESULT HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) override;
  bool CreateContent() override;
  void ReleaseContent() override;

 private:
  EngineProject project_;
  MeViewController *controller_ = nullptr;
  std::vector<ExtensionFailure> extension_failures_;
};
