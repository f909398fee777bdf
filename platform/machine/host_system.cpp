#include "platform/machine/host_system.h"

#include <algorithm>

namespace kv::machine::host {
namespace {

// Folders the system runs from, with everything mounted at or under them:
// its own, and those where live systems keep their medium and layers.
const char* const kSystemFolders[] = {
    "/boot", "/efi", "/usr", "/var", "/home", "/opt", "/srv",
    "/run/live", "/lib/live/mount", "/run/initramfs", "/cdrom", "/run/archiso", "/isodevice", "/rofs",
    "/run/rootfsbase"};

bool systemFolder(const std::string& point)
{
    return std::any_of(std::begin(kSystemFolders), std::end(kSystemFolders),
                       [&](const char* folder) { return under(point, folder); });
}

void failSafe(Verdict* v, const std::string& why)
{
    if (v->failSafe.empty())
        v->failSafe = why;
}

std::string described(const Mount& m)
{
    return m.garbled ? "a line of the mount table that cannot be read" : m.fsType + " " + m.source;
}

// Every mount at "/" stands under the system; disk 0 is the disk behind
// the one in effect.
void judgeRoot(const HostView& view, Resolver& resolver, Verdict* v)
{
    const std::vector<const Mount*> roots = rootMounts(view.mounts);
    if (roots.empty())
        return failSafe(v, "nothing is mounted at /");
    for (const Mount* root : roots) {
        Below below;
        const bool known = resolver.mount(*root, &below);
        v->systemDisks.insert(below.wholes.begin(), below.wholes.end());
        const bool top = root == roots.front();
        if (!known || (top && below.wholes.empty())) {
            failSafe(v, "the root file system (" + described(*root) + ") lies on no disk that can be told");
            continue;
        }
        for (const std::string& leaf : below.leaves)
            if (top && v->rootDisk.empty() && resolver.device(leaf)->isCandidate())
                v->rootDisk = leaf;  // leaves come in name order within each level
        if (top && v->rootDisk.empty())
            failSafe(v, "the root file system (" + described(*root) + ") lies on no local disk");
    }
}

// An automount point stands for what fstab mounts there once it is used.
// One that fstab does not name (systemd's own, an autofs map of network
// shares) lies on no disk, unless the system runs from its folder or a line
// of fstab that cannot be read may name it.
bool automount(const HostView& view, Resolver& resolver, const Mount& m, bool system, Below* out)
{
    const Mount* entry = nullptr;
    bool unreadable = false;
    for (const Mount& e : view.fstab) {
        if (e.point == m.point)
            entry = &e;
        unreadable = unreadable || e.point.empty();
    }
    if (entry)
        return !entry->garbled && resolver.mount(*entry, out);
    return !system && !unreadable;
}

void judgeMounts(const HostView& view, Resolver& resolver, Verdict* v)
{
    for (const Mount& m : view.mounts) {
        if (m.point == "/")
            continue;
        // A line whose mount point cannot be read may be any mount.
        const bool system = m.point.empty() || systemFolder(m.point);
        const bool media = !system && (under(m.point, "/media") || under(m.point, "/run/media"));
        Below below;
        const bool known = m.fsType == "autofs" && !m.garbled ? automount(view, resolver, m, system, &below)
                                                               : resolver.mount(m, &below);
        if (!known && !media)
            failSafe(v, (m.point.empty() ? std::string("a mount") : m.point) + " (" + described(m) +
                            ") lies on no disk that can be told");
        for (const std::string& name : below.wholes) {
            if (!media)
                v->outsideMedia.insert(name);
            if (system || (!media && !resolver.device(name)->removable))
                v->systemDisks.insert(name);
        }
    }
}

void judgeSwaps(const HostView& view, Resolver& resolver, Verdict* v)
{
    for (const Swap& swap : view.swaps) {
        Below below;
        const bool known = !swap.garbled && (swap.isFile ? resolver.path(swap.path, &below)
                                                         : resolver.node(swap.path, &below));
        if (!known)
            failSafe(v, swap.garbled ? "a line of the swap list cannot be read"
                                     : "the swap " + swap.path + " lies on no disk that can be told");
        v->systemDisks.insert(below.wholes.begin(), below.wholes.end());
    }
}

// A device that is a system disk under another name is one too: a loop
// device over a system disk's node or one of its partitions, a mapping over
// them, or a loop device over the same file as a system loop device or
// over an active swap file.
void judgeAliases(const HostView& view, const Resolver& resolver, Verdict* v)
{
    std::set<std::string> systemFiles;
    for (const BlockDevice& d : view.devices)
        if (v->systemDisks.count(d.name) && !d.loopBacking.empty())
            systemFiles.insert(resolver.fileIdentity(d.loopBacking));
    for (const Swap& swap : view.swaps)
        if (swap.isFile && !swap.garbled)
            systemFiles.insert(resolver.fileIdentity(swap.path));
    std::set<std::string> aliases;
    for (const BlockDevice& d : view.devices)
        for (const std::string& below : resolver.aliasesBelow(d.name)) {
            const std::string& file = resolver.device(below)->loopBacking;
            if (v->systemDisks.count(below) || (!file.empty() && systemFiles.count(resolver.fileIdentity(file))))
                aliases.insert(d.name);
        }
    v->systemDisks.insert(aliases.begin(), aliases.end());
}

}  // namespace

HostView readView(const ViewFiles& files)
{
    return {scanBlockDevices(files.sysRoot, files.devRoot), readMounts(files.mountinfo), readSwaps(files.swaps),
            btrfsMembers(files.sysRoot), readFstab(files.fstab), readText(files.cmdline), files.devRoot};
}

Verdict judge(const HostView& view)
{
    Verdict v;
    Resolver resolver(view);
    judgeRoot(view, resolver, &v);
    judgeMounts(view, resolver, &v);
    judgeSwaps(view, resolver, &v);
    judgeAliases(view, resolver, &v);
    return v;
}

std::vector<const BlockDevice*> Verdict::offered(const HostView& view) const
{
    std::vector<const BlockDevice*> out;
    for (const BlockDevice& d : view.devices)
        if (d.name == rootDisk)
            out.insert(out.begin(), &d);
        else if (d.isCandidate() && !systemDisks.count(d.name) &&
                 (failSafe.empty() || (d.removable && !outsideMedia.count(d.name))))
            out.push_back(&d);
    return out;
}

}  // namespace kv::machine::host
