// Sharing modes between handles: a handle's access and the access it lets
// others have, weighed as the platform weighs them, among this process's
// handles as they are made and against every process's open devices as
// open-file locks.
#include <fcntl.h>

#include <map>
#include <mutex>
#include <tuple>

#include "platform/storage/device.h"

namespace kv::storage {
namespace {

// The four modes of an object: read access, write access, and the refusal
// to share reading / writing.
enum Slot { kHasRead, kHasWrite, kDeniesRead, kDeniesWrite };

struct Held {
    bool has[4] = {};
};

bool conflicts(bool read, bool write, DWORD share, const Held& held)
{
    const bool sharesRead = share & 1;
    const bool sharesWrite = share & 2;
    return (read && held.has[kDeniesRead]) || (write && held.has[kDeniesWrite]) ||
           (!sharesRead && held.has[kHasRead]) || (!sharesWrite && held.has[kHasWrite]);
}

// The slots a handle of these modes holds.
Held slotsOf(bool read, bool write, DWORD share)
{
    Held held;
    held.has[kHasRead] = read;
    held.has[kHasWrite] = write;
    held.has[kDeniesRead] = !(share & 1);
    held.has[kDeniesWrite] = !(share & 2);
    return held;
}

struct flock slotLock(short type, unsigned key, Slot slot)
{
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = kSharingLockBase + off_t(key) * 4 + slot;
    lock.l_len = 1;
    return lock;
}

// True when another open holds the slot.
bool lockHeld(int fd, unsigned key, Slot slot)
{
    struct flock probe = slotLock(F_WRLCK, key, slot);
    if (::fcntl(fd, F_OFD_GETLK, &probe) != 0)
        return false;  // a file system without locks: no sharing checks
    return probe.l_type != F_UNLCK;
}

void hold(int fd, unsigned key, Slot slot)
{
    struct flock lock = slotLock(F_RDLCK, key, slot);
    ::fcntl(fd, F_OFD_SETLK, &lock);
}

// This process's handles by the object they share: its device and key.
using Object = std::tuple<uint64_t, uint64_t, uint64_t, unsigned>;
struct Counts {
    int of[4] = {};
};
std::mutex countLock;
std::map<Object, Counts> counts;

Object objectOf(const Device& device)
{
    const kv::machine::Medium& m = device.target.medium;
    return {m.blockDevice, m.image.device, m.image.inode, device.shareKey};
}

}  // namespace

bool claimSharing(int fd, unsigned key, bool read, bool write, DWORD share, DWORD* error)
{
    Held others;
    for (Slot slot : {kHasRead, kHasWrite, kDeniesRead, kDeniesWrite})
        others.has[slot] = lockHeld(fd, key, slot);
    if (conflicts(read, write, share, others)) {
        *error = ERROR_SHARING_VIOLATION;
        return false;
    }
    const Held mine = slotsOf(read, write, share);
    for (Slot slot : {kHasRead, kHasWrite, kDeniesRead, kDeniesWrite})
        if (mine.has[slot])
            hold(fd, key, slot);
    return true;
}

bool countSharing(Device& device, DWORD* error)
{
    std::lock_guard guard(countLock);
    Counts& c = counts[objectOf(device)];
    Held others;
    for (int slot = 0; slot < 4; ++slot)
        others.has[slot] = c.of[slot] > 0;
    if (conflicts(device.mayRead, device.mayWrite, device.share, others)) {
        *error = ERROR_SHARING_VIOLATION;
        return false;
    }
    const Held mine = slotsOf(device.mayRead, device.mayWrite, device.share);
    for (int slot = 0; slot < 4; ++slot)
        c.of[slot] += mine.has[slot];
    device.counted = true;
    return true;
}

void uncountSharing(const Device& device)
{
    std::lock_guard guard(countLock);
    auto it = counts.find(objectOf(device));
    if (it == counts.end())
        return;
    const Held mine = slotsOf(device.mayRead, device.mayWrite, device.share);
    bool empty = true;
    for (int slot = 0; slot < 4; ++slot) {
        it->second.of[slot] -= mine.has[slot];
        empty = empty && it->second.of[slot] == 0;
    }
    if (empty)
        counts.erase(it);
}

}  // namespace kv::storage
