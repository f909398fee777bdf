#include "platform/machine/host_system.h"

#include <algorithm>
#include <filesystem>
#include <map>

namespace kv::machine::host {
namespace {

const char* const kSystemPoints[] = {"/boot", "/boot/efi", "/usr", "/var", "/home", "/opt", "/srv"};

bool under(const std::string& path, const std::string& folder)
{
    return path == folder || path.rfind(folder + "/", 0) == 0;
}

// What lies below a mount, a swap or a device.
struct Below {
    std::vector<std::string> wholes;  // every whole device met on the way down
    std::vector<std::string> leaves;  // the devices at the bottom
    bool known = true;                // false: some part could not be followed
};

class Resolver {
public:
    explicit Resolver(const HostView& view) : view_(view)
    {
        for (const BlockDevice& d : view.devices) {
            byName_[d.name] = &d;
            wholeOf_[d.name] = d.name;
            byDevnum_[d.devnum] = d.name;
            for (const BlockPartition& p : d.partitions) {
                wholeOf_[p.name] = d.name;
                byDevnum_[p.devnum] = p.name;
            }
        }
    }

    const BlockDevice* device(const std::string& name) const
    {
        auto it = byName_.find(name);
        return it == byName_.end() ? nullptr : it->second;
    }

    // False: the file system may lie on a disk, but which one cannot be told.
    // A mount on no disk at all (tmpfs, proc, a network share) adds nothing.
    bool mount(const Mount& m, Below* out)
    {
        std::string name;
        if (m.devnum.rfind("0:", 0) != 0) {
            auto it = byDevnum_.find(m.devnum);
            if (it == byDevnum_.end())
                return false;
            name = it->second;
        } else if (m.source.rfind("/dev/", 0) == 0) {
            name = nameOfNode(m.source);
            if (name.empty())
                return isCharacterDevice(m.source);  // /dev/fuse and the like: no disk
        } else {
            return m.fsType != "zfs" && m.fsType != "btrfs";
        }
        std::vector<std::string> names = {name};
        if (m.fsType == "btrfs")
            for (const auto& members : view_.btrfs)
                if (std::find(members.begin(), members.end(), name) != members.end())
                    names.insert(names.end(), members.begin(), members.end());
        for (const std::string& n : names)
            device(n, out);
        return out->known;
    }

    // A device node such as a swap partition; false when it is not known.
    bool node(const std::string& path, Below* out)
    {
        const std::string name = nameOfNode(path);
        if (name.empty())
            return false;
        device(name, out);
        return out->known;
    }

    // A regular file (a swap file): the disks of its file system.
    bool file(const std::string& path, Below* out)
    {
        // On devtmpfs it is a device node that the view does not name.
        const Mount* holder = mountHolding(view_.mounts, path);
        return holder && holder->fsType != "devtmpfs" && mount(*holder, out) && out->known;
    }

private:
    void device(const std::string& name, Below* out)
    {
        auto whole = wholeOf_.find(name);
        if (whole == wholeOf_.end()) {
            out->known = false;
            return;
        }
        const BlockDevice& d = *byName_.at(whole->second);
        if (std::find(out->wholes.begin(), out->wholes.end(), d.name) != out->wholes.end())
            return;
        out->wholes.push_back(d.name);
        if (!d.slaves.empty()) {
            for (const std::string& slave : d.slaves)
                device(slave, out);
        } else if (!d.loopBacking.empty()) {
            // Over a device node: that device; over a file: its file system's disks.
            const std::string node = nameOfNode(d.loopBacking);
            if (!node.empty())
                device(node, out);
            else if (!file(d.loopBacking, out))
                out->known = false;
        } else {
            out->leaves.push_back(d.name);
        }
    }

    // "/dev/sda2", "/dev/mapper/vg-root", or a link to one of them such as
    // /dev/disk/by-uuid/...
    std::string nameOfNode(const std::string& path) const
    {
        if (path.rfind("/dev/", 0) != 0)
            return {};
        const std::string rest = path.substr(5);
        if (rest.rfind("mapper/", 0) == 0) {
            for (const BlockDevice& d : view_.devices)
                if (!d.mapperName.empty() && d.mapperName == rest.substr(7))
                    return d.name;
        }
        if (wholeOf_.count(rest))
            return rest;
        std::error_code ec;
        const std::string target = std::filesystem::read_symlink(view_.devRoot + "/" + rest, ec).filename().string();
        return !ec && wholeOf_.count(target) ? target : std::string();
    }

    bool isCharacterDevice(const std::string& path) const
    {
        std::error_code ec;
        return std::filesystem::is_character_file(view_.devRoot + "/" + path.substr(5), ec);
    }

    const HostView& view_;
    std::map<std::string, const BlockDevice*> byName_;
    std::map<std::string, std::string> wholeOf_;   // any name -> its whole device
    std::map<std::string, std::string> byDevnum_;  // "8:17" -> "sdb1"
};

void judgeRoot(const HostView& view, Resolver& resolver, Verdict* v)
{
    const Mount* root = rootMount(view.mounts);
    Below below;
    if (!root) {
        v->failSafe = "nothing is mounted at /";
        return;
    }
    const std::string what = root->fsType + " " + root->source;
    if (!resolver.mount(*root, &below) || below.wholes.empty()) {
        v->failSafe = "the root file system (" + what + ") lies on no disk that can be told";
        return;
    }
    v->systemDisks.insert(below.wholes.begin(), below.wholes.end());
    for (const std::string& leaf : below.leaves)
        if (resolver.device(leaf)->isCandidate()) {
            v->rootDisk = leaf;  // leaves come in name order within each level
            break;
        }
    if (v->rootDisk.empty())
        v->failSafe = "the root file system (" + what + ") lies on no local disk";
}

// An automount point stands for what fstab mounts there once it is used.
Mount mounted(const HostView& view, const Mount& m)
{
    if (m.fsType != "autofs")
        return m;
    for (const Mount& entry : view.fstab)
        if (entry.point == m.point)
            return entry;
    return {"0:0", m.point, "unknown", "/dev/?"};  // a disk, but which cannot be told
}

void judgeMounts(const HostView& view, Resolver& resolver, Verdict* v)
{
    const Mount* root = rootMount(view.mounts);
    for (const Mount& m : view.mounts) {
        if (m.point == "/" || &m == root)
            continue;
        const bool systemPoint = std::any_of(std::begin(kSystemPoints), std::end(kSystemPoints),
                                             [&](const char* p) { return m.point == p; });
        Below below;
        const bool media = under(m.point, "/media") || under(m.point, "/run/media");
        const bool known = resolver.mount(systemPoint ? mounted(view, m) : m, &below);
        // Outside the media folders it may be a fixed disk's: which one cannot be told.
        if (!known && !media && v->failSafe.empty())
            v->failSafe = m.point + " (" + m.fsType + " " + m.source + ") lies on no disk that can be told";
        for (const std::string& name : below.wholes)
            if (systemPoint || (!media && !resolver.device(name)->removable))
                v->systemDisks.insert(name);
    }
}

void judgeSwaps(const HostView& view, Resolver& resolver, Verdict* v)
{
    for (const Swap& swap : view.swaps) {
        Below below;
        const bool known = swap.isFile ? resolver.file(swap.path, &below) : resolver.node(swap.path, &below);
        if (!known && v->failSafe.empty())
            v->failSafe = "the swap " + swap.path + " lies on no disk that can be told";
        v->systemDisks.insert(below.wholes.begin(), below.wholes.end());
    }
}

}  // namespace

HostView readView(const std::string& sysRoot, const std::string& devRoot, const std::string& mountinfo,
                  const std::string& swaps, const std::string& fstab)
{
    return {scanBlockDevices(sysRoot, devRoot), readMounts(mountinfo), readSwaps(swaps), btrfsMembers(sysRoot),
            readFstab(fstab), devRoot};
}

Verdict judge(const HostView& view)
{
    Verdict v;
    Resolver resolver(view);
    judgeRoot(view, resolver, &v);
    judgeMounts(view, resolver, &v);
    judgeSwaps(view, resolver, &v);
    return v;
}

std::vector<const BlockDevice*> Verdict::offered(const HostView& view) const
{
    std::vector<const BlockDevice*> out;
    for (const BlockDevice& d : view.devices)
        if (d.name == rootDisk)
            out.insert(out.begin(), &d);
        else if (d.isCandidate() && !systemDisks.count(d.name) && (failSafe.empty() || d.removable))
            out.push_back(&d);
    return out;
}

}  // namespace kv::machine::host
