/*
 * Answers which whole devices and bottom devices lie beneath a name, node, path or mount, filling
 * a Below as it goes. The constructor indexes the view's devices by name and by device number, and
 * maps each partition to its whole disk. walk descends slaves, loop devices and backing devices,
 * while mount, onDisk and path follow a file or layer through the file systems holding it, which
 * can lead back into walk. resolving_ and leftOut_ track the mounts being followed, so that loops
 * end and cached results stay correct. budget_ caps the steps taken across all calls on one
 * Resolver.
 */
#include "platform/machine/host_resolver.h"

#include <algorithm>
#include <filesystem>

namespace kv::machine::host {
namespace fs = std::filesystem;

Resolver::Resolver(const HostView& view) : view_(view)
{
    for (const BlockDevice& d : view.devices) {
        // A later device or partition with the same name or number replaces an earlier one in
        // these maps.
        byName_[d.name] = &d;
        wholeOf_[d.name] = d.name;
        byDevnum_[d.devnum] = d.name;
        for (const BlockPartition& p : d.partitions) {
            wholeOf_[p.name] = d.name;
            byDevnum_[p.devnum] = p.name;
        }
    }
}

const BlockDevice* Resolver::device(const std::string& name) const
{
    auto it = byName_.find(name);
    return it == byName_.end() ? nullptr : it->second;
}

std::string Resolver::wholeOf(const std::string& name) const
{
    auto it = wholeOf_.find(name);
    return it == wholeOf_.end() ? std::string() : it->second;
}

std::string Resolver::nameOfDevnum(const std::string& devnum) const
{
    auto it = byDevnum_.find(devnum);
    // An empty number never matches, even if some device was read without one.
    return devnum.empty() || it == byDevnum_.end() ? std::string() : it->second;
}

namespace {

// A union kept in first-seen order; `known` is left for the caller to combine.
void merge(const Below& from, Below* into)
{
    for (const std::string& name : from.wholes)
        if (std::find(into->wholes.begin(), into->wholes.end(), name) == into->wholes.end())
            into->wholes.push_back(name);
    for (const std::string& name : from.leaves)
        if (std::find(into->leaves.begin(), into->leaves.end(), name) == into->leaves.end())
            into->leaves.push_back(name);
}

}  // namespace

// Each call takes one step; once the steps are spent, every further call fails for the life of
// this Resolver.
bool Resolver::spend() { return --budget_ >= 0; }

// A mount's result is kept for reuse. Where following it left out a mount
// that was being followed around it (a file system cannot stand on
// itself), the result holds only while that mount is still being followed.
bool Resolver::mount(const Mount& m, Below* out)
{
    // A scoped result is usable only while its `followed` list is exactly the first entries of
    // resolving_; otherwise it is ignored here.
    const size_t depth = resolving_.size();
    auto scoped = scoped_.find(&m);
    if (scoped != scoped_.end() && (scoped->second.followed.size() > depth ||
                                    !std::equal(scoped->second.followed.begin(), scoped->second.followed.end(),
                                                resolving_.begin())))
        scoped = scoped_.end();
    Found found;
    if (auto it = found_.find(&m); it != found_.end()) {
        found = it->second;
    } else if (scoped != scoped_.end()) {
        found = scoped->second;
        // The result still depends on the last mount in `followed` being followed, so that index
        // is passed up as left out.
        leftOut_ = std::min(leftOut_, found.followed.size() - 1);
    } else if (auto at = std::find(resolving_.begin(), resolving_.end(), &m); at != resolving_.end()) {
        // A loop: nothing is added and, since `found` keeps known false, the mount counts as
        // cannot be told.
        leftOut_ = std::min(leftOut_, size_t(at - resolving_.begin()));  // it would stand on itself
    } else if (!spend()) {
        // Out of steps: unknown, and with 0 left out, every enclosing mount except the outermost
        // keeps its own result scoped.
        leftOut_ = 0;
    } else {
        const size_t outer = leftOut_;
        leftOut_ = std::string::npos;
        resolving_.push_back(&m);
        found.known = onDisk(m, &found.below) && found.below.known;
        resolving_.pop_back();
        // Only this mount itself, or none, was left out, so the result holds wherever it is
        // followed from. Example: with resolving_ [A, B] and C followed at depth 2, a layer of C
        // that leads back to A sets leftOut_ to 0, and C is stored scoped with followed [A].
        if (leftOut_ >= depth) {
            found_[&m] = found;
            leftOut_ = std::string::npos;
        } else {
            found.followed.assign(resolving_.begin(), resolving_.begin() + leftOut_ + 1);
            scoped_[&m] = found;
        }
        // Restores the outer mount's record, lowered by whatever this mount still depends on.
        leftOut_ = std::min(leftOut_, outer);
    }
    merge(found.below, out);
    if (!found.known)
        out->known = false;
    return found.known;
}

bool Resolver::onDisk(const Mount& m, Below* out)
{
    // A major number of 0 marks a file system with no block device of its own, such as an overlay
    // or tmpfs.
    const bool anonymous = m.devnum.empty() || m.devnum.rfind("0:", 0) == 0;
    std::string name = anonymous ? std::string() : nameOfDevnum(m.devnum);
    if (m.garbled) {
        if (name.empty())
            return false;
        walk(name, out);
        return out->known;
    }
    // Every device that a file system over several names in its source, also
    // where its number is that of one of them.
    const std::vector<std::string> nodes = sourceNodes(m.source);
    for (const std::string& member : nodes)
        if (!node(member, out))
            return false;
    // A multi-device source whose number names no listed device is described by its members alone.
    if (!nodes.empty() && name.empty())
        return out->known;
    if (name.empty() && m.source == "/dev/root")
        name = kernelRootName();
    if (name.empty()) {
        if (!anonymous)
            return false;  // a device that the view does not list
        if (m.fsType == "overlay")
            return layers(m, out);
        if (m.fsType == "btrfs" && m.source == "/dev/root")
            return btrfsMembers("", out);
        // Not a device node: it lies on no disk and is known, except for zfs and btrfs, whose
        // disks this source does not name.
        if (m.source.rfind("/dev/", 0) != 0)
            return m.fsType != "zfs" && m.fsType != "btrfs";
        name = nameOfNode(m.source);
        if (name.empty())
            return m.fsType != "btrfs" && isCharacterDevice(m.source);  // /dev/fuse and the like: no disk
    }
    if (m.fsType == "btrfs")
        return btrfsMembers(name, out);
    walk(name, out);
    return out->known;
}

bool Resolver::node(const std::string& path, Below* out)
{
    const std::string name = nameOfNode(path);
    if (name.empty())
        return false;
    walk(name, out);
    return out->known;
}

bool Resolver::path(const std::string& path, Below* out)
{
    std::vector<const Mount*> holders;
    for (const Mount* m : mountsHolding(view_.mounts, fs::path(path).lexically_normal().string())) {
        const auto at = std::find(resolving_.begin(), resolving_.end(), m);
        if (at == resolving_.end())
            holders.push_back(m);
        else
            leftOut_ = std::min(leftOut_, size_t(at - resolving_.begin()));
    }
    // With no holder outside the mounts being followed there is nowhere to look, so the path is
    // unknown.
    bool known = !holders.empty() && spend();
    for (const Mount* holder : holders)
        // On devtmpfs it is a device node that the view does not name.
        known = holder->fsType != "devtmpfs" && mount(*holder, out) && known;
    return known;
}

void Resolver::walk(const std::string& name, Below* out)
{
    const BlockDevice* d = device(wholeOf(name));
    if (!d || !spend()) {
        out->known = false;
        return;
    }
    // A whole device already met adds nothing more; this also stops a cycle among holders.
    if (std::find(out->wholes.begin(), out->wholes.end(), d->name) != out->wholes.end())
        return;
    out->wholes.push_back(d->name);
    if (!d->slaves.empty()) {
        for (const std::string& slave : d->slaves)
            walk(slave, out);
    } else if (!d->loopBacking.empty()) {
        // Over a device: that device; over a file: its file system's disks.
        const std::string below = loopBelow(*d);
        if (!below.empty())
            walk(below, out);
        else if (!d->loopDevice.empty() || !path(d->loopBacking, out))
            out->known = false;
    } else {
        out->leaves.push_back(d->name);
    }
    // A backing device is followed besides whatever lies below, and its node must name a listed
    // device.
    if (!d->backingDev.empty() && !node(d->backingDev, out))
        out->known = false;
}

// Follows only device-to-device links (slaves, a loop device over a listed device, a backing node)
// and never a file through its mounts, so it spends no budget; the set both collects the result
// and stops revisits.
std::set<std::string> Resolver::aliasesBelow(const std::string& name) const
{
    std::set<std::string> out;
    std::vector<std::string> todo = {name};
    while (!todo.empty()) {
        const BlockDevice* d = device(wholeOf(todo.back()));
        todo.pop_back();
        if (!d || !out.insert(d->name).second)
            continue;
        todo.insert(todo.end(), d->slaves.begin(), d->slaves.end());
        for (const std::string& below : {loopBelow(*d), d->backingDev.empty() ? "" : nameOfNode(d->backingDev)})
            if (!below.empty())
                todo.push_back(below);
    }
    return out;
}

}  // namespace kv::machine::host
