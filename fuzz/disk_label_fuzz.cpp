// The disk list's text as typed: its disk number is -1 or a number that
// reads back the same.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "card/DiskNumber.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);
    int disk = ParseDiskNumber(text.c_str());
    if (disk == -1)
        return 0;
    char again[32];
    std::snprintf(again, sizeof again, "SD-card%d", disk);
    if (ParseDiskNumber(again) != disk)
        std::abort();
    return 0;
}
