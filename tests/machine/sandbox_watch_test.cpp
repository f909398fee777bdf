// The watch behind the sandbox machine's reading, by kernel events and by
// file times: a change right after a reading, within the same tick of the
// file clock, still counts.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "platform/machine/sandbox_watch.h"
#include "support/sandbox.h"

using kv::machine::SandboxWatch;

namespace {

// Times an hour back, as of a file nobody has touched lately. Its change
// time stays now: the watch by times trusts it once a tick has passed.
void age(const std::string& path)
{
    timespec times[2];
    ::clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec -= 3600;
    times[1] = times[0];
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

void overwrite(const std::string& path, char byte)
{
    const int fd = ::open(path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, &byte, 1, 0), 1);
    ::close(fd);
}

class Watch : public testing::TestWithParam<SandboxWatch::Means> {
protected:
    void SetUp() override
    {
        file_ = sandbox_.image("disk.img", 4096);
        age(file_);
        if (GetParam() == SandboxWatch::Means::Times)
            usleep(150'000);
    }
    kv::test::Sandbox sandbox_;
    std::string file_;
};

}  // namespace

TEST_P(Watch, QuietUntilTheFileChanges)
{
    SandboxWatch watch(GetParam());
    watch.restart();
    watch.add(file_);
    EXPECT_FALSE(watch.changed());
    EXPECT_FALSE(watch.changed());
    overwrite(file_, 'x');  // same size, at once
    EXPECT_TRUE(watch.changed());
}

// Ctime changes with every write, but the clock behind it moves in ticks.
TEST_P(Watch, SecondWriteWithinTheSameTickCounts)
{
    SandboxWatch watch(GetParam());
    overwrite(file_, 'a');
    watch.restart();
    watch.add(file_);
    overwrite(file_, 'b');
    EXPECT_TRUE(watch.changed());
}

TEST_P(Watch, FileReplacedBesideItCounts)
{
    SandboxWatch watch(GetParam());
    watch.restart();
    watch.add(file_);
    const std::string other = sandbox_.image("other.img", 4096);
    age(other);
    ASSERT_EQ(std::rename(other.c_str(), file_.c_str()), 0);
    EXPECT_TRUE(watch.changed());
}

TEST_P(Watch, MissingFileCountsOnceItAppears)
{
    SandboxWatch watch(GetParam());
    watch.restart();
    watch.add(sandbox_.path("later.img"));
    EXPECT_FALSE(watch.changed());
    sandbox_.image("later.img", 4096);
    EXPECT_TRUE(watch.changed());
}

INSTANTIATE_TEST_SUITE_P(Means, Watch,
                         testing::Values(SandboxWatch::Means::Events, SandboxWatch::Means::Times),
                         [](const testing::TestParamInfo<SandboxWatch::Means>& info) {
                             return info.param == SandboxWatch::Means::Events ? "Events" : "Times";
                         });
