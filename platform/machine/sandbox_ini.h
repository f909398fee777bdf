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

std::vector<IniSection> readIni(const std::string& path);

}  // namespace kv::machine
