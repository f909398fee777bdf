/*
 * Reads the host's mount table, fstab and swap list into Mount and Swap records, and answers which
 * mounts sit at "/" or hold a given path. Each reader goes line by line and decodes octal escapes
 * through unescapeOctal. A line that does not parse is kept and marked garbled instead of dropped.
 * rootMounts and mountsHolding return pointers into the vector they are given, so that vector must
 * outlive their results.
 */
#include "platform/machine/host_mounts.h"

#include <algorithm>
#include <fstream>
#include <optional>
#include <sstream>

#include "platform/machine/host_fields.h"

namespace kv::machine::host {
namespace {

bool contains(const std::string& point, const std::string& path)
{
    if (point == "/")
        return !path.empty() && path[0] == '/';
    return !point.empty() && under(path, point);
}

// True only for "major:minor" with 1 to 9 decimal digits on each side: "8:2" passes, while "8",
// ":2" and "8:x" do not.
bool isDevnum(const std::string& text)
{
    const size_t colon = text.find(':');
    auto digits = [](const std::string& s) {
        return !s.empty() && s.size() < 10 && s.find_first_not_of("0123456789") == std::string::npos;
    };
    return colon != std::string::npos && digits(text.substr(0, colon)) && digits(text.substr(colon + 1));
}

// One line of mountinfo: "id parent major:minor root point options
// [optional fields...] - type source super-options".
Mount parseMountLine(const std::string& line)
{
    std::istringstream fields(line);
    std::string root, point, options, field;
    Mount mount;
    fields >> mount.id >> mount.parent >> mount.devnum >> root >> point >> options;
    // The optional fields vary in number, so this loop reads up to the lone "-". With no "-", it
    // uses up every remaining field and `separated` stays false.
    bool separated = false;
    while (!separated && fields >> field)
        separated = field == "-";
    std::string source;
    fields >> mount.fsType >> source >> mount.options;
    const std::optional<std::string> decodedPoint = unescapeOctal(point);
    const std::optional<std::string> decodedSource = unescapeOctal(source);
    // A point that does not decode, or is not absolute, becomes empty, and that alone makes the
    // mount garbled.
    mount.point = decodedPoint && !decodedPoint->empty() && (*decodedPoint)[0] == '/' ? *decodedPoint : "";
    mount.source = decodedSource.value_or("");
    mount.garbled = !separated || mount.fsType.empty() || source.empty() || mount.point.empty() ||
                    !decodedSource || !isDevnum(mount.devnum);
    // A malformed device number is cleared, so only a well-formed "major:minor" or empty text
    // leaves here.
    if (!isDevnum(mount.devnum))
        mount.devnum.clear();
    return mount;
}

bool blank(const std::string& line) { return line.find_first_not_of(" \t\r\n\v\f") == std::string::npos; }

}  // namespace

bool under(const std::string& path, const std::string& folder)
{
    // The folder must have no trailing slash: under("/a", "/") is false because the character
    // after "/" is 'a', which is why contains handles "/" on its own.
    return path == folder || (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
                              path[folder.size()] == '/');
}

std::vector<Mount> readMounts(const std::string& mountinfo)
{
    std::vector<Mount> mounts;
    std::ifstream in(mountinfo);
    std::string line;
    while (std::getline(in, line))
        if (!blank(line))
            mounts.push_back(parseMountLine(line));
    return mounts;
}

std::vector<const Mount*> rootMounts(const std::vector<Mount>& mounts)
{
    std::vector<const Mount*> roots;
    // Walks the table from its end, so among mounts at "/" the last listed comes first. The stable
    // partition then moves ahead those that no other root mount names as parent. E.g. ids 20 and
    // 31, with 31's parent 20, give [31, 20].
    for (auto it = mounts.rbegin(); it != mounts.rend(); ++it)
        if (it->point == "/")
            roots.push_back(&*it);
    // The top is the one no other mount at "/" is stacked on; the last listed
    // when the ids do not tell.
    auto covered = [&](const Mount* m) {
        return std::any_of(roots.begin(), roots.end(),
                           [&](const Mount* other) { return other != m && other->parent == m->id; });
    };
    std::stable_partition(roots.begin(), roots.end(), [&](const Mount* m) { return !covered(m); });
    return roots;
}

const Mount* rootMount(const std::vector<Mount>& mounts)
{
    const std::vector<const Mount*> roots = rootMounts(mounts);
    return roots.empty() ? nullptr : roots.front();
}

std::vector<const Mount*> mountsHolding(const std::vector<Mount>& mounts, const std::string& path)
{
    // The first pass finds the length of the longest point containing `path`. The second pass
    // walks backward and collects each containing mount at that length, so the last mounted comes
    // first.
    size_t longest = 0;
    bool found = false;
    for (const Mount& mount : mounts)
        if (contains(mount.point, path) && (!found || mount.point.size() > longest)) {
            longest = mount.point.size();
            found = true;
        }
    std::vector<const Mount*> out;
    for (auto it = mounts.rbegin(); found && it != mounts.rend(); ++it)
        if (contains(it->point, path) && it->point.size() == longest)
            out.push_back(&*it);
    return out;
}

std::vector<Mount> readFstab(const std::string& fstab)
{
    std::vector<Mount> out;
    std::ifstream in(fstab);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string source, point, fsType;
        // A blank line, or one whose first field starts with '#', is skipped; a line missing its
        // later fields is kept and marked garbled.
        if (!(fields >> source) || source[0] == '#')
            continue;
        fields >> point >> fsType;
        const std::optional<std::string> decodedPoint = unescapeOctal(point);
        const std::optional<std::string> decodedSource = unescapeOctal(tagLink(source));
        Mount entry;
        entry.devnum = "0:0";
        entry.point = decodedPoint.value_or("");
        entry.fsType = fsType;
        entry.source = decodedSource.value_or("");
        entry.garbled = fsType.empty() || !decodedPoint || !decodedSource;
        out.push_back(entry);
    }
    return out;
}

std::vector<Swap> readSwaps(const std::string& swaps)
{
    std::vector<Swap> out;
    std::ifstream in(swaps);
    std::string line;
    std::getline(in, line);  // the heading
    while (std::getline(in, line)) {
        if (blank(line))
            continue;
        std::istringstream fields(line);
        std::string path, type;
        fields >> path >> type;
        const std::optional<std::string> decoded = unescapeOctal(path);
        // Garbled when the path does not decode, the type is missing, or the path is not absolute.
        // Only the type "file" marks a swap file.
        out.push_back({decoded.value_or(""), type == "file", !decoded || type.empty() || decoded->empty() || (*decoded)[0] != '/'});
    }
    return out;
}

std::string readText(const std::string& path)
{
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace kv::machine::host
