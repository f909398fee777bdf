// A second program for tests: writes one sector of a disk through the
// platform's storage calls, as another copy of the program would, and says
// how that went on standard output: "ok", or the call that failed and its
// error code ("open 21", "write 32"). With "hold" it keeps the disk open
// after an "ok" until its standard input ends, as a program still writing.
//   disk_writer PATH SECTOR [SHARE [hold]]
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/storage/storage.h"

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: disk_writer PATH SECTOR [SHARE [hold]]\n");
        return 2;
    }
    const LONG sector = LONG(std::strtol(argv[2], nullptr, 10));
    const DWORD share = argc > 3 ? DWORD(std::strtoul(argv[3], nullptr, 10)) : FILE_SHARE_READ | FILE_SHARE_WRITE;
    HANDLE h = CreateFileA(argv[1], GENERIC_WRITE, share, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        std::printf("open %u\n", unsigned(GetLastError()));
        return 1;
    }
    const std::vector<char> bytes(512, '\x5A');
    DWORD done = 0;
    SetFilePointer(h, sector * 512, nullptr, FILE_BEGIN);
    const BOOL ok = WriteFile(h, bytes.data(), 512, &done, nullptr);
    const DWORD error = GetLastError();
    if (!ok || done != 512) {
        CloseHandle(h);
        std::printf("write %u\n", unsigned(error));
        return 1;
    }
    std::printf("ok\n");
    std::fflush(stdout);
    if (argc > 4 && std::string(argv[4]) == "hold")
        while (std::fgetc(stdin) != EOF) {
        }
    CloseHandle(h);
    return 0;
}
