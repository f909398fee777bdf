// How the host's tables name devices and files: device nodes and links,
// a source that names several nodes, a loop device's backing, a file's
// identity. Part of the resolver.
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <filesystem>

#include "platform/machine/host_resolver.h"

namespace kv::machine::host {
namespace fs = std::filesystem;

// Where a node of the host's /dev is in the view's device folder.
std::string Resolver::hostPath(const std::string& node) const
{
    return node.rfind("/dev/", 0) == 0 ? view_.devRoot + node.substr(4) : node;
}

std::string Resolver::nameOfNode(const std::string& path) const
{
    const std::string node = fs::path(path).lexically_normal().string();
    if (node.rfind("/dev/", 0) == 0) {
        const std::string rest = node.substr(5);
        if (rest.rfind("mapper/", 0) == 0)
            for (const BlockDevice& d : view_.devices)
                if (!d.mapperName.empty() && d.mapperName == rest.substr(7))
                    return d.name;
        if (wholeOf_.count(rest))
            return rest;
        std::error_code ec;
        const std::string target = fs::read_symlink(hostPath(node), ec).filename().string();
        if (!ec && wholeOf_.count(target))
            return target;
    }
    // A block node of another name or folder: the device of its number.
    struct stat st {};
    if (::stat(hostPath(node).c_str(), &st) == 0 && S_ISBLK(st.st_mode))
        return nameOfDevnum(std::to_string(major(st.st_rdev)) + ":" + std::to_string(minor(st.st_rdev)));
    return {};
}

std::string Resolver::loopBelow(const BlockDevice& loop) const
{
    if (!loop.loopDevice.empty())
        return nameOfDevnum(loop.loopDevice);
    return loop.loopBacking.empty() ? std::string() : nameOfNode(loop.loopBacking);
}

std::vector<std::string> Resolver::sourceNodes(const std::string& source) const
{
    if (source.rfind("/dev/", 0) != 0 || !nameOfNode(source).empty())
        return {};
    // Split only before another node: a single node's name may hold ':' too
    // (/dev/disk/by-path/pci-0000:00:17.0-ata-1).
    std::vector<std::string> nodes = {""};
    for (size_t i = 0; i < source.size(); ++i)
        if (source.compare(i, 6, ":/dev/") == 0)
            nodes.emplace_back();
        else
            nodes.back() += source[i];
    return nodes.size() > 1 ? nodes : std::vector<std::string>{};
}

std::string Resolver::fileIdentity(const std::string& path) const
{
    struct stat st {};
    if (::stat(hostPath(path).c_str(), &st) == 0 && S_ISREG(st.st_mode))
        return "file " + std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
    return "file " + path;
}

bool Resolver::isCharacterDevice(const std::string& path) const
{
    std::error_code ec;
    return fs::is_character_file(hostPath(fs::path(path).lexically_normal().string()), ec);
}

}  // namespace kv::machine::host
