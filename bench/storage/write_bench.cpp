// Raw disk write throughput: a 256 MiB WriteFile to a sandbox disk against
// `dd bs=4M conv=fsync` writing the same bytes to the same kind of target
// (a fresh sparse image in the temporary folder). Prints both and the ratio.
//   write_bench [MiB] [rounds]
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "platform/machine/machine.h"
#include "platform/machine/sandbox_builder.h"
#include "platform/storage/storage.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point since)
{
    return std::chrono::duration<double>(Clock::now() - since).count();
}

bool freshImage(const std::string& path, uint64_t bytes)
{
    std::filesystem::remove(path);
    std::ofstream(path).close();
    std::error_code ec;
    std::filesystem::resize_file(path, bytes, ec);
    return !ec;
}

double platformWrite(const std::vector<char>& data)
{
    const auto start = Clock::now();
    HANDLE h = CreateFileA("\\\\.\\PhysicalDrive1", GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                           nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "open failed: %u\n", GetLastError());
        std::exit(1);
    }
    DWORD done = 0;
    SetFilePointer(h, 0, nullptr, FILE_BEGIN);
    const BOOL ok = WriteFile(h, data.data(), DWORD(data.size()), &done, nullptr);
    CloseHandle(h);
    if (!ok || done != data.size()) {
        std::fprintf(stderr, "write failed: %u (%u bytes)\n", GetLastError(), done);
        std::exit(1);
    }
    return seconds(start);
}

double ddWrite(const std::string& source, const std::string& image)
{
    const auto start = Clock::now();
    const int status = kv::machine::runProgram(
        {"dd", "if=" + source, "of=" + image, "bs=4M", "conv=fsync,notrunc"});
    if (status != 0) {
        std::fprintf(stderr, "dd failed: %d\n", status);
        std::exit(1);
    }
    return seconds(start);
}

}  // namespace

int main(int argc, char** argv)
{
    const uint64_t mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 256;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
    const uint64_t bytes = mib << 20;
    const std::string folder = (std::filesystem::temp_directory_path() / "kavrino-write-bench").string();
    std::filesystem::remove_all(folder);
    kv::machine::SandboxBuilder builder(folder);
    builder.system().disk(1, bytes, true);
    if (!builder.write()) {
        std::fprintf(stderr, "cannot make the sandbox in %s\n", folder.c_str());
        return 1;
    }
    ::setenv("KAVRINO_MACHINE", folder.c_str(), 1);
    kv::machine::reset();

    std::vector<char> data(bytes);
    std::mt19937_64 random(42);
    for (size_t i = 0; i + 8 <= data.size(); i += 8) {
        const uint64_t v = random();
        std::copy_n(reinterpret_cast<const char*>(&v), 8, data.data() + i);
    }
    const std::string source = folder + "/source.bin";
    std::ofstream(source, std::ios::binary).write(data.data(), std::streamsize(data.size()));
    const std::string ddImage = folder + "/dd.img";

    double ours = 1e9, theirs = 1e9;
    for (int round = 0; round < rounds; ++round) {
        freshImage(builder.imagePath(1), bytes);
        ours = std::min(ours, platformWrite(data));
        freshImage(ddImage, bytes);
        theirs = std::min(theirs, ddWrite(source, ddImage));
    }
    const double mb = double(bytes) / (1 << 20);
    std::printf("WriteFile: %.1f MiB/s (%.3f s)\n", mb / ours, ours);
    std::printf("dd bs=4M conv=fsync: %.1f MiB/s (%.3f s)\n", mb / theirs, theirs);
    std::printf("ratio: %.3f (target >= 0.95)\n", theirs / ours);
    std::filesystem::remove_all(folder);
    return 0;
}
