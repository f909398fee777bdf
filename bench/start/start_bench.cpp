// Start-up to the first shown window: the real executable on sandbox
// machines of 1, 8, 24 and 48 cards against a bare Qt dialog of the same
// controls, both started as fresh processes in paired rounds. The probe
// plugin ends each process when its first window is exposed.
//   start_bench [rounds] [program]   (platform: QT_QPA_PLATFORM, default offscreen)
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/machine/sandbox_builder.h"
#include "support/paired.h"

// Declared for the POSIX environment list that timeToShown copies.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using kv::bench::Describe;
using kv::bench::SpreadOf;

// A sandbox machine is built for each of these card counts, with each card given 64 MiB.
constexpr int kDiskCounts[] = {1, 8, 24, 48};
// A child that runs longer than this is killed, and the whole bench stops.
constexpr double kGiveUpSeconds = 60;

std::string binFolder()
{
    char path[PATH_MAX] = {};
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    // Falls back to the current directory when the link cannot be read. The length n is used, so
    // the result does not depend on a terminator.
    return n > 0 ? fs::path(std::string(path, size_t(n))).parent_path().string() : ".";
}

// Starts `program` in `folder` with `machine` (empty: none) and the probe;
// the seconds until it exits after showing its first window.
double timeToShown(const std::string& program, const std::string& folder, const std::string& machine)
{
    std::vector<std::string> env;
    // Any inherited KAVRINO_MACHINE is dropped, so only the machine passed in reaches the child,
    // and an empty machine leaves the child without one.
    for (char** e = environ; *e; ++e)
        if (std::string(*e).rfind("KAVRINO_MACHINE=", 0) != 0)
            env.push_back(*e);
    if (!machine.empty())
        env.push_back("KAVRINO_MACHINE=" + machine);
    // The plugin path points at bench-plugins beside this binary, and the second variable loads
    // the probe from there.
    env.push_back("QT_PLUGIN_PATH=" + binFolder() + "/bench-plugins");
    env.push_back("QT_QPA_GENERIC_PLUGINS=showprobe");
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string arg0 = program;
    char* argv[] = {arg0.data(), nullptr};

    // posix_spawn starts the child in the parent's current directory, so the directory is switched
    // for the spawn and restored right after it.
    const fs::path back = fs::current_path();
    fs::current_path(folder);
    // The clock starts before the spawn, so process creation counts toward the time.
    const auto start = std::chrono::steady_clock::now();
    // What the program says on its way (probe errors of the C: volume) is not timed output.
    posix_spawn_file_actions_t quiet;
    ::posix_spawn_file_actions_init(&quiet);
    ::posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    ::posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    // argv holds only the program path, so the program starts with no arguments.
    const int spawned = ::posix_spawn(&pid, program.c_str(), &quiet, nullptr, argv, envp.data());
    ::posix_spawn_file_actions_destroy(&quiet);
    fs::current_path(back);
    if (spawned != 0) {
        std::fprintf(stderr, "cannot start %s\n", program.c_str());
        std::exit(1);
    }
    int status = 0;
    // Polling every 200 microseconds instead of blocking lets the deadline be checked while the
    // child runs.
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() - start > std::chrono::duration<double>(kGiveUpSeconds)) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            std::fprintf(stderr, "%s showed no window in %.0f s\n", program.c_str(), kGiveUpSeconds);
            std::exit(1);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The probe ends the process with exit code 0 when a window is exposed. Any other ending, such
    // as a signal or another code, is reported as no window shown.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "%s ended without showing a window (status %d)\n", program.c_str(), status);
        std::exit(1);
    }
    return seconds;
}

std::string makeMachine(const std::string& root, int disks)
{
    // Each card count gets its own folder under the root, for example root/disks8 for 8 cards.
    const std::string folder = root + "/disks" + std::to_string(disks);
    kv::machine::SandboxBuilder builder(folder);
    builder.system();
    for (int n = 1; n <= disks; ++n)
        builder.disk(n, 64ull << 20, true, true);
    std::string error;
    if (!builder.write(&error)) {
        std::fprintf(stderr, "cannot make %s: %s\n", folder.c_str(), error.c_str());
        std::exit(1);
    }
    // Both programs are started in this work folder.
    fs::create_directories(folder + "/work");
    return folder;
}

}  // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 10;
    // Without a second argument, the program is the Kavrino binary beside this one.
    const std::string program = argc > 2 ? argv[2] : binFolder() + "/Kavrino";
    const std::string bare = binFolder() + "/bare_dialog";
    ::setenv("QT_QPA_PLATFORM", std::getenv("QT_QPA_PLATFORM") ? std::getenv("QT_QPA_PLATFORM") : "offscreen", 1);
    // The pid in the folder name keeps concurrent runs apart.
    const std::string root = (fs::temp_directory_path() / ("kavrino-start-bench-" + std::to_string(::getpid()))).string();
    std::printf("start to the first shown window, %s, %d paired rounds (ABBA)\n", std::getenv("QT_QPA_PLATFORM"), rounds);
    std::printf("program %s\n", program.c_str());
    std::printf("%6s  %-34s %-34s %s\n", "disks", "program ms", "bare dialog ms", "ratio program/bare");
    for (int disks : kDiskCounts) {
        const std::string machine = makeMachine(root, disks);
        const std::string work = machine + "/work";
        // These runs are not timed. They make sure the first timed round does not pay for cold
        // files.
        timeToShown(program, work, machine);  // warm the page cache for both
        timeToShown(bare, work, "");
        // The ratio is program time over bare-dialog time, so 1.5 means the program takes half
        // again as long.
        const kv::bench::Paired paired = kv::bench::RunPaired(
            rounds, [&] { return timeToShown(program, work, machine); },
            [&] { return timeToShown(bare, work, ""); }, [](double a, double b) { return a / b; });
        // Takes its vector by value, so paired keeps its seconds while the copy is scaled to
        // milliseconds.
        auto ms = [](std::vector<double> s) {
            for (double& v : s)
                v *= 1000;
            return Describe(SpreadOf(s), 1);
        };
        std::printf("%6d  %-34s %-34s %s\n", disks, ms(paired.a).c_str(), ms(paired.b).c_str(),
                    Describe(SpreadOf(paired.ratios), 2).c_str());
        // Each row is flushed at once, so results appear while the larger machines are still being
        // built and timed.
        std::fflush(stdout);
    }
    // Removes every machine folder made under the root in this run.
    fs::remove_all(root);
    return 0;
}
