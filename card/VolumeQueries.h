// Which disk holds a volume, which volume is a disk's card, and a disk's geometry.
#pragma once

#include "platform/platform.h"

// The disk number of the physical disk that holds volume cLetter, or -1.
int GetPhysicalDriveNumber(char cLetter);

// Drive index (0 = A) of the lowest removable-like volume on disk nDisk;
// 32 when there is none, -1 when the system reports no drives at all.
int GetCardDriveIndex(int nDisk);

BOOL GetDiskGeometry(HANDLE hDisk, DISK_GEOMETRY* pGeometry);
