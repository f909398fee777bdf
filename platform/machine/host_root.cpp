// The file systems whose disks their mount line does not name: an overlay
// (its layers, wherever they are mounted: the root of a single-board
// computer over its card's root partition, or of a live system over a
// squashfs on a loop device over a file on its medium), a multi-device
// btrfs, and a root the kernel mounted itself as /dev/root.
#include <algorithm>

#include "platform/machine/host_fields.h"
#include "platform/machine/host_resolver.h"

namespace kv::machine::host {

bool Resolver::layers(const Mount& overlay, Below* out)
{
    std::vector<std::string> folders;
    if (!overlayLayers(overlay.options, &folders))
        return false;
    bool known = true;
    for (const std::string& folder : folders)
        known = path(folder, out) && known;
    return known;
}

// Every member of the btrfs file system that `member` belongs to. With no
// member named (a /dev/root that the command line does not name either):
// the only btrfs file system there is; with several, all of them count and
// which one it is cannot be told.
bool Resolver::btrfsMembers(const std::string& member, Below* out)
{
    std::vector<std::string> names;
    if (!member.empty())
        names.push_back(member);
    for (const std::vector<std::string>& members : view_.btrfs)
        if (member.empty() || std::find(members.begin(), members.end(), member) != members.end())
            names.insert(names.end(), members.begin(), members.end());
    for (const std::string& name : names)
        walk(name, out);
    return !names.empty() && (!member.empty() || view_.btrfs.size() == 1) && out->known;
}

// What the kernel's root= names: a device node or link, or a device number.
std::string Resolver::kernelRootName() const
{
    const std::string root = kernelRoot(view_.cmdline);
    if (root.empty())
        return {};
    return root[0] == '/' ? nameOfNode(root) : nameOfDevnum(root);
}

}  // namespace kv::machine::host
