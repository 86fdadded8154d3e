// A native extension library for the tests: tells the log which registrar it was given.
#include "engine/mirevo_engine.h"
#include "stub_engine.h"

#include <cstdio>
#include <cstdlib>

extern "C" __declspec(dllexport) void MirevoExtensionRegister(MeRegistrar *registrar) {
  const char *path = std::getenv("MIREVO_STUB_LOG");
  if (!path || !*path) return;
  if (FILE *f = std::fopen(path, "ab")) {
    std::fprintf(f, "extension url_opening got %s\n", registrar ? StubEngineRegistrarName(registrar) : "(none)");
    std::fclose(f);
  }
}
