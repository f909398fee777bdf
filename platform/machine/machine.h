// What disks and volumes exist: the host's block devices, or a sandbox
// folder of image files. Chosen by the environment variable KAVRINO_MACHINE
// (a sandbox folder's path; unset: the host machine). Nothing above the
// platform layer sees this face; storage, paths, process and shell build on it.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kv::machine {

// Drive types, numbered as GetDriveTypeA reports them.
enum DriveType : unsigned {
    kUnknown = 0,
    kNoRootDir = 1,
    kRemovable = 2,
    kFixed = 3,
    kRemote = 4,
    kCdRom = 5,
    kRamDisk = 6,
};

// An image file as the machine's reading found it: its file system, inode
// and birth time (0 where the file system keeps none), so that a file made
// in the place of a removed one, which may be given its inode number, is
// told apart.
struct ImageFile {
    uint64_t device = 0;
    uint64_t inode = 0;
    uint64_t birth = 0;  // nanoseconds
    bool operator==(const ImageFile&) const = default;
};
// The file at `path` (links followed), or the one open as `fd`; false when
// it cannot be looked at.
bool imageFileOf(const std::string& path, ImageFile* out);
bool imageFileOf(int fd, ImageFile* out);

// What an open of a disk's or volume's `device` would be refused with for
// want of rights (an errno; 0: none), for reading and for reading and
// writing, as the machine found it when it took its reading.
struct Access {
    int read = 0;
    int write = 0;
};

struct Disk {
    int number = 0;           // 0 is the system disk, never offered to the program
    std::string device;       // host path: block device or image file
    Access access;
    bool removable = false;
    uint64_t sizeBytes = 0;
    uint32_t bytesPerSector = 512;
    bool hasMedium = true;    // false: an empty reader; opening it gives ERROR_NOT_READY
    // What `device` must prove to be once open: 0, a regular file (an image);
    // else the block device of this number, and of this disk sequence unless
    // it is 0 (a new medium in the same reader has a new one).
    uint64_t blockDevice = 0;
    uint64_t diskSequence = 0;
    ImageFile image;  // an image (blockDevice 0), where it is told
};

struct Volume {
    char letter = 0;          // 'A'..'Z'
    unsigned driveType = kUnknown;
    bool hasMedium = true;
    bool readOnly = false;
    bool opens = true;        // false: "\\.\X:" does not open (ERROR_ACCESS_DENIED)
    // The disk number the device-number query answers with; -1: the query fails.
    int deviceNumber = -1;
    // Disk-backed volumes: the partition's byte range on disk `deviceNumber`.
    bool onDisk = false;
    uint64_t offset = 0;
    uint64_t length = 0;
    unsigned char partitionType = 0;
    int partitionNumber = 0;  // 1..4: its MBR entry; 0: not a partition
    std::string device;       // host path to open for the volume's bytes (image, disk or partition node)
    Access access;
    uint64_t deviceOffset = 0;  // where the volume starts inside `device`
    // Host folder that is the volume's root when its file system is reachable
    // through the host (a sandbox folder drive, a mounted partition); empty otherwise.
    std::string root;
    uint64_t blockDevice = 0;   // as for a disk
    uint64_t diskSequence = 0;
    ImageFile image;
};

// What a disk's or volume's device must prove to be once open: the block
// device `blockDevice` with the medium `diskSequence` (0: any), or where
// `blockDevice` is 0 a regular file, the file `image` where it is told.
struct Medium {
    uint64_t blockDevice = 0;
    uint64_t diskSequence = 0;
    ImageFile image;
    bool operator==(const Medium&) const = default;
};
Medium mediumOf(const Disk& disk);
Medium mediumOf(const Volume& volume);

// The disks and volumes of one moment.
struct Reading {
    std::vector<Disk> disks;
    std::vector<Volume> volumes;
};

class Machine {
public:
    virtual ~Machine() = default;

    // Disks and volumes as they are now: a partition table written by one
    // process is seen by the next call in every process. A burst of queries
    // is answered from one reading, without copying it for a single lookup.
    std::vector<Disk> disks();
    std::vector<Volume> volumes();
    bool findDisk(int number, Disk* out);
    bool findVolume(char letter, Volume* out);
    // The volume and, when one is described, the disk it lies on; `*disk`
    // is left alone where there is none.
    bool findVolume(char letter, Volume* out, Disk* disk);
    uint32_t logicalDriveMask();

    // The partition table of `disk` was replaced: the host re-reads it.
    virtual bool rereadPartitionTable(int disk) = 0;

    // Before a raw write: false (and `error` set to a Windows error code)
    // when the range overlaps a mounted file system.
    virtual bool mayWriteRaw(int disk, uint64_t offset, uint64_t length, unsigned* error) = 0;

    // Before a disk's partition table is replaced: unmount its volumes.
    virtual bool releaseVolumes(int disk, unsigned* error) = 0;

    // Host folder that a path "\..." (the root of the current drive) means.
    virtual std::string currentDriveRoot() = 0;

protected:
    // The reading of this moment, taken afresh only when something changed
    // since the last one. Called with `lock_` held.
    virtual const Reading& reading() = 0;

    // Guards the reading and whatever a machine keeps beside it.
    std::mutex lock_;
};

// The medium sequence number of the block device open as `fd`; 0 where the
// kernel keeps none (or `fd` is no block device).
uint64_t diskSequenceOf(int fd);

// 0 when the open descriptor `fd` holds `medium`; a regular file's size
// goes to `fileSize`. Else EACCES for an image that is no regular file,
// ENODEV for another device, medium or file, or fstat's error.
int proveDescribed(int fd, const Medium& medium, uint64_t* fileSize = nullptr);

// The machine of this process, created on first use from KAVRINO_MACHINE.
Machine& current();

// Forget the current machine so that the next current() reads the
// environment again (tests switch machines within one process).
void reset();

// Convenience lookups over current().
bool findDisk(int number, Disk* out);
bool findVolume(char letter, Volume* out);
bool findVolume(char letter, Volume* out, Disk* disk);
// Bit i set: drive 'A'+i present.
uint32_t logicalDriveMask();

}  // namespace kv::machine
