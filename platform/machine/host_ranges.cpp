/*
 * Turns a host view into the byte ranges in use on each whole device or loop-backing file, and
 * tells whether the bytes a write reaches overlap them. A Projector owns a Resolver over the view.
 * For each name handed to use(), it projects a range down through partitions, loop devices, slaves
 * and backing devices, appending each step to one map. take() moves that map out, so it is read
 * once after all use() calls. usedRanges feeds it every mount, swap and holder, rangesReached
 * feeds it one written range, and overlapsAny compares the two maps by name.
 */
#include "platform/machine/host_ranges.h"

#include <algorithm>
#include <set>

namespace kv::machine::host {
namespace {

constexpr uint64_t kToTheEnd = UINT64_MAX;

// Saturating sum: an end past UINT64_MAX stays UINT64_MAX, so a range that runs to the end (length
// UINT64_MAX) never wraps to a small value.
uint64_t add(uint64_t a, uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

class Projector {
public:
    explicit Projector(const HostView& view) : resolver_(view) {}

    // Records the range on the device or partition `name` and, through
    // every name it is another name for, on the devices below it.
    void use(const std::string& name, uint64_t offset = 0, uint64_t length = kToTheEnd)
    {
        // A fresh set for each call breaks loops in a stack and keeps one use() from recording the
        // same device twice; separate calls may still repeat a range.
        std::set<std::string> seen;
        project(name, offset, length, &seen);
    }

    Resolver& resolver() { return resolver_; }
    UsedRanges take() { return std::move(used_); }

private:
    void project(const std::string& name, uint64_t offset, uint64_t length, std::set<std::string>* seen)
    {
        const BlockDevice* d = resolver_.device(resolver_.wholeOf(name));
        if (!d || !seen->insert(name).second)
            return;
        for (const BlockPartition& p : d->partitions)
            if (p.name == name) {
                // Partition fields count 512-byte sectors. For example, sda2 with start 2048 and
                // 1000 sectors, used at offset 100 to the end, gives length 511900 and offset
                // 1048676 on sda.
                const uint64_t size = p.sectors * 512;
                if (!p.placed) {
                    offset = 0;
                    length = kToTheEnd;  // where it lies cannot be told: all of the disk
                } else {
                    if (offset >= size)
                        return;
                    length = std::min(length, size - offset);
                    offset += p.start * 512;
                }
            }
        // Only a whole-device name is clipped to the device size; a size of 0 leaves the range as
        // it is.
        if (name == d->name && d->sizeBytes > 0) {
            if (offset >= d->sizeBytes)
                return;
            length = std::min(length, d->sizeBytes - offset);  // a loop device ends where its size does
        }
        used_[d->name].push_back({offset, length});
        if (!d->loopBacking.empty()) {
            // Without a known offset into what lies below, the loop device could reach any of it,
            // so all of it counts.
            const Range below = d->loopOffset ? Range{add(offset, *d->loopOffset), length} : Range{0, kToTheEnd};
            if (const std::string node = resolver_.loopBelow(*d); !node.empty())
                project(node, below.offset, below.length, seen);
            else if (d->loopDevice.empty())  // the bytes of a file, which every loop device over it shares
                used_[resolver_.fileIdentity(d->loopBacking)].push_back(below);
        }
        // A holder reaches all of what it stands on, whatever part of the holder was used.
        for (const std::string& slave : d->slaves)
            project(slave, 0, kToTheEnd, seen);
        if (!d->backingDev.empty())
            if (const std::string node = resolver_.nameOfNode(d->backingDev); !node.empty())
                project(node, 0, kToTheEnd, seen);
    }

    Resolver resolver_;
    UsedRanges used_;
};

}  // namespace

UsedRanges usedRanges(const HostView& view)
{
    Projector projector(view);
    Resolver& resolver = projector.resolver();
    for (const Mount& m : view.mounts) {
        // A mount is used whole under each name it can be known by: its device number's, its
        // source node's and, for a multi-device source, each member's; a btrfs mount that shares
        // any name with a member list gains the whole list.
        std::vector<std::string> names = {resolver.nameOfDevnum(m.devnum)};
        if (!m.garbled && m.source.rfind("/dev/", 0) == 0) {
            names.push_back(resolver.nameOfNode(m.source));
            for (const std::string& node : resolver.sourceNodes(m.source))
                names.push_back(resolver.nameOfNode(node));
        }
        if (m.fsType == "btrfs")
            for (const auto& members : view.btrfs)
                if (std::any_of(names.begin(), names.end(), [&](const std::string& n) {
                        return std::find(members.begin(), members.end(), n) != members.end();
                    }))
                    names.insert(names.end(), members.begin(), members.end());
        for (const std::string& name : names)
            projector.use(name);
    }
    // Swap files are left out here; only swap on a device node is projected.
    for (const Swap& swap : view.swaps)
        if (!swap.garbled && !swap.isFile)
            projector.use(resolver.nameOfNode(swap.path));
    // A holder uses what it stands on for as long as it exists.
    for (const BlockDevice& d : view.devices) {
        for (const std::string& slave : d.slaves)
            projector.use(slave);
        if (!d.backingDev.empty())
            projector.use(resolver.nameOfNode(d.backingDev));
    }
    return projector.take();
}

UsedRanges rangesReached(const HostView& view, const std::string& name, uint64_t offset, uint64_t length)
{
    Projector projector(view);
    projector.use(name, offset, length);
    return projector.take();
}

bool overlapsAny(const UsedRanges& used, const UsedRanges& reached)
{
    for (const auto& [name, ranges] : reached)
        if (auto it = used.find(name); it != used.end())
            for (const Range& r : ranges)
                if (std::any_of(it->second.begin(), it->second.end(), [&](const Range& u) {
                        // Half-open intervals overlap when each starts before the other ends; for
                        // example [0,10) and [10,15) do not.
                        return r.offset < add(u.offset, u.length) && u.offset < add(r.offset, r.length);
                    }))
                    return true;
    return false;
}

}  // namespace kv::machine::host
