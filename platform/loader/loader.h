// Loading libraries at run time over dlopen.
//
// A bare name ("Update.dll") is looked for in the executable's folder
// ($KAVRINO_LIBRARY_DIR when set stands in for it), then on the system's
// library path; never in the current directory.
#pragma once

#include "platform/win/types.h"

// Null and ERROR_MOD_NOT_FOUND when the library is not found or does not load.
HMODULE LoadLibraryA(LPCSTR name);

// Null and ERROR_PROC_NOT_FOUND when the library has no such export.
FARPROC GetProcAddress(HMODULE module, LPCSTR name);

BOOL FreeLibrary(HMODULE module);
