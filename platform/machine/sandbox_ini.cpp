#include "platform/machine/sandbox_ini.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>

namespace kv::machine {
namespace {

std::string trim(const std::string& text)
{
    size_t begin = 0, end = text.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin])))
        ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1])))
        --end;
    return text.substr(begin, end - begin);
}

std::string lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

// "disk   1" and "Disk 1" name the same section.
std::string sectionName(const std::string& raw)
{
    std::istringstream words(lower(raw));
    std::string word, name;
    while (words >> word)
        name += (name.empty() ? "" : " ") + word;
    return name;
}

// A comment starts at ';' or '#' at the line's start or after a blank.
std::string stripComment(const std::string& line)
{
    for (size_t i = 0; i < line.size(); ++i)
        if ((line[i] == ';' || line[i] == '#') &&
            (i == 0 || std::isspace(static_cast<unsigned char>(line[i - 1]))))
            return line.substr(0, i);
    return line;
}

}  // namespace

std::string IniSection::get(const std::string& key, const std::string& fallback) const
{
    auto it = keys.find(key);
    return it == keys.end() ? fallback : it->second;
}

bool IniSection::flag(const std::string& key, bool fallback) const
{
    const std::string value = lower(get(key));
    if (value == "yes" || value == "true" || value == "1" || value == "on")
        return true;
    if (value == "no" || value == "false" || value == "0" || value == "off")
        return false;
    return fallback;
}

std::vector<IniSection> readIni(const std::string& path)
{
    std::vector<IniSection> sections;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        line = trim(stripComment(line));
        if (line.empty())
            continue;
        if (line.front() == '[' && line.back() == ']') {
            sections.push_back({sectionName(line.substr(1, line.size() - 2)), {}});
            continue;
        }
        const size_t eq = line.find('=');
        if (eq == std::string::npos || sections.empty())
            continue;
        const std::string key = lower(trim(line.substr(0, eq)));
        if (!sections.back().keys.count(key))
            sections.back().keys[key] = trim(line.substr(eq + 1));
    }
    return sections;
}

}  // namespace kv::machine
