// The profile file on the host: files far larger than a language file, read
// and written in bounded memory, and symbolic links, followed only when
// they belong to the program's user or to root.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <utility>
#include <vector>

#include "platform/profile/profile.h"
#include "support/sandbox.h"

namespace {

using kv::test::Sandbox;

struct ChildResult {
    int code;
    long peakKiB;
};

// Runs `body` in a child process, as `uid` (and the group of that number)
// when one is given; its exit code and its peak resident memory.
ChildResult InChild(const std::function<int()>& body, uid_t uid = static_cast<uid_t>(-1))
{
    pid_t pid = fork();
    if (pid == 0) {
        if (uid != static_cast<uid_t>(-1) && (setgroups(0, nullptr) != 0 || setgid(uid) != 0 || setuid(uid) != 0))
            _exit(99);
        _exit(body());
    }
    int status = 0;
    struct rusage usage {};
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid)
        return {-1, 0};
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, usage.ru_maxrss};
}

std::string Read(const std::string& file, const char* key)
{
    char out[260];
    GetPrivateProfileStringA("language", key, "unset", out, sizeof out, file.c_str());
    return out;
}

// A file of `head`, `count` copies of `block` and `tail`.
struct Layout {
    std::string head, block;
    size_t count;
    std::string tail;
};

void MakeFile(const std::string& file, const Layout& layout)
{
    std::ofstream out(file, std::ios::binary);
    out << layout.head;
    for (size_t i = 0; i < layout.count; ++i)
        out << layout.block;
    out << layout.tail;
}

bool FileIs(const std::string& file, const Layout& layout)
{
    std::ifstream in(file, std::ios::binary);
    std::string piece(layout.head.size(), '\0');
    if (!in.read(piece.data(), static_cast<std::streamsize>(piece.size())) || piece != layout.head)
        return false;
    piece.resize(layout.block.size());
    for (size_t i = 0; i < layout.count; ++i) {
        if (!in.read(piece.data(), static_cast<std::streamsize>(piece.size())) || piece != layout.block)
            return false;
    }
    std::string rest((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return rest == layout.tail;
}

// Each file holds its language section after, or around, 64 MiB of
// other text: a whole-file reading would take that much memory at least.
TEST(ProfileFile, LargeFilesAreReadAndWrittenInBoundedMemory)
{
    std::string lines;
    while (lines.size() < 64 * 1024)
        lines += "[other" + std::to_string(lines.size()) + "]\r\nenglish=2\r\n; chinese=1\r\n\r\n";
    const struct Shape {
        const char* name;
        Layout before;
        std::string tailAfter;  // after two writes
    } shapes[] = {
        {"sections and keys", {"", lines, (64u << 20) / lines.size(), "[language]\r\nenglish=1\r\n"},
         "[language]\r\nenglish=0\r\nchinese=1\r\n"},
        {"newlines", {"", std::string(64 * 1024, '\n'), 1024, "[language]\nenglish=1"},
         "[language]\nenglish=0\nchinese=1\n"},
        {"one long line inside the section", {"[language]\n", std::string(64 * 1024, '\0'), 1024, "\nenglish=1\n"},
         "\nenglish=0\nchinese=1\n"},
    };
    const long baseline = InChild([] { return 0; }).peakKiB;
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.name);
        Sandbox box;
        std::string file = box.path("langu.ini");
        MakeFile(file, shape.before);
        ChildResult child = InChild([&] {
            if (Read(file, "english") != "1")
                return 1;
            if (!WritePrivateProfileStringA("language", "english", "0", file.c_str()) ||
                !WritePrivateProfileStringA("language", "chinese", "1", file.c_str()))
                return 2;
            return Read(file, "english") == "0" && Read(file, "chinese") == "1" ? 0 : 3;
        });
        EXPECT_EQ(child.code, 0);
        // Generous: catches a reading that holds the file, not a slow one.
        EXPECT_LT(child.peakKiB - baseline, 32 * 1024) << child.peakKiB << " KiB at the peak";
        Layout after = shape.before;
        after.tail = shape.tailAfter;
        EXPECT_TRUE(FileIs(file, after));
    }
}

// Through a link that belongs to neither the program's user nor root, a
// read finds nothing and a write fails without writing anywhere: neither the
// link's target (not even a missing one) nor a file in the link's place.
TEST(ProfileFile, OnlyTheUsersOwnOrRootsLinksAreFollowed)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to hand links to other users";
    constexpr uid_t kUser = 4321, kOther = 4322;
    const struct Case {
        const char* name;
        uid_t runner;
        std::vector<uid_t> links;  // owners of the links from the name on, each leading to the next
        bool dangling;             // the last link leads to no file
        bool followed;
    } cases[] = {
        {"root's link, run as root", 0, {0}, false, true},
        {"root's dangling link, run as root", 0, {0}, true, true},
        {"a user's link, run as root", 0, {kUser}, false, false},
        {"a user's dangling link, run as root", 0, {kUser}, true, false},
        {"root's link to a user's link, run as root", 0, {0, kUser}, false, false},
        {"the user's own link", kUser, {kUser}, false, true},
        {"root's link, run as the user", kUser, {0}, false, true},
        {"another user's link", kUser, {kOther}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Sandbox box;
        ASSERT_EQ(chmod(box.dir().c_str(), 0755), 0);
        for (const char* folder : {"c", "real"})
            ASSERT_EQ(chown(box.folder(folder).c_str(), kUser, kUser), 0);
        std::string target = box.path(c.dangling ? "real/absent.ini" : "real/langu.ini");
        std::ofstream(box.path("real/langu.ini")) << "[language]\nenglish=1\n";
        ASSERT_EQ(chown(box.path("real/langu.ini").c_str(), kUser, kUser), 0);
        std::vector<std::pair<std::string, std::string>> links;  // where, leading to
        for (size_t i = 0; i < c.links.size(); ++i) {
            std::string at = i == 0 ? box.path("c/langu.ini") : box.path("real/link" + std::to_string(i));
            std::string to = i + 1 < c.links.size() ? "../real/link" + std::to_string(i + 1)
                                                    : "../real/" + target.substr(target.rfind('/') + 1);
            ASSERT_EQ(symlink(to.c_str(), at.c_str()), 0);
            ASSERT_EQ(lchown(at.c_str(), c.links[i], c.links[i]), 0);
            links.emplace_back(at, to);
        }
        auto entries = [&] {
            std::set<std::string> names;
            for (const char* folder : {"c", "real"})
                for (const auto& entry : std::filesystem::directory_iterator(box.path(folder)))
                    names.insert(entry.path());
            return names;
        };
        const std::set<std::string> before = entries();

        std::string name = box.path("c/langu.ini");
        ChildResult child = InChild(
            [&] {
                bool read = Read(name, "english") == "1";
                bool wrote = WritePrivateProfileStringA("language", "english", "0", name.c_str());
                return (read ? 1 : 0) | (wrote ? 2 : 0);
            },
            c.runner);
        EXPECT_EQ(child.code, (c.followed && !c.dangling ? 1 : 0) | (c.followed ? 2 : 0));
        for (const auto& [at, to] : links) {
            std::error_code error;
            EXPECT_EQ(std::filesystem::read_symlink(at, error), to);
        }
        if (c.followed) {
            EXPECT_EQ(Read(target, "english"), "0");
        } else {
            EXPECT_EQ(entries(), before);
            EXPECT_EQ(kv::test::ReadFile(box.path("real/langu.ini")), "[language]\nenglish=1\n");
        }
    }
}

}  // namespace
