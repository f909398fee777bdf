#include "card/DiskNumber.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

int ParseDiskNumber(LPCTSTR lpszLabel)
{
    const char kPrefix[] = "SD-card";
    const size_t nPrefix = sizeof(kPrefix) - 1;
    if (lpszLabel == nullptr || strncmp(lpszLabel, kPrefix, nPrefix) != 0)
        return -1;
    // A scan with "%d" wraps a number too large for an int onto a small one,
    // so a mistyped label could name a real disk: such numbers name none.
    const char* lpszDigits = lpszLabel + nPrefix;
    char* lpszEnd = nullptr;
    errno = 0;
    long lNumber = strtol(lpszDigits, &lpszEnd, 10);
    if (lpszEnd == lpszDigits || errno == ERANGE || lNumber < INT_MIN || lNumber > INT_MAX)
        return -1;
    return static_cast<int>(lNumber);
}
