// The format job on a sandbox card, as the program's other writers see it:
// while mkfs.fat writes the image, another program's write of the card is
// refused, as the host's exclusive open refuses it; and within one command
// the format writes only the medium the command named.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QStandardPaths>
#include <QThread>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>

#include "platform/machine/command.h"
#include "platform/machine/machine.h"
#include "platform/shell/format_job.h"
#include "storage/storage_fixture.h"
#include "support/sandbox.h"

namespace {

using kv::shell::FormatJob;
using kv::shell::FormatOutcome;
using kv::shell::FormatTarget;
using kv::test::TestDisk;

constexpr uint64_t kCardBytes = 64ull << 20;

class FormatHold : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        static int argc = 1;
        static char name[] = "shell_format_hold_tests";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance())
            new QCoreApplication(argc, argv);
    }

    void SetUp() override
    {
        std::string why;
        ASSERT_TRUE(disk_.make(kv::test::Target::Sandbox, kCardBytes, true, &why)) << why;
    }

    // The card's volume as the format would be planned on it now.
    FormatTarget plan()
    {
        FormatTarget target;
        for (const kv::machine::Volume& v : kv::machine::current().volumes())
            if (v.onDisk && v.deviceNumber == disk_.number())
                EXPECT_EQ(kv::shell::planTarget(v, 512, &target), kv::shell::Refusal::kNone);
        return target;
    }

    // Runs a quick format of `target` to its end; `whileRunning` runs once
    // the job has started.
    FormatOutcome format(const FormatTarget& target, const std::function<void()>& whileRunning = {})
    {
        FormatJob job(target, {kv::shell::defaultUnit(target).value_or(512), "", false});
        std::optional<FormatOutcome> outcome;
        job.start([](int) {}, [&](const FormatOutcome& o) { outcome = o; });
        if (whileRunning)
            whileRunning();
        EXPECT_TRUE(waitFor([&] { return outcome.has_value(); }));
        return outcome.value_or(FormatOutcome{});
    }

    static bool waitFor(const std::function<bool()>& done)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!done()) {
            if (std::chrono::steady_clock::now() > until)
                return false;
            QCoreApplication::processEvents();
            QThread::msleep(5);
        }
        return true;
    }

    TestDisk disk_;
};

// A mkfs.fat that waits for the test's word before it formats.
class HeldMkfs {
public:
    explicit HeldMkfs(const std::string& folder) : folder_(folder)
    {
        QString real = QStandardPaths::findExecutable("mkfs.fat");
        if (real.isEmpty())
            real = QStandardPaths::findExecutable("mkfs.fat", {"/usr/sbin", "/sbin"});
        ::mkdir((folder_ + "/tools").c_str(), 0755);
        const std::string script = folder_ + "/tools/mkfs.fat";
        std::ofstream(script) << "#!/bin/sh\ntouch '" << folder_ << "/running'\nwhile [ ! -e '" << folder_
                              << "/go' ]; do sleep 0.02; done\nexec '" << real.toStdString() << "' \"$@\"\n";
        ::chmod(script.c_str(), 0755);
        path_ = std::getenv("PATH") ? std::getenv("PATH") : "";
        ::setenv("PATH", (folder_ + "/tools:" + path_).c_str(), 1);
    }
    ~HeldMkfs() { ::setenv("PATH", path_.c_str(), 1); }

    bool running() const { return ::access((folder_ + "/running").c_str(), F_OK) == 0; }
    void letGo() const { std::ofstream(folder_ + "/go") << "go"; }

private:
    std::string folder_;
    std::string path_;
};

TEST_F(FormatHold, AnotherProgramCannotWriteTheCardWhileItIsFormatted)
{
    HeldMkfs mkfs(disk_.folder());
    const FormatOutcome outcome = format(plan(), [&] {
        ASSERT_TRUE(waitFor([&] { return mkfs.running(); }));
        EXPECT_EQ(kv::test::writeAsAnotherProgram(disk_.path(), 1).text, "write 32\n");
        EXPECT_EQ(kv::test::ReadBytes(disk_.image(), 512, 512), std::string(512, '\0'));
        mkfs.letGo();
    });
    EXPECT_TRUE(outcome.ok) << outcome.detail;
    EXPECT_EQ(kv::test::writeAsAnotherProgram(disk_.path(), 1).text, "ok\n");
}

// Another card with the same layout is put in the card's place after the
// command named the card: the format planned on it does not run.
TEST_F(FormatHold, WithinACommandTheFormatWritesOnlyTheMediumTheCommandNamed)
{
    const std::string other = disk_.folder() + "/other.img";
    ASSERT_EQ(kv::test::Run({"cp", "--sparse=always", disk_.image(), other}).exitCode, 0);
    kv::machine::CommandScope command;
    HANDLE named = CreateFileA(disk_.path().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                               nullptr);
    ASSERT_NE(named, INVALID_HANDLE_VALUE);
    CloseHandle(named);
    ASSERT_EQ(std::rename(other.c_str(), disk_.image().c_str()), 0);
    const FormatTarget target = plan();
    const std::string before = kv::test::ReadBytes(disk_.image(), target.deviceOffset, 1 << 20);
    const FormatOutcome outcome = format(target);
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(kv::test::ReadBytes(disk_.image(), target.deviceOffset, 1 << 20), before);
}

}  // namespace
