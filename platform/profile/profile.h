// The profile API over INI files of our own reading and writing.
//
// Sections and keys match without regard to case; values are trimmed of
// surrounding blanks. A file of any size is read in one pass that keeps no
// more of it than a buffer; only regular files are read (anything else
// reads as missing, and nothing waits on a pipe or device). A write keeps
// every other byte of the file and goes through a new file in the same
// folder and a rename that keep the file's owner and mode; it leaves a name
// that is no regular file untouched. A symbolic link at the name is followed
// only when it belongs to the user the program runs as or to root: through
// another user's link a read finds nothing and a write fails. File names
// pass through kv::paths::ToHostPath at every call, so relative names follow
// the current directory.
#pragma once

#include "platform/win/types.h"

// Copies the key's value (or `defaultValue` when the file, section or key is
// missing) cut to size-1 characters, zero-terminated; returns the count copied.
DWORD GetPrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR defaultValue,
                               LPSTR out, DWORD size, LPCSTR fileName);

// Sets the key's value, creating file, section and key where missing.
// A null key deletes the section, a null value deletes the key.
BOOL WritePrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR fileName);
