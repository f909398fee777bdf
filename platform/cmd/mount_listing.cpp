// Listing a volume the kernel can read: a read-only loop device over the
// volume's bytes, mounted read-only in a mount namespace of this process
// alone, so no other process (no desktop automounter) ever sees the mount,
// and it goes away with the process whatever happens.
#include <fcntl.h>
#include <linux/loop.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <vector>

#include "platform/cmd/listing.h"

#ifndef MS_NOSYMFOLLOW
#define MS_NOSYMFOLLOW 256
#endif

namespace kv::cmd {
namespace {

// The kernel's names for a file system, the preferred driver first.
std::vector<std::string> KernelNames(FsKind kind)
{
    switch (kind) {
    case FsKind::kFat: return {"vfat"};
    case FsKind::kExfat: return {"exfat"};
    case FsKind::kNtfs: return {"ntfs3", "ntfs"};
    case FsKind::kNone: break;
    }
    return {};
}

bool ListsLine(const std::string& path, const std::string& pattern, bool wholeField)
{
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        if (wholeField) {
            if (line.substr(line.find_last_of(" \t") + 1) == pattern)
                return true;
        } else if (line.substr(0, line.find(':')).find(pattern) != std::string::npos) {
            return true;
        }
    }
    return false;
}

// Registered now, or a module that a mount would load.
bool KernelReads(const std::string& name)
{
    if (ListsLine("/proc/filesystems", name, true))
        return true;
    struct utsname uts {};
    return uname(&uts) == 0 &&
           ListsLine(std::string("/lib/modules/") + uts.release + "/modules.dep", "/" + name + ".ko", false);
}

// A free loop device attached read-only to the extent; it detaches itself
// once its last user (our descriptor, the mount) lets go. -1 when none.
int AttachReadOnly(const Extent& extent, std::string* node)
{
    int backing = OpenExtent(extent);
    int control = open("/dev/loop-control", O_RDWR | O_CLOEXEC);
    int loop = -1;
    for (int attempt = 0; backing >= 0 && control >= 0 && loop < 0 && attempt < 16; ++attempt) {
        int number = ioctl(control, LOOP_CTL_GET_FREE);
        if (number < 0)
            break;
        *node = "/dev/loop" + std::to_string(number);
        loop = open(node->c_str(), O_RDONLY | O_CLOEXEC);
        if (loop < 0)
            break;
        loop_config config {};
        config.fd = static_cast<uint32_t>(backing);
        config.info.lo_offset = extent.offset;
        config.info.lo_sizelimit = extent.length;
        config.info.lo_flags = LO_FLAGS_READ_ONLY | LO_FLAGS_AUTOCLEAR;
        if (ioctl(loop, LOOP_CONFIGURE, &config) != 0) {
            bool taken = errno == EBUSY;  // another process got it first
            close(loop);
            loop = -1;
            if (!taken)
                break;
        }
    }
    if (control >= 0)
        close(control);
    if (backing >= 0)
        close(backing);
    return loop;
}

bool EnterPrivateMountNamespace()
{
    static bool entered = unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    return entered;
}

}  // namespace

ListResult ListThroughMount(const Extent& extent, FsKind kind, Listing* out)
{
    std::vector<std::string> names;
    for (const std::string& name : KernelNames(kind))
        if (KernelReads(name))
            names.push_back(name);
    if (names.empty() || !EnterPrivateMountNamespace())
        return ListResult::kCannotList;
    std::string node;
    int loop = AttachReadOnly(extent, &node);
    if (loop < 0)
        return ListResult::kCannotList;
    char folder[] = "/tmp/kavrino-cmd.XXXXXX";
    ListResult result = ListResult::kCannotList;
    if (mkdtemp(folder)) {
        const unsigned long flags = MS_RDONLY | MS_NOSUID | MS_NODEV | MS_NOEXEC | MS_NOSYMFOLLOW;
        for (const std::string& name : names) {
            if (mount(node.c_str(), folder, name.c_str(), flags, nullptr) != 0)
                continue;
            result = ListFolder(folder, out);
            umount2(folder, MNT_DETACH);
            break;
        }
        rmdir(folder);
    }
    close(loop);
    return result;
}

}  // namespace kv::cmd
