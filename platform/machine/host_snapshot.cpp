/*
 * Builds a Snapshot from one host view. The verdict of judge decides which disks are offered,
 * usedRanges records what is in use, and the offered disks' partitions plus every optical drive
 * become volumes waiting for letters. C is made first, from disk 0's volumes when the first
 * offered disk is the root disk. One NumberBook session then assigns disk numbers and volume
 * letters in the order the request lists them. Those answers are matched back by index to the
 * disks and pending volumes before both lists are sorted.
 */
#include "platform/machine/host_snapshot.h"

#include <sys/sysmacros.h>

#include <algorithm>
#include <cstdio>
#include <map>

#include "platform/machine/backends.h"

namespace kv::machine::host {
namespace {

uint64_t deviceNumberOf(const std::string& devnum)
{
    unsigned major = 0, minor = 0;
    // Anything but two numbers separated by a colon, an empty string included, gives 0.
    if (std::sscanf(devnum.c_str(), "%u:%u", &major, &minor) != 2)
        return 0;
    return makedev(major, minor);
}

std::string mountPointOf(const std::string& devnum, const std::vector<Mount>& mounts)
{
    for (const Mount& mount : mounts)
        if (mount.devnum == devnum)
            return mount.point;
    return {};
}

Disk toDisk(int number, const BlockDevice& d)
{
    Disk disk;
    disk.number = number;
    disk.device = d.node;
    disk.removable = d.removable;
    disk.sizeBytes = d.sizeBytes;
    disk.bytesPerSector = d.sectorSize;
    disk.hasMedium = d.sizeBytes > 0;
    disk.blockDevice = deviceNumberOf(d.devnum);
    disk.diskSequence = d.diskseq;
    return disk;
}

// A volume still waiting for its letter.
struct Pending {
    Volume volume;
    std::string identity;
    std::string disk;  // the name of the disk it lies on; empty: none
};

std::vector<Pending> diskVolumes(const BlockDevice& d, const std::vector<Mount>& mounts)
{
    std::vector<Pending> out;
    // A disk of size 0 has no medium to read, so it has no volumes.
    if (d.sizeBytes == 0)
        return out;
    for (const Partition& p : readPartitions(d.node, d.sizeBytes)) {
        Volume v = partitionVolume(p, d.node, d.removable);
        v.blockDevice = deviceNumberOf(d.devnum);
        v.diskSequence = d.diskseq;
        for (const BlockPartition& part : d.partitions)
            if (part.number == p.number && part.start == p.entry.lbaStart) {
                v.device = d.devRoot + "/" + part.name;  // the kernel knows it: use its node
                v.deviceOffset = 0;
                v.blockDevice = deviceNumberOf(part.devnum);
                v.root = mountPointOf(part.devnum, mounts);
            }
        // The identity joins the disk's identity with the partition number, start and sector
        // count, so the same slot after a repartition has a different identity.
        out.push_back({v,
                       d.identity() + " part " + std::to_string(p.number) + " " +
                           std::to_string(p.entry.lbaStart) + " " + std::to_string(p.entry.sectorCount),
                       d.name});
    }
    return out;
}

Pending opticalVolume(const BlockDevice& d, const std::vector<Mount>& mounts)
{
    Volume v;
    v.driveType = kCdRom;
    v.hasMedium = d.sizeBytes > 0;
    v.readOnly = true;
    v.length = d.sizeBytes;
    v.device = d.node;
    v.root = mountPointOf(d.devnum, mounts);
    v.blockDevice = deviceNumberOf(d.devnum);
    v.diskSequence = d.diskseq;
    // An optical volume names no disk, so its device number is never set from a numbered disk.
    return {v, "optical " + d.identity(), {}};
}

// C: is the file system at "/": a partition of disk 0 (taken out of its
// volumes), disk 0 itself, or (a stack over disk 0, or no disk at all) the
// root folder alone.
Volume systemVolume(const BlockDevice* zero, const Mount* root, std::vector<Pending>* zeroVolumes)
{
    Volume c;
    // Matching on device number ties C to the partition mounted at "/", and erasing it keeps any
    // letter from being requested for it. The break is needed because the iterator is invalid
    // after erase.
    for (auto it = zeroVolumes->begin(); zero && root && it != zeroVolumes->end(); ++it)
        if (it->volume.blockDevice == deviceNumberOf(root->devnum)) {
            c = it->volume;
            zeroVolumes->erase(it);
            break;
        }
    // Root is on disk 0 itself, with no volume matching it: C is the whole disk.
    if (zero && root && !c.onDisk && root->devnum == zero->devnum) {
        c.onDisk = true;
        c.length = zero->sizeBytes;
        c.device = zero->node;
        c.blockDevice = deviceNumberOf(zero->devnum);
        c.diskSequence = zero->diskseq;
    }
    c.letter = 'C';
    c.driveType = kFixed;
    c.root = "/";
    // With no disk 0, C belongs to no numbered disk.
    c.deviceNumber = zero ? 0 : -1;
    return c;
}

}  // namespace

const NumberedDisk* Snapshot::find(int number) const
{
    for (const NumberedDisk& n : numbered)
        if (n.number == number)
            return &n;
    return nullptr;
}

Snapshot takeSnapshot(const HostView& view, NumberBook::Session& session)
{
    Snapshot s;
    const Verdict verdict = judge(view);
    s.failSafe = verdict.failSafe;
    s.view = view;
    s.used = usedRanges(view);
    const std::vector<const BlockDevice*> offered = verdict.offered(view);
    // Disk 0 is the root disk, and only when it is offered first; it is never sent to the session
    // for a number.
    const bool hasZero = !offered.empty() && offered[0]->name == verdict.rootDisk;

    // Volumes wait for letters in disk order: disk 0's, the others', optical drives.
    std::vector<Pending> pending = hasZero ? diskVolumes(*offered[0], view.mounts) : std::vector<Pending>{};
    const Volume c = systemVolume(hasZero ? offered[0] : nullptr, rootMount(view.mounts), &pending);
    std::vector<std::string> diskIds;
    for (size_t i = hasZero ? 1 : 0; i < offered.size(); ++i) {
        diskIds.push_back(offered[i]->identity());
        std::vector<Pending> found = diskVolumes(*offered[i], view.mounts);
        pending.insert(pending.end(), found.begin(), found.end());
    }
    // Optical drives come from every device in the view, whether offered or not.
    for (const BlockDevice& d : view.devices)
        if (d.optical)
            pending.push_back(opticalVolume(d, view.mounts));
    NumberBook::Request request;
    request.disks = diskIds;
    for (const Pending& p : pending)
        request.volumes.push_back(p.identity);
    // Every device present is listed as attached, not only the offered ones.
    for (const BlockDevice& d : view.devices)
        request.attached.insert(d.identity());
    const NumberBook::Assigned assigned = session.assign(request);

    for (size_t i = 0; i < offered.size(); ++i)
        s.numbered.push_back({hasZero && i == 0 ? 0 : assigned.numbers[i - (hasZero ? 1 : 0)], *offered[i]});
    std::sort(s.numbered.begin(), s.numbered.end(),
              [](const NumberedDisk& a, const NumberedDisk& b) { return a.number < b.number; });
    std::map<std::string, int> numberOf;
    for (const NumberedDisk& n : s.numbered) {
        s.disks.push_back(toDisk(n.number, n.device));
        numberOf[n.device.name] = n.number;
    }
    s.volumes.push_back(c);
    // assigned.letters follows request.volumes, which lists `pending` in order, so index i
    // matches.
    for (size_t i = 0; i < pending.size(); ++i) {
        Volume v = pending[i].volume;
        v.letter = assigned.letters[i];
        if (numberOf.count(pending[i].disk))
            v.deviceNumber = numberOf[pending[i].disk];
        // A letter of 0 means the session gave none, and that volume is left out.
        if (v.letter)
            s.volumes.push_back(v);
    }
    // C sorts by its letter among the rest.
    std::sort(s.volumes.begin(), s.volumes.end(), [](const Volume& a, const Volume& b) { return a.letter < b.letter; });
    return s;
}

}  // namespace kv::machine::host
