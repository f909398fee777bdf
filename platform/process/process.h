// Process start: the executable's own path, file deletion, starting a
// helper program hidden and waiting for its end.
//
// "cmd.exe" is our own command interpreter, kavrino-cmd, found in the
// helpers' folder: $KAVRINO_BIN when set, else the executable's folder.
// Parameters are split as the Windows C runtime splits a command line and
// passed as an argument vector; no shell ever sees them. A child dies with
// the program, also when its handle was closed while it ran.
#pragma once

#include "platform/win/types.h"

typedef DWORD ULONG;
struct HKEY__;
typedef HKEY__* HKEY;

DWORD GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size);
BOOL DeleteFileA(LPCSTR path);

#define SEE_MASK_NOCLOSEPROCESS 0x00000040
#define SW_HIDE 0
#define SW_SHOWNORMAL 1

struct SHELLEXECUTEINFOA {
    DWORD cbSize;
    ULONG fMask;
    HWND hwnd;
    LPCSTR lpVerb;
    LPCSTR lpFile;
    LPCSTR lpParameters;
    LPCSTR lpDirectory;
    int nShow;
    HINSTANCE hInstApp;
    void* lpIDList;
    LPCSTR lpClass;
    HKEY hkeyClass;
    DWORD dwHotKey;
    union {
        HANDLE hIcon;
        HANDLE hMonitor;
    };
    HANDLE hProcess;
};
typedef SHELLEXECUTEINFOA* LPSHELLEXECUTEINFOA;

// Success: TRUE, hInstApp > 32, and with SEE_MASK_NOCLOSEPROCESS the child's
// process handle in hProcess. Failure: FALSE, hProcess null, GetLastError set.
BOOL ShellExecuteExA(SHELLEXECUTEINFOA* info);

#define INFINITE 0xFFFFFFFFu
#define WAIT_OBJECT_0 0u
#define WAIT_TIMEOUT 258u
#define WAIT_FAILED 0xFFFFFFFFu
#define STILL_ACTIVE 259u

// On a process handle: waits until the process has ended.
DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);

// The ended process's exit code, or STILL_ACTIVE while it runs.
BOOL GetExitCodeProcess(HANDLE process, LPDWORD exitCode);
