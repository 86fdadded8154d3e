/*
 * The UI engine's Windows embedding interface as the host uses it.
 *
 * A plain C interface so that the engine DLL and the host may be built by different
 * compilers. Handles are opaque; each side frees only what it created. All calls are made
 * on the thread that runs the window message loop.
 */
#ifndef MIREVO_ENGINE_H
#define MIREVO_ENGINE_H

#include <stdbool.h>
#include <stdint.h>
#include <windows.h>

#ifdef MIREVO_ENGINE_BUILDING
#define MIREVO_ENGINE_API __declspec(dllexport)
#else
#define MIREVO_ENGINE_API __declspec(dllimport)
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef struct MeEngine MeEngine;
typedef struct MeView MeView;
typedef struct MeViewController MeViewController;
typedef struct MeRegistrar MeRegistrar;

/*
 * What the engine runs. Paths may be relative: the engine resolves them against the folder
 * of the program, not the working folder, so a start from anywhere finds the same files.
 */
typedef struct MeProject {
  size_t struct_size; /* sizeof(MeProject), for later additions */
  const wchar_t *asset_folder;
  const wchar_t *icu_data_file;
  const wchar_t *app_code_file;
  const char *entry_point;  /* NULL: the application code's default entry point */
  int entry_argc;           /* 0 with entry_argv NULL when there are no arguments */
  const char *const *entry_argv; /* UTF-8 */
  uintptr_t reserved[4];    /* further options, zero */
} MeProject;

typedef void (*MeNextFrameCallback)(void *user_data);

/* NULL on failure, with a line on the standard error stream saying why. */
MIREVO_ENGINE_API MeEngine *MeEngineCreate(const MeProject *project);
/* Takes ownership of the engine (also on failure) and runs it. */
MIREVO_ENGINE_API MeViewController *MeViewControllerCreate(int width, int height, MeEngine *engine);
/* Destroys the view and the engine it owns. NULL is allowed. */
MIREVO_ENGINE_API void MeViewControllerDestroy(MeViewController *controller);
MIREVO_ENGINE_API MeEngine *MeViewControllerEngine(MeViewController *controller);
MIREVO_ENGINE_API MeView *MeViewControllerView(MeViewController *controller);
MIREVO_ENGINE_API HWND MeViewWindow(MeView *view);
/* Offers a top-level window message; true when the engine handled it (then *result holds
   the answer). */
MIREVO_ENGINE_API bool MeViewControllerHandleTopLevelMessage(MeViewController *controller, HWND window,
                                                             UINT message, WPARAM wparam, LPARAM lparam,
                                                             LRESULT *result);
MIREVO_ENGINE_API void MeViewControllerForceRedraw(MeViewController *controller);
/* Called once, after the next frame has been drawn. */
MIREVO_ENGINE_API void MeEngineSetNextFrameCallback(MeEngine *engine, MeNextFrameCallback callback,
                                                    void *user_data);
MIREVO_ENGINE_API void MeEngineReloadSystemFonts(MeEngine *engine);
/* The registrar a native extension library registers itself with; NULL for an unknown
   engine. */
MIREVO_ENGINE_API MeRegistrar *MeEngineRegistrarForName(MeEngine *engine, const char *name);
MIREVO_ENGINE_API UINT MeMonitorDpi(HMONITOR monitor);
/* After the process's standard streams were pointed somewhere new (a console). */
MIREVO_ENGINE_API void MeResyncOutputStreams(void);

#ifdef __cplusplus
}
#endif

#endif
