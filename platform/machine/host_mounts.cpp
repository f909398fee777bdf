#include "platform/machine/host_mounts.h"

#include <cctype>
#include <fstream>
#include <sstream>

namespace kv::machine::host {
namespace {

// Mount points and sources escape blanks and backslashes as octal.
std::string unescape(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 3 < text.size() && std::isdigit(static_cast<unsigned char>(text[i + 1]))) {
            out += char(std::stoi(text.substr(i + 1, 3), nullptr, 8));
            i += 3;
        } else {
            out += text[i];
        }
    }
    return out;
}

bool contains(const std::string& point, const std::string& path)
{
    if (point == "/")
        return !path.empty() && path[0] == '/';
    return path == point || (path.size() > point.size() && path.compare(0, point.size(), point) == 0 &&
                             path[point.size()] == '/');
}

}  // namespace

std::vector<Mount> readMounts(const std::string& mountinfo)
{
    std::vector<Mount> mounts;
    std::ifstream in(mountinfo);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string id, parent, devnum, root, point, field;
        if (!(fields >> id >> parent >> devnum >> root >> point))
            continue;
        Mount mount{devnum, unescape(point), {}, {}};
        while (fields >> field && field != "-") {
        }
        fields >> mount.fsType >> mount.source;
        mount.source = unescape(mount.source);
        mounts.push_back(mount);
    }
    return mounts;
}

const Mount* rootMount(const std::vector<Mount>& mounts)
{
    const Mount* root = nullptr;
    for (const Mount& mount : mounts)
        if (mount.point == "/")
            root = &mount;
    return root;
}

const Mount* mountHolding(const std::vector<Mount>& mounts, const std::string& path)
{
    const Mount* best = nullptr;
    for (const Mount& mount : mounts)
        if (contains(mount.point, path) && (!best || mount.point.size() >= best->point.size()))
            best = &mount;
    return best;
}

std::vector<Mount> readFstab(const std::string& fstab)
{
    static const std::pair<const char*, const char*> kTags[] = {
        {"UUID=", "/dev/disk/by-uuid/"}, {"PARTUUID=", "/dev/disk/by-partuuid/"},
        {"LABEL=", "/dev/disk/by-label/"}, {"PARTLABEL=", "/dev/disk/by-partlabel/"}};
    std::vector<Mount> out;
    std::ifstream in(fstab);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string source, point, fsType;
        if (!(fields >> source >> point >> fsType) || source[0] == '#')
            continue;
        for (const auto& [tag, folder] : kTags)
            if (source.rfind(tag, 0) == 0)
                source = folder + source.substr(std::string(tag).size());
        out.push_back({"0:0", unescape(point), fsType, unescape(source)});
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
        std::istringstream fields(line);
        std::string path, type;
        if (fields >> path >> type)
            out.push_back({unescape(path), type == "file"});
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
