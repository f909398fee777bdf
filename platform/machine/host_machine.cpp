// The host machine: the Linux block devices. Disk 0 holds the root file
// system; the other disks are numbered from 1 in name order. Volumes are
// the recognised MBR partitions; C: is the system volume.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/machine/backends.h"
#include "platform/machine/host_sysfs.h"
#include "platform/machine/sandbox_builder.h"
#include "platform/win/types.h"

namespace kv::machine {
namespace {

struct Numbered {
    int number;
    host::BlockDisk disk;
};

// The system disk first as 0, then the other disks from 1; optical drives are no disks.
std::vector<Numbered> numberDisks(const std::string& rootDev)
{
    std::vector<Numbered> out;
    std::vector<host::BlockDisk> others;
    for (host::BlockDisk& disk : host::scanBlockDevices()) {
        if (disk.optical)
            continue;
        bool holdsRoot = disk.devnum == rootDev;
        for (const auto& part : disk.partitions)
            holdsRoot = holdsRoot || part.devnum == rootDev;
        if (holdsRoot && !rootDev.empty() && (out.empty() || out[0].number != 0))
            out.insert(out.begin(), {0, disk});
        else
            others.push_back(disk);
    }
    int next = 1;
    for (host::BlockDisk& disk : others)
        out.push_back({next++, disk});
    return out;
}

std::string mountPointOf(const std::string& devnum, const std::vector<host::Mount>& mounts)
{
    for (const host::Mount& mount : mounts)
        if (mount.devnum == devnum)
            return mount.point;
    return {};
}

bool overlaps(uint64_t a, uint64_t aLength, uint64_t b, uint64_t bLength)
{
    return a < b + bLength && b < a + aLength;
}

class HostMachine : public Machine {
public:
    std::vector<Disk> disks() override
    {
        std::vector<Disk> out;
        for (const Numbered& n : numberDisks(host::rootDevnum(host::readMounts())))
            out.push_back(toDisk(n));
        return out;
    }

    std::vector<Volume> volumes() override
    {
        const auto mounts = host::readMounts();
        const std::string rootDev = host::rootDevnum(mounts);
        std::vector<Volume> out;
        std::array<bool, 26> taken{};
        taken['C' - 'A'] = true;
        Volume system;
        system.letter = 'C';
        system.driveType = kFixed;
        system.root = "/";
        const auto disks = numberDisks(rootDev);
        for (const Numbered& n : disks)
            for (Volume& v : diskVolumes(n, mounts))
                if (n.number == 0 && v.device == nodeOf(n.disk, rootDev))
                    system = adopt(v, 'C');
                else if ((v.letter = nextLetter(taken)))
                    out.push_back(v);
        if (!disks.empty() && disks[0].number == 0 && system.device.empty() &&
            disks[0].disk.devnum == rootDev)
            system = wholeDisk(disks[0], 'C');  // a file system on the bare disk
        out.insert(out.begin(), system);
        for (const host::BlockDisk& disk : host::scanBlockDevices())
            if (disk.optical)
                out.push_back(opticalVolume(disk, nextLetter(taken), mounts));
        std::erase_if(out, [](const Volume& v) { return v.letter == 0; });
        return out;
    }

    bool rereadPartitionTable(int number) override
    {
        Disk disk;
        if (!findDisk(number, &disk))
            return false;
        const int fd = ::open(disk.device.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return false;
        const int rc = ::ioctl(fd, BLKRRPART);
        const int err = errno;
        ::close(fd);
        if (rc == 0 || err == EINVAL)
            return true;  // EINVAL: a device without partitions (a loop device without partscan)
        return err == EBUSY && runProgram({"partx", "--update", disk.device}) == 0;
    }

    bool mayWriteRaw(int number, uint64_t offset, uint64_t length, unsigned* error) override
    {
        for (const Numbered& n : numberDisks(host::rootDevnum(host::readMounts())))
            if (n.number == number && mountedIn(n.disk, offset, length)) {
                *error = ERROR_ACCESS_DENIED;
                return false;
            }
        return true;
    }

    bool releaseVolumes(int number, unsigned* error) override
    {
        const auto mounts = host::readMounts();
        for (const Numbered& n : numberDisks(host::rootDevnum(mounts))) {
            if (n.number != number)
                continue;
            if (number == 0) {
                *error = ERROR_ACCESS_DENIED;
                return false;
            }
            // The card's own file systems: on its partitions, or on the whole
            // card when it carries no partition table.
            std::vector<std::string> devnums = {n.disk.devnum};
            for (const auto& part : n.disk.partitions)
                devnums.push_back(part.devnum);
            for (const host::Mount& mount : mounts)
                if (std::find(devnums.begin(), devnums.end(), mount.devnum) != devnums.end() &&
                    ::umount2(mount.point.c_str(), 0) != 0) {
                    *error = errno == EBUSY ? ERROR_BUSY : ErrorFromErrno(errno);
                    return false;
                }
        }
        return true;
    }

    std::string currentDriveRoot() override { return "/"; }

private:
    static Disk toDisk(const Numbered& n)
    {
        Disk disk;
        disk.number = n.number;
        disk.device = n.disk.node;
        disk.removable = n.disk.removable;
        disk.sizeBytes = n.disk.sizeBytes;
        disk.bytesPerSector = n.disk.sectorSize;
        disk.hasMedium = n.disk.sizeBytes > 0;
        return disk;
    }

    static std::string nodeOf(const host::BlockDisk& disk, const std::string& devnum)
    {
        for (const auto& part : disk.partitions)
            if (part.devnum == devnum)
                return "/dev/" + part.name;
        return {};
    }

    static Volume adopt(Volume v, char letter)
    {
        v.letter = letter;
        v.driveType = kFixed;
        return v;
    }

    static Volume wholeDisk(const Numbered& n, char letter)
    {
        Volume v;
        v.letter = letter;
        v.driveType = kFixed;
        v.deviceNumber = n.number;
        v.onDisk = true;
        v.length = n.disk.sizeBytes;
        v.device = n.disk.node;
        v.root = "/";
        return v;
    }

    static std::vector<Volume> diskVolumes(const Numbered& n, const std::vector<host::Mount>& mounts)
    {
        std::vector<Volume> out;
        if (n.disk.sizeBytes == 0)
            return out;
        for (const Partition& p : readPartitions(n.disk.node, n.disk.sizeBytes)) {
            Volume v;
            v.driveType = n.disk.removable ? kRemovable : kFixed;
            v.deviceNumber = n.number;
            v.onDisk = true;
            v.offset = uint64_t(p.entry.lbaStart) * 512;
            v.length = uint64_t(p.entry.sectorCount) * 512;
            v.partitionType = p.entry.type;
            v.partitionNumber = p.number;
            v.device = n.disk.node;
            v.deviceOffset = v.offset;
            for (const auto& part : n.disk.partitions)
                if (part.number == p.number && part.start == p.entry.lbaStart) {
                    v.device = "/dev/" + part.name;  // the kernel knows it: use its node
                    v.deviceOffset = 0;
                    v.root = mountPointOf(part.devnum, mounts);
                }
            out.push_back(v);
        }
        return out;
    }

    static Volume opticalVolume(const host::BlockDisk& disk, char letter,
                                const std::vector<host::Mount>& mounts)
    {
        Volume v;
        v.letter = letter;
        v.driveType = kCdRom;
        v.hasMedium = disk.sizeBytes > 0;
        v.readOnly = true;
        v.length = disk.sizeBytes;
        v.device = disk.node;
        v.root = mountPointOf(disk.devnum, mounts);
        return v;
    }

    // The byte range touches the mounted disk itself or one of its mounted partitions.
    static bool mountedIn(const host::BlockDisk& disk, uint64_t offset, uint64_t length)
    {
        const auto mounts = host::readMounts();
        if (!mountPointOf(disk.devnum, mounts).empty())
            return true;
        for (const auto& part : disk.partitions)
            if (!mountPointOf(part.devnum, mounts).empty() &&
                overlaps(offset, length, part.start * 512, part.sectors * 512))
                return true;
        return false;
    }
};

}  // namespace

std::unique_ptr<Machine> makeHostMachine() { return std::make_unique<HostMachine>(); }

}  // namespace kv::machine
