// The profile API over INI files of our own reading and writing.
//
// Sections and keys match without regard to case; values are trimmed of
// surrounding blanks. Only regular files of at most 64 KiB are read (others
// read as empty, and nothing waits on a pipe or device); a write keeps every
// other line of the file and goes through a temporary file and a rename
// that keep the file's owner and mode, into the target of a symbolic link,
// and it leaves a file it cannot read whole untouched. File names pass through
// kv::paths::ToHostPath at every call, so relative names follow the
// current directory.
#pragma once

#include "platform/win/types.h"

// Copies the key's value (or `defaultValue` when the file, section or key is
// missing) cut to size-1 characters, zero-terminated; returns the count copied.
DWORD GetPrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR defaultValue,
                               LPSTR out, DWORD size, LPCSTR fileName);

// Sets the key's value, creating file, section and key where missing.
// A null key deletes the section, a null value deletes the key.
BOOL WritePrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR fileName);
