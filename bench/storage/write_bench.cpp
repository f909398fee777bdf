// The raw write alone: one 256 MiB WriteFile (write-through) to a sandbox
// disk from a buffer filled before the clock starts, against
// `dd bs=4M conv=fsync` of the same synced random bytes to the same kind of
// target (a fresh sparse image). dd reads its source as it goes; the
// WriteFile side does not: reading an image into fresh memory is Make's
// part, measured by make_bench. Paired rounds (ABBA), the median of the
// per-round ratios with the smallest and largest.
//   write_bench [MiB] [rounds]
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/machine/machine.h"
#include "platform/machine/sandbox_builder.h"
#include "platform/storage/storage.h"
#include "support/paired.h"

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
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 8;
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

    const std::string source = folder + "/source.bin";
    if (!kv::bench::WriteRandomFile(source, bytes)) {
        std::fprintf(stderr, "cannot write %s\n", source.c_str());
        return 1;
    }
    std::vector<char> data(bytes);
    std::ifstream(source, std::ios::binary).read(data.data(), std::streamsize(data.size()));
    const std::string ddImage = folder + "/dd.img";

    const kv::bench::Paired paired = kv::bench::RunPaired(
        rounds,
        [&] {
            freshImage(builder.imagePath(1), bytes);
            kv::bench::SyncAll();
            return platformWrite(data);
        },
        [&] {
            freshImage(ddImage, bytes);
            kv::bench::SyncAll();
            return ddWrite(source, ddImage);
        },
        [](double ours, double dd) { return dd / ours; });
    const double mb = double(bytes) / (1 << 20);
    auto rate = [mb](std::vector<double> seconds) {
        for (double& s : seconds)
            s = mb / s;
        return kv::bench::Describe(kv::bench::SpreadOf(seconds), 1);
    };
    std::printf("%d paired rounds (ABBA) of %.0f MiB, median (min, max)\n", rounds, mb);
    std::printf("WriteFile, buffer filled beforehand: %s MiB/s\n", rate(paired.a).c_str());
    std::printf("dd bs=4M conv=fsync, reading its source: %s MiB/s\n", rate(paired.b).c_str());
    std::printf("ratio dd time / WriteFile time: %s (the write alone, not Make)\n",
                kv::bench::Describe(kv::bench::SpreadOf(paired.ratios)).c_str());
    std::filesystem::remove_all(folder);
    return 0;
}
