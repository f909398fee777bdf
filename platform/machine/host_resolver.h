// What lies below a mount, a swap, a file or a device, down every stack of
// holders: device-mapper and md (their slaves), loop devices (over a device
// node: that device; over a file: the disks of its file system), a zram
// device's writeback device, multi-device btrfs and an overlay's layers.
// Private to the host machine.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/machine/host_mounts.h"
#include "platform/machine/host_sysfs.h"

namespace kv::machine::host {

// Everything the rule looks at, read at one moment.
struct HostView {
    std::vector<BlockDevice> devices;
    std::vector<Mount> mounts;
    std::vector<Swap> swaps;
    std::vector<std::vector<std::string>> btrfs;
    std::vector<Mount> fstab;  // what an automount point (autofs) will mount
    std::string cmdline;       // the kernel's command line
    std::string devRoot = "/dev";
};

struct Below {
    std::vector<std::string> wholes;  // every whole device met on the way down
    std::vector<std::string> leaves;  // the devices at the bottom
    bool known = true;                // false: some part could not be followed
};

class Resolver {
public:
    explicit Resolver(const HostView& view);

    const BlockDevice* device(const std::string& name) const;
    // The whole device of a device or partition name; empty when unknown.
    std::string wholeOf(const std::string& name) const;
    // The device or partition of "major:minor"; empty when unknown.
    std::string nameOfDevnum(const std::string& devnum) const;
    // The device or partition that a device node names: /dev/sda2,
    // /dev/mapper/vg-root, a link such as /dev/disk/by-uuid/..., or a block
    // node of any name; empty when it names none.
    std::string nameOfNode(const std::string& path) const;
    // The device or partition a loop device is over; empty when it is over a
    // file, or over a device that the view does not list.
    std::string loopBelow(const BlockDevice& loop) const;
    // The device nodes of a source that names several ("/dev/sda2:/dev/sdb1",
    // as a file system over several devices shows them); none otherwise.
    std::vector<std::string> sourceNodes(const std::string& source) const;
    // What tells a loop device's backing file apart from every other: its
    // file system and inode where it can be looked up (so that a hard link
    // or a bind-mounted path names the same file), else its path.
    std::string fileIdentity(const std::string& path) const;

    // Each returns false when the thing may lie on a disk but which one
    // cannot be told; a file system on no disk at all (tmpfs, proc, a
    // network share) adds nothing and is known.
    bool mount(const Mount& m, Below* out);
    bool node(const std::string& path, Below* out);
    // A file or folder: the disks of the file systems that hold it.
    bool path(const std::string& path, Below* out);

    // The whole devices `name` is another name for: what it stands on
    // through device nodes alone (a loop device over a disk's node, a
    // mapping over its partition), itself included.
    std::set<std::string> aliasesBelow(const std::string& name) const;

private:
    void walk(const std::string& name, Below* out);
    bool onDisk(const Mount& m, Below* out);
    bool layers(const Mount& overlay, Below* out);             // host_root.cpp
    bool btrfsMembers(const std::string& member, Below* out);  // host_root.cpp
    std::string kernelRootName() const;                        // host_root.cpp
    bool isCharacterDevice(const std::string& path) const;
    std::string hostPath(const std::string& node) const;

    bool spend();

    struct Found {
        Below below;
        bool known = false;
        std::vector<const Mount*> followed;  // scoped: what was being followed around it
    };

    const HostView& view_;
    std::map<std::string, const BlockDevice*> byName_;
    std::map<std::string, std::string> wholeOf_;   // any name -> its whole device
    std::map<std::string, std::string> byDevnum_;  // "8:17" -> "sdb1"
    std::vector<const Mount*> resolving_;          // mounts being followed, against loops
    // The lowest place in `resolving_` of a mount left out as one being
    // followed, within the mount now followed; npos: none.
    size_t leftOut_ = std::string::npos;
    std::map<const Mount*, Found> found_;   // what a mount lies on, wherever it is followed from
    std::map<const Mount*, Found> scoped_;  // the same while `followed` is being followed
    // Steps left: tables that no kernel writes (layers over layers over ...)
    // end as "cannot be told" rather than in a long walk.
    int budget_ = 100000;
};

}  // namespace kv::machine::host
