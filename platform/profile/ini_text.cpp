#include "platform/profile/ini_text.h"

#include <strings.h>

#include <vector>

namespace kv::profile {
namespace {

enum class Kind { kOther, kSection, kKey };

// One line of the file, its bytes (terminator included) kept untouched.
struct Line {
    std::string_view raw;
    Kind kind = Kind::kOther;
    std::string_view name;   // section or key name, trimmed
    std::string_view value;  // key value, trimmed
};

std::string_view Trim(std::string_view s)
{
    const char* blanks = " \t\r\n";
    size_t b = s.find_first_not_of(blanks);
    if (b == std::string_view::npos)
        return {};
    size_t e = s.find_last_not_of(blanks);
    return s.substr(b, e - b + 1);
}

bool SameName(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

Line Classify(std::string_view raw)
{
    Line line;
    line.raw = raw;
    std::string_view body = Trim(raw);
    if (body.empty() || body[0] == ';' || body[0] == '#')
        return line;
    if (body[0] == '[') {
        size_t close = body.find(']');
        if (close != std::string_view::npos) {
            line.kind = Kind::kSection;
            line.name = Trim(body.substr(1, close - 1));
        }
        return line;
    }
    size_t eq = body.find('=');
    if (eq != std::string_view::npos && !Trim(body.substr(0, eq)).empty()) {
        line.kind = Kind::kKey;
        line.name = Trim(body.substr(0, eq));
        line.value = Trim(body.substr(eq + 1));
    }
    return line;  // anything else is malformed and only carried along
}

std::vector<Line> Parse(std::string_view text)
{
    std::vector<Line> lines;
    while (!text.empty()) {
        size_t nl = text.find('\n');
        size_t len = nl == std::string_view::npos ? text.size() : nl + 1;
        lines.push_back(Classify(text.substr(0, len)));
        text.remove_prefix(len);
    }
    return lines;
}

// Index of the first line of the section's header, or lines.size().
size_t FindSection(const std::vector<Line>& lines, std::string_view section)
{
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].kind == Kind::kSection && SameName(lines[i].name, section))
            return i;
    }
    return lines.size();
}

// One past the section's last line: the next header or the end.
size_t SectionEnd(const std::vector<Line>& lines, size_t header)
{
    size_t i = header + 1;
    while (i < lines.size() && lines[i].kind != Kind::kSection)
        ++i;
    return i;
}

bool Blank(const Line& line)
{
    return line.kind == Kind::kOther && Trim(line.raw).empty();
}

}  // namespace

bool FindValue(std::string_view text, std::string_view section, std::string_view key, std::string* value)
{
    std::vector<Line> lines = Parse(text);
    size_t header = FindSection(lines, section);
    if (header == lines.size())
        return false;
    size_t end = SectionEnd(lines, header);
    for (size_t i = header + 1; i < end; ++i) {
        if (lines[i].kind == Kind::kKey && SameName(lines[i].name, key)) {
            *value = std::string(lines[i].value);
            return true;
        }
    }
    return false;
}

std::string SetValue(std::string_view text, std::string_view section, const char* key, const char* value)
{
    std::vector<Line> lines = Parse(text);
    std::string_view eol = text.find("\r\n") != std::string_view::npos ? "\r\n" : "\n";
    std::string keyLine = key ? std::string(key) + "=" + (value ? value : "") + std::string(eol) : "";

    size_t header = FindSection(lines, section);
    size_t end = header == lines.size() ? header : SectionEnd(lines, header);
    // Lines [from, to) are dropped and `insert` goes in their place.
    size_t from = end, to = end;
    std::string insert;
    if (header == lines.size()) {
        if (!key || !value)
            return std::string(text);
        if (!text.empty() && text.back() != '\n')
            insert += eol;
        if (!text.empty())
            insert += eol;
        insert += "[" + std::string(section) + "]" + std::string(eol) + keyLine;
    } else if (!key) {
        from = header;
        to = end;
    } else {
        size_t found = end;
        for (size_t i = header + 1; i < end; ++i) {
            if (lines[i].kind == Kind::kKey && SameName(lines[i].name, key)) {
                found = i;
                break;
            }
        }
        if (found < end) {
            from = found;
            to = found + 1;
            if (value)
                insert = keyLine;
            bool lastLine = found + 1 == lines.size();
            if (value && lastLine && lines[found].raw.back() != '\n')
                insert.resize(insert.size() - eol.size());  // the file ended without a newline
        } else if (value) {
            size_t at = end;
            while (at > header + 1 && Blank(lines[at - 1]))
                --at;
            from = to = at;
            if (lines[at - 1].raw.back() != '\n')
                insert += eol;
            insert += keyLine;
        }
    }
    std::string out;
    for (size_t i = 0; i < from; ++i)
        out += lines[i].raw;
    out += insert;
    for (size_t i = to; i < lines.size(); ++i)
        out += lines[i].raw;
    return out;
}

}  // namespace kv::profile
