// Reading a sandbox machine's machine.ini: sections of key = value lines,
// names matched without regard to case, ';' and '#' start comments.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace kv::machine {

struct IniSection {
    std::string name;                          // lower case, single blanks
    std::map<std::string, std::string> keys;   // lower-case keys
    std::string get(const std::string& key, const std::string& fallback = "") const;
    bool flag(const std::string& key, bool fallback) const;
};

// machine.ini is opened as every outside file is: a regular file only,
// without blocking, and no larger than this.
constexpr size_t kMaxIniBytes = 1 << 20;

// The sections of the file at `path`: none when there is no file, and none,
// with `problem` saying why, when it is no regular file, is too large or
// cannot be read.
std::vector<IniSection> readIni(const std::string& path, std::string* problem);

}  // namespace kv::machine
