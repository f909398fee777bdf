// Basic types, constants and the last-error slot of the Windows personality.
#pragma once

#include <cstddef>
#include <cstdint>

// BOOL is a plain int, so it can hold any value, and code that compares it against TRUE sees only
// the value 1 as true.
typedef int BOOL;
typedef unsigned char BYTE;
typedef unsigned char BOOLEAN;
typedef unsigned short WORD;
// DWORD and UINT have a fixed width of 32 bits, whatever the target.
typedef uint32_t DWORD;
typedef uint32_t UINT;
typedef int32_t LONG;
typedef int64_t LONGLONG;
typedef uint64_t ULONGLONG;
typedef uint64_t DWORD64;
typedef char CHAR;
typedef char TCHAR;
typedef char* LPSTR;
typedef const char* LPCSTR;
typedef char* LPTSTR;
typedef const char* LPCTSTR;
typedef void* LPVOID;
typedef const void* LPCVOID;
typedef void* PVOID;
typedef DWORD* LPDWORD;
typedef LONG* PLONG;
// The message parameters and results are pointer-sized, so a pointer or handle fits in them.
typedef intptr_t LPARAM;
typedef uintptr_t WPARAM;
typedef intptr_t LRESULT;
typedef intptr_t INT_PTR;
typedef uintptr_t UINT_PTR;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif
#define _T(x) x
#define TEXT(x) x

// The u view splits QuadPart into a low and a high half. It matches QuadPart only on a
// little-endian target, where LowPart overlays the low 32 bits.
union LARGE_INTEGER {
    struct {
        DWORD LowPart;
        LONG HighPart;
    } u;
    LONGLONG QuadPart;
};
static_assert(sizeof(LARGE_INTEGER) == 8);

struct GUID {
    DWORD Data1;
    WORD Data2;
    WORD Data3;
    BYTE Data4[8];
};
static_assert(sizeof(GUID) == 16);

// Opaque handles. Kernel objects (disks, volumes, processes) share HANDLE;
// the window-system handles are distinct types so they cannot be mixed up.
typedef void* HANDLE;
// All bits one, so it differs from a null handle; both are failure values that NewHandle never
// returns.
#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1)))
// Each window-system handle is a pointer to its own incomplete struct, so an HWND, an HICON and an
// HMENU cannot be passed in place of one another.
struct HWND__;
typedef HWND__* HWND;
struct HICON__;
typedef HICON__* HICON;
// HCURSOR is the same type as HICON, so cursors and icons are interchangeable.
typedef HICON HCURSOR;
struct HDC__;
typedef HDC__* HDC;
struct HMENU__;
typedef HMENU__* HMENU;
struct HBITMAP__;
typedef HBITMAP__* HBITMAP;
struct HINSTANCE__;
typedef HINSTANCE__* HINSTANCE;
typedef HINSTANCE HMODULE;
typedef intptr_t (*FARPROC)();

struct SECURITY_ATTRIBUTES;
typedef SECURITY_ATTRIBUTES* LPSECURITY_ATTRIBUTES;
struct OVERLAPPED;
typedef OVERLAPPED* LPOVERLAPPED;

// Error codes reported by GetLastError.
enum : DWORD {
    ERROR_SUCCESS = 0,
    ERROR_INVALID_FUNCTION = 1,
    ERROR_FILE_NOT_FOUND = 2,
    ERROR_PATH_NOT_FOUND = 3,
    ERROR_ACCESS_DENIED = 5,
    ERROR_INVALID_HANDLE = 6,
    ERROR_NOT_ENOUGH_MEMORY = 8,
    ERROR_BAD_FORMAT = 11,
    ERROR_WRITE_PROTECT = 19,
    ERROR_NOT_READY = 21,
    ERROR_SEEK = 25,
    ERROR_SECTOR_NOT_FOUND = 27,
    ERROR_WRITE_FAULT = 29,
    ERROR_READ_FAULT = 30,
    ERROR_GEN_FAILURE = 31,
    ERROR_SHARING_VIOLATION = 32,
    ERROR_HANDLE_EOF = 38,
    ERROR_NOT_SUPPORTED = 50,
    ERROR_INVALID_PARAMETER = 87,
    ERROR_INSUFFICIENT_BUFFER = 122,
    ERROR_MOD_NOT_FOUND = 126,
    ERROR_PROC_NOT_FOUND = 127,
    ERROR_NEGATIVE_SEEK = 131,
    ERROR_BUSY = 170,
    // The values are not in numeric order; they are compared only as numbers.
    ERROR_FILE_EXISTS = 80,
    ERROR_NO_MEDIA_IN_DRIVE = 1112,
};

DWORD GetLastError();
void SetLastError(DWORD code);
void Sleep(DWORD milliseconds);

// Maps an errno value to the error code that GetLastError reports.
DWORD ErrorFromErrno(int err);
