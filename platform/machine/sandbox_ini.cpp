#include "platform/machine/sandbox_ini.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sstream>

#include "platform/paths/regular_file.h"

namespace kv::machine {
namespace {

// The file is read as ASCII whatever the locale: under a Latin-1 locale a
// byte of a UTF-8 path would otherwise count as a blank or a letter.
bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

std::string trim(const std::string& text)
{
    size_t begin = 0, end = text.size();
    while (begin < end && isBlank(text[begin]))
        ++begin;
    while (end > begin && isBlank(text[end - 1]))
        --end;
    return text.substr(begin, end - begin);
}

std::string lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; });
    return text;
}

// "disk   1" and "Disk 1" name the same section.
std::string sectionName(const std::string& raw)
{
    std::string name;
    bool gap = false;
    for (char c : lower(raw)) {
        if (isBlank(c)) {
            gap = !name.empty();
            continue;
        }
        if (gap)
            name += ' ';
        gap = false;
        name += c;
    }
    return name;
}

// A comment starts at ';' or '#' at the line's start or after a blank.
std::string stripComment(const std::string& line)
{
    for (size_t i = 0; i < line.size(); ++i)
        if ((line[i] == ';' || line[i] == '#') &&
            (i == 0 || isBlank(line[i - 1])))
            return line.substr(0, i);
    return line;
}

// The whole file, or false with `problem` set (left empty for a missing file).
bool readText(const std::string& path, std::string* text, std::string* problem)
{
    const int fd = paths::OpenRegular(path, O_RDONLY);
    if (fd < 0) {
        if (errno == EISDIR)
            *problem = "is a folder";
        else if (errno == EACCES)
            *problem = "is no regular file, or may not be read";
        else if (errno != ENOENT)
            *problem = std::strerror(errno);
        return false;
    }
    // Up to one byte more than allowed, which tells a file too large.
    char block[65536];
    while (text->size() <= kMaxIniBytes) {
        const ssize_t n = ::read(fd, block, std::min(sizeof block, kMaxIniBytes + 1 - text->size()));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            *problem = std::strerror(errno);
        if (n <= 0)
            break;
        text->append(block, size_t(n));
    }
    ::close(fd);
    if (text->size() > kMaxIniBytes)
        *problem = "is larger than 1 MiB";
    return problem->empty();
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

std::vector<IniSection> readIni(const std::string& path, std::string* problem)
{
    std::vector<IniSection> sections;
    std::string text;
    problem->clear();
    if (!readText(path, &text, problem))
        return sections;
    std::istringstream in(text);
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
