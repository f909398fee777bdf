#include "platform/machine/host_fields.h"

#include <algorithm>
#include <cctype>

namespace kv::machine::host {
namespace {

bool isOctal(char c) { return c >= '0' && c <= '7'; }

// The character of an octal escape at `text[at]` ("\134"), if there is one.
std::optional<char> octalAt(const std::string& text, size_t at)
{
    if (at + 3 >= text.size())
        return std::nullopt;
    if (text[at] != '\\' || !isOctal(text[at + 1]) || !isOctal(text[at + 2]) || !isOctal(text[at + 3]))
        return std::nullopt;
    const int value = (text[at + 1] - '0') * 64 + (text[at + 2] - '0') * 8 + (text[at + 3] - '0');
    if (value > 255)
        return std::nullopt;
    return char(value);
}

// One layer option's value: octal escapes as everywhere, and the
// backslash escapes of ':', ',' and '\' that overlay paths use, however
// the kernel showed the backslash. A separator is a ':' that no escape
// made. Empty layers (the "::" before data-only layers) are skipped.
bool decodeLayers(const std::string& raw, bool split, std::vector<std::string>* out)
{
    std::string current;
    bool escaped = false;  // the previous character was an escaping backslash
    for (size_t i = 0; i < raw.size(); ++i) {
        char c = raw[i];
        bool literal = false;
        if (const std::optional<char> decoded = octalAt(raw, i)) {
            c = *decoded;
            literal = c != '\\';  // a shown backslash still escapes what follows
            i += 3;
        } else if (c == '\\') {
            if (i + 1 >= raw.size() || (raw[i + 1] != ':' && raw[i + 1] != ',' && raw[i + 1] != '\\'))
                return false;
            c = raw[++i];
            literal = true;
        }
        if (escaped) {
            current += c;
            escaped = false;
        } else if (c == '\\' && !literal) {
            escaped = true;
        } else if (c == ':' && !literal && split) {
            if (!current.empty())
                out->push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    if (escaped)
        return false;
    if (!current.empty())
        out->push_back(current);
    return true;
}

}  // namespace

std::optional<std::string> unescapeOctal(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        const std::optional<char> c = octalAt(text, i);
        if (!c)
            return std::nullopt;
        out += *c;
        i += 3;
    }
    return out;
}

std::string tagLink(const std::string& source)
{
    static const std::pair<const char*, const char*> kTags[] = {
        {"UUID=", "/dev/disk/by-uuid/"}, {"PARTUUID=", "/dev/disk/by-partuuid/"},
        {"LABEL=", "/dev/disk/by-label/"}, {"PARTLABEL=", "/dev/disk/by-partlabel/"}};
    for (const auto& [tag, folder] : kTags)
        if (source.rfind(tag, 0) == 0)
            return folder + source.substr(std::string(tag).size());
    return source;
}

std::string kernelRoot(const std::string& cmdline)
{
    std::string root, word;
    bool quoted = false;
    for (size_t i = 0; i <= cmdline.size(); ++i) {
        const char c = i < cmdline.size() ? cmdline[i] : ' ';
        if (c == '"') {
            quoted = !quoted;
        } else if (quoted || !std::isspace(static_cast<unsigned char>(c))) {
            word += c;
        } else if (word == "--") {
            break;  // what follows is for init
        } else {
            if (word.rfind("root=", 0) == 0)
                root = word.substr(5);
            word.clear();
        }
    }
    if (root.rfind("/dev/", 0) == 0)
        return root;
    const size_t eq = root.find('=');
    if (eq != std::string::npos) {
        // A tag; the kernel matches a partition's UUID without regard to
        // case, and its link is in lower case. "PARTUUID=.../PARTNROFF=1"
        // names a neighbour that no link names.
        std::string value = root.substr(eq + 1);
        if (root.rfind("PARTUUID=", 0) == 0)
            std::transform(value.begin(), value.end(), value.begin(),
                           [](unsigned char c) { return char(std::tolower(c)); });
        const std::string link = tagLink(root.substr(0, eq + 1) + value);
        return value.empty() || value.find('/') != std::string::npos || link.rfind("/dev/", 0) != 0 ? std::string()
                                                                                                  : link;
    }
    // "179:2": a device number.
    const size_t colon = root.find(':');
    if (colon > 0 && colon != std::string::npos && colon + 1 < root.size() &&
        root.find_first_not_of("0123456789:") == std::string::npos && root.find(':', colon + 1) == std::string::npos)
        return root;
    return {};
}

bool overlayLayers(const std::string& options, std::vector<std::string>* paths)
{
    // Options are split at commas that no backslash escapes.
    std::vector<std::string> parts(1);
    for (size_t i = 0; i < options.size(); ++i) {
        if (options[i] == '\\' && i + 1 < options.size()) {
            parts.back() += options.substr(i, 2);
            ++i;
        } else if (options[i] == ',') {
            parts.emplace_back();
        } else {
            parts.back() += options[i];
        }
    }
    bool lower = false;
    for (const std::string& part : parts) {
        const size_t eq = part.find('=');
        const std::string key = part.substr(0, eq);
        if (eq == std::string::npos ||
            (key != "lowerdir" && key != "lowerdir+" && key != "datadir+" && key != "upperdir" && key != "workdir"))
            continue;
        lower = lower || (key != "upperdir" && key != "workdir");
        if (!decodeLayers(part.substr(eq + 1), key == "lowerdir", paths))
            return false;
    }
    // Layers are given as absolute paths; anything else cannot be placed.
    return lower && std::all_of(paths->begin(), paths->end(), [](const std::string& p) { return p[0] == '/'; });
}

}  // namespace kv::machine::host
