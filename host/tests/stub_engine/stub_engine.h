// Controls of the test engine, for tests that load it into their own process.
#pragma once

#include <windows.h>

#ifdef MIREVO_ENGINE_BUILDING
#define STUB_API extern "C" __declspec(dllexport)
#else
#define STUB_API extern "C" __declspec(dllimport)
#endif

STUB_API void StubEngineSetDpi(UINT dpi);
// Engine creation fails while set, as a missing or broken application would make it.
STUB_API void StubEngineSetFailing(bool failing);
// While held, no frame is drawn until StubEngineReleaseFrame.
STUB_API void StubEngineSetHoldFrame(bool hold);
STUB_API void StubEngineReleaseFrame();
STUB_API int StubEngineFontReloads();
// Names asked of the registrar since the last reset, one per line.
STUB_API const char *StubEngineRegistrarNames();
STUB_API void StubEngineReset();
// The name a registrar was asked for.
STUB_API const char *StubEngineRegistrarName(struct MeRegistrar *registrar);
