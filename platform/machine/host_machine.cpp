// The host machine: the Linux block devices. Disk 0 is the disk behind "/";
// the system's other disks are not offered at all; every other disk keeps
// its number, and every volume its letter, while it stays attached. A burst
// of queries is answered from one snapshot, taken afresh when the kernel
// reports a device event, the mount table or swap list changes, or this
// program rewrote a partition table.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <mutex>

#include "platform/machine/backends.h"
#include "platform/machine/host_snapshot.h"
#include "platform/process/run.h"
#include "platform/win/types.h"

namespace kv::machine {
namespace {

// Unmounts the file system mounted at `point` from `devnum`, and nothing
// else: not a mount stacked over it, nor what a link put in its place leads
// to. Returns 0 or an errno.
int unmount(const std::string& point, const std::string& devnum)
{
    const int fd = ::open(point.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return errno;
    struct stat st {};
    const bool ours = ::fstat(fd, &st) == 0 && std::to_string(major(st.st_dev)) + ":" +
                                                   std::to_string(minor(st.st_dev)) == devnum;
    ::close(fd);  // an open path would keep the file system busy
    if (!ours)
        return EBUSY;
    return ::umount2(point.c_str(), UMOUNT_NOFOLLOW) == 0 ? 0 : errno;
}

// What tells whether the host changed since the last snapshot.
struct Moment {
    std::string seqnum;
    std::string mounts;
    std::string swaps;
    uint64_t tables = 0;
    bool operator==(const Moment&) const = default;
};

class HostMachine : public Machine {
public:
    explicit HostMachine(const HostFiles& files)
        : files_(files), book_(files.stateFolder.empty() ? host::stateFolder() : files.stateFolder)
    {
    }

    bool rereadPartitionTable(int number) override
    {
        std::lock_guard guard(lock_);
        const host::NumberedDisk* n = number > 0 ? fresh().find(number) : nullptr;
        if (!n)
            return false;
        const std::string node = n->device.node;
        book_.tablesRewritten();  // every process of the program looks again
        valid_ = false;
        const int fd = ::open(node.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return false;
        const int rc = ::ioctl(fd, BLKRRPART);
        const int err = errno;
        ::close(fd);
        if (rc == 0 || err == EINVAL)
            return true;  // EINVAL: a device without partitions (a loop device without partscan)
        return err == EBUSY && process::RunTool({"partx", "--update", node}) == 0;
    }

    bool mayWriteRaw(int number, uint64_t offset, uint64_t length, unsigned* error) override
    {
        std::lock_guard guard(lock_);
        const host::Snapshot& s = fresh();
        const host::NumberedDisk* n = s.find(number);
        *error = !n ? ERROR_FILE_NOT_FOUND : number == 0 ? ERROR_ACCESS_DENIED : ERROR_SUCCESS;
        if (*error)
            return false;
        // Also where a mount reaches these bytes through another name: a loop
        // device over one of the disk's partitions, or the disk itself a loop
        // device over a card's mounted partition or over a mounted image file.
        if (host::overlapsAny(s.used, host::rangesReached(s.view, n->device.name, offset, length)))
            *error = ERROR_ACCESS_DENIED;
        return *error == ERROR_SUCCESS;
    }

    bool releaseVolumes(int number, unsigned* error) override
    {
        std::lock_guard guard(lock_);
        const host::Snapshot& s = fresh();
        const host::NumberedDisk* n = s.find(number);
        if (!n || number == 0) {
            *error = !n ? ERROR_FILE_NOT_FOUND : ERROR_ACCESS_DENIED;  // the system disk is never released
            return false;
        }
        // The card's own file systems: on its partitions, or on the whole
        // card when it carries no partition table.
        std::vector<std::string> devnums = {n->device.devnum};
        for (const auto& part : n->device.partitions)
            devnums.push_back(part.devnum);
        const std::vector<host::Mount> mounts = s.view.mounts;
        for (const host::Mount& mount : mounts)
            if (std::find(devnums.begin(), devnums.end(), mount.devnum) != devnums.end())
                if (const int err = unmount(mount.point, mount.devnum)) {
                    *error = err == EBUSY ? ERROR_BUSY : ErrorFromErrno(err);
                    return false;
                }
        return true;
    }

    std::string currentDriveRoot() override { return "/"; }

private:
    const Reading& reading() override { return fresh(); }

    Moment now()
    {
        return {host::readText(files_.sysRoot + "/kernel/uevent_seqnum"), host::readText(files_.mountinfo),
                host::readText(files_.swaps), book_.tablesGeneration()};
    }

    const host::Snapshot& fresh()
    {
        Moment moment = now();
        // Without the kernel's event counter nothing tells a new disk: look every time.
        if (valid_ && !moment.seqnum.empty() && moment == moment_)
            return snapshot_;
        // The book's lock first, then what is attached: no process numbers
        // disks from a view older than the book.
        host::NumberBook::Session session = book_.open();
        snapshot_ = host::takeSnapshot(host::readView({files_.sysRoot, files_.devRoot, files_.mountinfo, files_.swaps,
                                                       files_.fstab, files_.cmdline}),
                                       session);
        noteAccess(snapshot_);
        moment_ = std::move(moment);
        valid_ = true;
        if (!snapshot_.failSafe.empty() && !toldFailSafe_) {
            std::fprintf(stderr, "kavrino: only removable disks are offered: %s\n", snapshot_.failSafe.c_str());
            toldFailSafe_ = true;
        }
        return snapshot_;
    }

    HostFiles files_;
    host::NumberBook book_;
    host::Snapshot snapshot_;
    Moment moment_;
    bool valid_ = false;
    bool toldFailSafe_ = false;
};

}  // namespace

std::unique_ptr<Machine> makeHostMachine(const HostFiles& files) { return std::make_unique<HostMachine>(files); }

}  // namespace kv::machine
