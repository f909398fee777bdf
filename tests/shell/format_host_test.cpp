// The format job on real loop devices (skipped where they cannot be
// attached): it writes only the medium that the operator chose.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>

#include "platform/machine/machine.h"
#include "platform/shell/format_job.h"
#include "storage/storage_fixture.h"

using namespace kv::test;

namespace {

bool volumeOn(int disk, kv::machine::Volume* out)
{
    for (const kv::machine::Volume& v : kv::machine::current().volumes())
        if (v.onDisk && v.deviceNumber == disk) {
            *out = v;
            return true;
        }
    return false;
}

kv::shell::FormatOutcome run(const kv::shell::FormatTarget& target, bool full)
{
    kv::shell::FormatJob job(target, {.unitBytes = 4096, .label = {}, .full = full});
    kv::shell::FormatOutcome outcome;
    QEventLoop loop;
    job.start([](int) {},
              [&](const kv::shell::FormatOutcome& o) {
                  outcome = o;
                  loop.quit();
              });
    loop.exec();
    return outcome;
}

// The card is pulled after the format was planned and another medium comes
// in under the same device name (and the same disk number): neither a quick
// nor a full format touches it.
TEST(FormatHost, AnotherMediumUnderTheSameNameIsNotFormatted)
{
    static int argc = 1;
    static char name[] = "shell_format_host_tests";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance())
        new QCoreApplication(argc, argv);
    for (const bool full : {false, true}) {
        SCOPED_TRACE(full ? "full" : "quick");
        TestDisk disk;
        std::string why;
        if (!disk.make(Target::Loop, 64ull << 20, true, &why))
            GTEST_SKIP() << why;
        kv::machine::Volume volume;
        ASSERT_TRUE(volumeOn(disk.number(), &volume));
        kv::shell::FormatTarget target;
        ASSERT_EQ(kv::shell::planTarget(volume, 512, &target), kv::shell::Refusal::kNone);

        const std::string other = disk.folder() + "/other.img";
        const std::string pristine = disk.folder() + "/pristine.img";
        ASSERT_EQ(capture({"cp", "--sparse=always", disk.image(), other}).status, 0);
        ASSERT_EQ(capture({"cp", "--sparse=always", disk.image(), pristine}).status, 0);
        const std::string node = disk.loopDevice();
        disk.detach();
        ExtraLoop swapped;
        if (!swapped.attach(other, node))
            GTEST_SKIP() << node << " was taken by someone else";
        kv::machine::Disk now;
        ASSERT_TRUE(kv::machine::findDisk(disk.number(), &now));
        ASSERT_EQ(now.device, node);  // the number names the new medium now

        const kv::shell::FormatOutcome outcome = run(target, full);
        EXPECT_FALSE(outcome.ok);
        EXPECT_EQ(outcome.error, DWORD(ERROR_FILE_NOT_FOUND)) << outcome.detail;
        swapped.detach();
        EXPECT_TRUE(sameFiles(other, pristine));
    }
}

}  // namespace
