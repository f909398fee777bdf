// The language file at 200 MiB: a read of its key and a write of it, each
// in a child process of its own, timed from fork to exit, with the child's
// peak resident memory against that of a child that does nothing. The file
// is in the page cache, as it is after it was written.
// Usage: profile_bench [MiB] [rounds]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/profile/profile.h"
#include "support/paired.h"

namespace {

// One child's wall time from fork to reaped exit, its peak resident size in KiB as wait4 reports
// it, and whether it exited with status 0.
struct Child {
    double seconds;
    long peakKiB;
    bool ok;
};

Child InChild(const std::function<bool()>& body)
{
    Child result{};
    result.seconds = kv::bench::Seconds([&] {
        // The fork is inside the timed lambda, so the time covers process creation and teardown as
        // well as the body.
        pid_t pid = fork();
        if (pid == 0)
            _exit(body() ? 0 : 1);
        int status = 0;
        struct rusage usage {};
        wait4(pid, &status, 0, &usage);
        // On Linux, ru_maxrss is in kilobytes and covers only the waited child.
        result.peakKiB = usage.ru_maxrss;
        result.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    });
    return result;
}

void MakeFile(const std::string& path, const std::string& block, unsigned long long bytes, const std::string& tail)
{
    std::ofstream out(path, std::ios::binary);
    // Whole blocks are written until at least the requested bytes are reached, so the file can run
    // up to one block past that size before the tail.
    for (unsigned long long written = 0; written < bytes; written += block.size())
        out << block;
    out << tail;
}

}  // namespace

int main(int argc, char** argv)
{
    unsigned long long mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 200;
    int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
    char dir[] = "/tmp/kavrino-profile-bench-XXXXXX";
    if (mkdtemp(dir) == nullptr)
        return 1;
    std::string file = std::string(dir) + "/langu.ini";
    std::string lines;
    // Sections are repeated until the block reaches 64 KiB. Each section holds an english key and
    // a commented chinese line, and the counter keeps section names distinct within one block.
    while (lines.size() < 64 * 1024)
        lines += "[other" + std::to_string(lines.size()) + "]\nenglish=2\n; chinese=1\n\n";
    const struct Shape {
        const char* name;
        std::string block;
    } shapes[] = {{"sections and keys", lines}, {"newlines", std::string(64 * 1024, '\n')}};

    // A child that returns at once gives the baseline peak that each reading is compared against.
    long idle = InChild([] { return true; }).peakKiB;
    std::printf("%llu MiB, language section at the end, %d rounds; idle child peak %ld KiB\n", mib, rounds, idle);
    bool allOk = true;
    for (const Shape& shape : shapes) {
        // The shift turns MiB into bytes. Because the language section comes last, every read and
        // write has to get past the whole file first.
        MakeFile(file, shape.block, mib << 20, "[language]\nenglish=1\nchinese=\n");
        kv::bench::SyncAll();
        std::vector<double> reads, writes;
        long readPeak = 0, writePeak = 0;
        for (int round = 0; round < rounds; ++round) {
            Child read = InChild([&] {
                char out[260];
                GetPrivateProfileStringA("language", "english", "", out, sizeof out, file.c_str());
                // The key is set in the file, so an empty result counts as a failed read.
                return out[0] != '\0';
            });
            Child write = InChild([&, round] {
                // Alternates "0" and "1", starting with "0" in round 0, so each write changes the
                // value. Later reads still find non-empty text.
                return WritePrivateProfileStringA("language", "english", round % 2 ? "1" : "0", file.c_str()) != 0;
            });
            // One failure marks the whole run as failed, but every round still runs.
            allOk = allOk && read.ok && write.ok;
            reads.push_back(read.seconds);
            writes.push_back(write.seconds);
            readPeak = std::max(readPeak, read.peakKiB);
            writePeak = std::max(writePeak, write.peakKiB);
        }
        std::printf("%-18s read:  %s s, peak %ld KiB (+%ld)\n", shape.name,
                    kv::bench::Describe(kv::bench::SpreadOf(reads)).c_str(), readPeak, readPeak - idle);
        std::printf("%-18s write: %s s, peak %ld KiB (+%ld)\n", shape.name,
                    kv::bench::Describe(kv::bench::SpreadOf(writes)).c_str(), writePeak, writePeak - idle);
    }
    std::filesystem::remove_all(dir);
    if (!allOk)
        std::printf("a read or a write failed\n");
    return allOk ? 0 : 1;
}
