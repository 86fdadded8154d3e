// A native extension library for the tests: tells the log which registrar it was given.
// Built once per library name (STUB_NAME), and once without its entry (STUB_NO_ENTRY) to
// stand for a broken library.
#include "engine/mirevo_engine.h"
#include "stub_engine.h"

#include <cstdio>
#include <cstdlib>

#ifndef STUB_NO_ENTRY
extern "C" __declspec(dllexport) void MirevoExtensionRegister(MeRegistrar *registrar) {
  const char *path = std::getenv("MIREVO_STUB_LOG");
  if (!path || !*path) return;
  if (FILE *f = std::fopen(path, "ab")) {
    std::fprintf(f, "extension %s got %s\n", STUB_NAME, registrar ? StubEngineRegistrarName(registrar) : "(none)");
    std::fclose(f);
  }
}
#else
extern "C" __declspec(dllexport) void SomethingElse() {}
#endif
