// What the host tells the engine to run: owns the texts the engine's plain record points at.
#pragma once

#include "engine/mirevo_engine.h"

#include <string>
#include <vector>

struct EngineProject {
  // Paths stay relative to the data folder; the engine resolves them against the program's
  // folder.
  explicit EngineProject(const std::wstring &dataFolder)
      : assetFolder(dataFolder + L"\\app_assets"),
        icuDataFile(dataFolder + L"\\icudtl.dat"),
        appCodeFile(dataFolder + L"\\app.so") {}

  std::wstring assetFolder;
  std::wstring icuDataFile;
  std::wstring appCodeFile;
  std::vector<std::string> arguments;

  // Valid while this object lives unchanged.
  MeProject Raw(std::vector<const char *> &argvStorage) const {
    argvStorage.clear();
    for (const auto &arg : arguments) argvStorage.push_back(arg.c_str());
    MeProject raw{};
    raw.struct_size = sizeof(raw);
    raw.asset_folder = assetFolder.c_str();
    raw.icu_data_file = icuDataFile.c_str();
    raw.app_code_file = appCodeFile.c_str();
    raw.entry_point = nullptr;
    // No arguments goes over as none at all rather than an empty list.
    raw.entry_argc = static_cast<int>(argvStorage.size());
    raw.entry_argv = argvStorage.empty() ? nullptr : argvStorage.data();
    return raw;
  }
};
