// The format's mkfs.fat as a child: Close stops one that does not end, a
// failure is told by the tool's error line or its signal, and a killed
// program takes its children with it. Stand-in tools on PATH play mkfs.fat.
#include <gtest/gtest.h>

#include <QApplication>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/process/child.h"
#include "platform/shell/shell.h"
#include "support/format_driver.h"
#include "support/sandbox.h"

namespace {

using kv::test::FormatAction;
using kv::test::FormatDriver;
using namespace std::chrono_literals;

constexpr UINT kCardDrive = 'D' - 'A';

bool waitFor(const std::function<bool()>& done, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// The fields of /proc/PID/stat after the command name: state, parent, ...
std::string statAfterName(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), {});
    const size_t close = stat.rfind(") ");
    return close == std::string::npos ? std::string() : stat.substr(close + 2);
}

// Gone: no such process, or only its exit status is left for a parent to collect.
bool gone(pid_t pid) {
    const std::string fields = statAfterName(pid);
    return fields.empty() || fields[0] == 'Z' || fields[0] == 'X';
}

std::vector<pid_t> childrenOf(pid_t parent) {
    std::vector<pid_t> children;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const pid_t pid = std::stoi(name);
        const std::string fields = statAfterName(pid);
        if (!fields.empty() && !gone(pid) && std::atoi(fields.c_str() + 2) == parent) children.push_back(pid);
    }
    return children;
}

class FormatChild : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "shell_format_child_tests";
        static char* argv[] = {name, nullptr};
        if (!qApp) new QApplication(argc, argv);
    }

    void SetUp() override {
        sandbox_.folder("c");
        sandbox_.image("card.img", 64 * 1024 * 1024);
        sandbox_.partition("card.img", "label: dos\nstart=2048, type=c\n");
        sandbox_.describe("[system]\nroot = c\n[disk 1]\nimage = card.img\nremovable = yes\n");
        tools_ = sandbox_.folder("tools");
        pidFile_ = sandbox_.path("mkfs.pid");
        path_ = std::getenv("PATH");
        setenv("PATH", (tools_ + ":" + path_).c_str(), 1);
    }

    void TearDown() override { setenv("PATH", path_.c_str(), 1); }

    // A stand-in mkfs.fat: writes its pid, then runs `body` (sh).
    void fakeMkfs(const std::string& body) {
        const std::string tool = tools_ + "/mkfs.fat";
        std::ofstream(tool) << "#!/bin/sh\necho $$ > " << pidFile_ << "\n" << body << "\n";
        ::chmod(tool.c_str(), 0755);
    }

    pid_t mkfsPid() const {
        std::ifstream in(pidFile_);
        pid_t pid = 0;
        return in >> pid ? pid : 0;
    }

    DWORD format() { return SHFormatDrive(nullptr, kCardDrive, SHFMT_ID_DEFAULT, SHFMT_OPT_FULL); }

    kv::test::Sandbox sandbox_;
    std::string tools_;
    std::string pidFile_;
    std::string path_;
};

TEST_F(FormatChild, CloseStopsAFormatThatDoesNotEndAndCancels) {
    const struct {
        const char* what;
        const char* body;
    } cases[] = {
        {"ends on SIGTERM", "exec sleep 600"},
        {"ignores SIGTERM", "trap '' TERM\nexec sleep 600"},  // the ignoring survives the exec
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(pidFile_);
        fakeMkfs(c.body);
        FormatDriver driver(FormatAction::kCloseWhileFormatting, {}, 30000);
        driver.stopWhen([this] { return mkfsPid() > 0; });

        EXPECT_EQ(format(), SHFMT_CANCEL);

        EXPECT_TRUE(driver.report().closedWhileFormatting);
        EXPECT_FALSE(driver.report().timedOut);
        EXPECT_FALSE(driver.report().completed);
        EXPECT_FALSE(driver.report().failed);
        const pid_t pid = mkfsPid();
        ASSERT_GT(pid, 0);
        EXPECT_NE(::kill(pid, 0), 0) << "mkfs.fat still runs";  // ended and collected
        EXPECT_EQ(errno, ESRCH);
    }
}

TEST_F(FormatChild, AFailedToolIsToldByItsErrorLineOrItsSignal) {
    const struct {
        const char* body;
        const char* shown;
    } cases[] = {
        // The banner comes last when the tool's buffered output is flushed at its exit.
        {"echo 'mkfs.fat: unable to open /dev/sdz9: Device or resource busy' >&2\n"
         "echo 'mkfs.fat 4.2 (2021-01-31)'\nexit 1",
         "mkfs.fat ended with code 1: mkfs.fat: unable to open /dev/sdz9: Device or resource busy"},
        {"echo 'mkfs.fat 4.2 (2021-01-31)' >&2\necho 'Too few clusters for FAT32.' >&2\necho >&2\nexit 1",
         "mkfs.fat ended with code 1: Too few clusters for FAT32."},
        {"echo 'mkfs.fat 4.2 (2021-01-31)'\nexit 3", "mkfs.fat ended with code 3."},
        {"ulimit -c 0\nkill -SEGV $$", "mkfs.fat was stopped by signal 11 (Segmentation fault)."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        fakeMkfs(c.body);
        FormatDriver driver(FormatAction::kCompleteQuick, {}, 30000);
        EXPECT_EQ(format(), SHFMT_ERROR);
        const QString text = driver.report().failureText;
        EXPECT_TRUE(driver.report().failed);
        EXPECT_TRUE(text.contains(c.shown)) << text.toStdString();
        EXPECT_FALSE(text.contains("4.2 (")) << text.toStdString();
    }
}

// A program killed while its children run: the format's mkfs.fat, a child
// of ShellExecuteExA started on a thread that has ended, and one that RunTool
// waits for all die with it, instead of running on as orphans.
TEST_F(FormatChild, AKilledProgramTakesItsChildrenWithIt) {
    fakeMkfs("exec sleep 600");
    int error = 0;
    const pid_t holder = kv::process::StartChild(KAVRINO_CHILDREN_HOLDER, {KAVRINO_CHILDREN_HOLDER}, {}, &error);
    ASSERT_GT(holder, 0) << std::strerror(error);
    std::vector<pid_t> children;
    const bool started = waitFor(
        [&] {
            children = childrenOf(holder);
            return children.size() >= 3 && mkfsPid() > 0;
        },
        60s);
    ::kill(holder, SIGKILL);
    int status;
    ::waitpid(holder, &status, 0);
    ASSERT_TRUE(started) << children.size() << " children";
    ASSERT_EQ(children.size(), 3u);
    for (pid_t child : children) {
        EXPECT_TRUE(waitFor([&] { return gone(child); }, 10s)) << child << " outlived";
        ::kill(child, SIGKILL);  // an orphan must not outlive the test either
    }
}

}  // namespace
