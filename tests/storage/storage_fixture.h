// Disks for storage tests: a sandbox machine with image disks in a fresh
// temporary folder, or the same image attached as a loop device of the host
// machine (skipped where this machine does not allow it).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/machine/sandbox_builder.h"
#include "platform/storage/fault.h"
#include "platform/storage/storage.h"

namespace kv::test {

// Runs a program (argument vector, no shell); returns its exit status and
// standard output.
struct Output {
    int status = -1;
    std::string text;
};
Output capture(const std::vector<std::string>& args);

// Another program's write of one 512-byte sector (tests/support/disk_writer,
// built beside the test programs): its exit status and what it said ("ok",
// "open N", "write N").
Output writeAsAnotherProgram(const std::string& diskPath, int sector,
                             DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE);
// The same program's path, to run it another way (as another user, say).
std::string diskWriterPath();

// Another program that has written one sector of a disk and holds it open
// for writing until this object ends.
class AnotherProgramWriting {
public:
    // False when it could not start or its write failed.
    bool start(const std::string& diskPath, int sector);
    ~AnotherProgramWriting();

private:
    int pid_ = -1;
    int input_ = -1;
};

std::string makeTempDir();
void removeTree(const std::string& path);

std::vector<uint8_t> readBytes(const std::string& path, uint64_t offset, size_t count);
void writeBytes(const std::string& path, uint64_t offset, const std::vector<uint8_t>& bytes);
bool sameFiles(const std::string& a, const std::string& b);  // by `cmp`

// Makes a sandbox machine current for this process.
void useSandbox(const std::string& folder);

enum class Target { Sandbox, Loop };
std::string targetName(const testing::TestParamInfo<Target>& info);

// One removable disk of `bytes` under test, as disk `number()`; `image()`
// is the file behind it either way.
class TestDisk {
public:
    TestDisk() = default;
    ~TestDisk();
    TestDisk(const TestDisk&) = delete;
    TestDisk& operator=(const TestDisk&) = delete;

    // False with `why` set when the target is not available here.
    bool make(Target target, uint64_t bytes, bool fat32, std::string* why);

    int number() const { return number_; }
    std::string path() const { return "\\\\.\\PhysicalDrive" + std::to_string(number_); }
    const std::string& image() const { return image_; }
    const std::string& folder() const { return folder_; }
    const std::string& loopDevice() const { return loop_; }
    // Detaches the loop device now (the card is pulled).
    void detach();

private:
    std::string folder_;
    std::string image_;
    std::string loop_;
    int lockFd_ = -1;
    int number_ = -1;
};

// A further loop device of the test's own over `image`: at `name` when
// given, else at the first free one; false when it cannot be attached.
// Detached when the object goes.
class ExtraLoop {
public:
    ExtraLoop() = default;
    ~ExtraLoop();
    ExtraLoop(const ExtraLoop&) = delete;
    ExtraLoop& operator=(const ExtraLoop&) = delete;

    bool attach(const std::string& image, const std::string& name = "");
    void detach();
    const std::string& device() const { return device_; }

private:
    std::string device_;
};

}  // namespace kv::test
