// Physical disks and volumes as kernel handles: opening "\\.\PhysicalDriveN"
// and "\\.\X:", positioned whole-sector transfers, the disk control codes the
// program sends, and the drive-letter queries. What exists comes from the
// current machine (platform/machine/machine.h).
#pragma once

#include <cstddef>

#include "platform/win/handles.h"
#include "platform/win/types.h"

// CreateFileA access, sharing and disposition.
enum : DWORD {
    GENERIC_READ = 0x80000000u,
    GENERIC_WRITE = 0x40000000u,
    GENERIC_ALL = 0x10000000u,
    FILE_SHARE_READ = 1,
    FILE_SHARE_WRITE = 2,
    FILE_SHARE_DELETE = 4,
    CREATE_NEW = 1,
    CREATE_ALWAYS = 2,
    OPEN_EXISTING = 3,
    OPEN_ALWAYS = 4,
    TRUNCATE_EXISTING = 5,
};

// SetFilePointer origins and its failure value.
enum : DWORD {
    FILE_BEGIN = 0,
    FILE_CURRENT = 1,
    FILE_END = 2,
    INVALID_SET_FILE_POINTER = 0xFFFFFFFFu,
};

// GetDriveTypeA results.
enum : UINT {
    DRIVE_UNKNOWN = 0,
    DRIVE_NO_ROOT_DIR = 1,
    DRIVE_REMOVABLE = 2,
    DRIVE_FIXED = 3,
    DRIVE_REMOTE = 4,
    DRIVE_CDROM = 5,
    DRIVE_RAMDISK = 6,
};

// Disk control codes.
enum : DWORD {
    IOCTL_DISK_GET_DRIVE_GEOMETRY = 0x00070000u,
    IOCTL_DISK_UPDATE_PROPERTIES = 0x00070140u,
    IOCTL_DISK_SET_DRIVE_LAYOUT_EX = 0x0007C054u,
    IOCTL_DISK_CREATE_DISK = 0x0007C058u,
    IOCTL_STORAGE_GET_DEVICE_NUMBER = 0x002D1080u,
};

enum : DWORD { FILE_DEVICE_DISK = 7 };

enum : BYTE {
    PARTITION_ENTRY_UNUSED = 0x00,
    PARTITION_FAT32 = 0x0B,
    PARTITION_FAT32_XINT13 = 0x0C,
};

enum PARTITION_STYLE : int {
    PARTITION_STYLE_MBR = 0,
    PARTITION_STYLE_GPT = 1,
    PARTITION_STYLE_RAW = 2,
};

enum MEDIA_TYPE : int {
    Unknown = 0,
    RemovableMedia = 11,
    FixedMedia = 12,
};

struct STORAGE_DEVICE_NUMBER {
    DWORD DeviceType;
    DWORD DeviceNumber;
    DWORD PartitionNumber;
};
static_assert(sizeof(STORAGE_DEVICE_NUMBER) == 12);

struct DISK_GEOMETRY {
    LARGE_INTEGER Cylinders;
    MEDIA_TYPE MediaType;
    DWORD TracksPerCylinder;
    DWORD SectorsPerTrack;
    DWORD BytesPerSector;
};
static_assert(sizeof(DISK_GEOMETRY) == 24);
static_assert(offsetof(DISK_GEOMETRY, MediaType) == 8);
static_assert(offsetof(DISK_GEOMETRY, TracksPerCylinder) == 12);
static_assert(offsetof(DISK_GEOMETRY, SectorsPerTrack) == 16);
static_assert(offsetof(DISK_GEOMETRY, BytesPerSector) == 20);

struct CREATE_DISK_MBR {
    DWORD Signature;
};
struct CREATE_DISK_GPT {
    GUID DiskId;
    DWORD MaxPartitionCount;
};
struct CREATE_DISK {
    DWORD PartitionStyle;
    union {
        CREATE_DISK_MBR Mbr;
        CREATE_DISK_GPT Gpt;
    };
};
static_assert(sizeof(CREATE_DISK) == 24);
static_assert(offsetof(CREATE_DISK, Mbr) == 4);

struct PARTITION_INFORMATION_MBR {
    BYTE PartitionType;
    BOOLEAN BootIndicator;
    BOOLEAN RecognizedPartition;
    DWORD HiddenSectors;
};
struct PARTITION_INFORMATION_GPT {
    GUID PartitionType;
    GUID PartitionId;
    DWORD64 Attributes;
    uint16_t Name[36];
};
struct PARTITION_INFORMATION_EX {
    PARTITION_STYLE PartitionStyle;
    LARGE_INTEGER StartingOffset;
    LARGE_INTEGER PartitionLength;
    DWORD PartitionNumber;
    BOOLEAN RewritePartition;
    union {
        PARTITION_INFORMATION_MBR Mbr;
        PARTITION_INFORMATION_GPT Gpt;
    };
};
static_assert(sizeof(PARTITION_INFORMATION_EX) == 144);
static_assert(offsetof(PARTITION_INFORMATION_EX, StartingOffset) == 8);
static_assert(offsetof(PARTITION_INFORMATION_EX, PartitionLength) == 16);
static_assert(offsetof(PARTITION_INFORMATION_EX, PartitionNumber) == 24);
static_assert(offsetof(PARTITION_INFORMATION_EX, RewritePartition) == 28);
static_assert(offsetof(PARTITION_INFORMATION_EX, Mbr) == 32);
static_assert(offsetof(PARTITION_INFORMATION_MBR, BootIndicator) == 1);
static_assert(offsetof(PARTITION_INFORMATION_MBR, RecognizedPartition) == 2);
static_assert(offsetof(PARTITION_INFORMATION_MBR, HiddenSectors) == 4);

struct DRIVE_LAYOUT_INFORMATION_MBR {
    DWORD Signature;
};
struct DRIVE_LAYOUT_INFORMATION_GPT {
    GUID DiskId;
    LARGE_INTEGER StartingUsableOffset;
    LARGE_INTEGER UsableLength;
    DWORD MaxPartitionCount;
};
struct DRIVE_LAYOUT_INFORMATION_EX {
    DWORD PartitionStyle;
    DWORD PartitionCount;
    union {
        DRIVE_LAYOUT_INFORMATION_MBR Mbr;
        DRIVE_LAYOUT_INFORMATION_GPT Gpt;
    };
    PARTITION_INFORMATION_EX PartitionEntry[4];
};
static_assert(sizeof(DRIVE_LAYOUT_INFORMATION_EX) == 624);
static_assert(offsetof(DRIVE_LAYOUT_INFORMATION_EX, PartitionCount) == 4);
static_assert(offsetof(DRIVE_LAYOUT_INFORMATION_EX, Mbr) == 8);
static_assert(offsetof(DRIVE_LAYOUT_INFORMATION_EX, PartitionEntry) == 48);
static_assert(offsetof(DRIVE_LAYOUT_INFORMATION_EX, PartitionEntry[1]) == 192);
static_assert(offsetof(DRIVE_LAYOUT_INFORMATION_EX, PartitionEntry[2]) == 336);
static_assert(offsetof(DRIVE_LAYOUT_INFORMATION_EX, PartitionEntry[3]) == 480);

// Opens a physical disk ("\\.\PhysicalDriveN") or a volume ("\\.\X:").
// Disk 0, the system disk, opens for reading only.
HANDLE CreateFileA(LPCSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                   DWORD disposition, DWORD flags, HANDLE templateFile);

// Without a high part the distance is signed and positions stay below 2 GiB.
DWORD SetFilePointer(HANDLE handle, LONG distanceLow, PLONG distanceHigh, DWORD method);

// One transfer of whole sectors at a sector-aligned position. A transfer that
// would run past the end of the disk or volume moves nothing and fails with
// ERROR_SECTOR_NOT_FOUND. WriteFile returns once the bytes are on the device.
BOOL ReadFile(HANDLE handle, LPVOID buffer, DWORD count, LPDWORD done, LPOVERLAPPED overlapped);
BOOL WriteFile(HANDLE handle, LPCVOID buffer, DWORD count, LPDWORD done, LPOVERLAPPED overlapped);

BOOL DeviceIoControl(HANDLE handle, DWORD code, LPVOID in, DWORD inSize, LPVOID out,
                     DWORD outSize, LPDWORD returned, LPOVERLAPPED overlapped);

// Bit i set: drive 'A'+i present.
DWORD GetLogicalDrives();
// Accepts "E:\", "E:" and the device form "\\.\E:\".
UINT GetDriveTypeA(LPCSTR rootPath);
