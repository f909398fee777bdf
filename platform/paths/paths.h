// Paths and text: the program's Windows paths and the host's paths.
//
// "X:\..." is that volume's root folder, "\..." the root of the current
// drive, relative paths stay relative; a host path ("/...") passes through.
#pragma once

#include <string>
#include <string_view>

#include "platform/win/types.h"

namespace kv::paths {

// The host path that a program path names. A drive letter without a root
// folder maps to a path that never exists, so an open fails cleanly.
std::string ToHostPath(std::string_view windowsPath);

// The program's view of a host path: "X:\rest" under a drive's root folder
// (the longest root wins), otherwise backslashes and no drive letter.
std::string ToWindowsPath(std::string_view hostPath);

// The host path of this process's executable (/proc/self/exe) and its folder.
std::string ExecutablePath();
std::string ExecutableFolder();

}  // namespace kv::paths

// The run-time library's path split.
#define _MAX_PATH 260
#define _MAX_DRIVE 3
#define _MAX_DIR 256
#define _MAX_FNAME 256
#define _MAX_EXT 256

// Each output may be null; non-null outputs get at most their _MAX_ size.
// drive: "X:" when the path's second character is ':', else "".
void _splitpath(const char* path, char* drive, char* dir, char* fname, char* ext);
