// A sandbox machine's machine.ini, read in the operator's locale as the
// program reads it: every query over it ends without harm.
#include <fcntl.h>
#include <unistd.h>

#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/machine/machine.h"

namespace {

std::string g_folder;

void RemoveFolder()
{
    std::error_code ignored;
    // The error_code overload keeps a failed removal at exit from throwing.
    std::filesystem::remove_all(g_folder, ignored);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // An empty locale name takes the locale from the environment, so the input is read in the
    // operator's locale.
    std::setlocale(LC_ALL, "");
    char folder[] = "/tmp/kavrino-fuzz-machine.XXXXXX";
    if (mkdtemp(folder) == nullptr)
        std::abort();
    g_folder = folder;
    std::atexit(RemoveFolder);
    setenv("KAVRINO_MACHINE", folder, 1);
    kv::machine::reset();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string path = g_folder + "/machine.ini";
    // O_TRUNC makes each input replace the previous one whole; a failed open or short write
    // aborts, since the file would not hold the input.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0 || write(fd, data, size) != static_cast<ssize_t>(size))
        std::abort();
    close(fd);
    // The results are discarded: each query only has to return without harm.
    kv::machine::Machine& machine = kv::machine::current();
    machine.disks();
    machine.volumes();
    machine.currentDriveRoot();
    kv::machine::logicalDriveMask();
    kv::machine::Volume volume;
    kv::machine::findVolume('D', &volume);
    return 0;
}
