/*
 * Tests path mapping against a sandbox description: C: at c, a fixed G: whose root c/mnt/g lies
 * inside C:'s, and a removable F: with no medium. ToHostPath turns drive, rooted and relative
 * Windows paths into host paths. ToWindowsPath maps host paths back through the drive with the
 * longest matching root. A separate test checks that _splitpath divides a path into drive, folder,
 * name and extension.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include "platform/paths/paths.h"
#include "support/sandbox.h"

namespace {

class PathsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        c = box.folder("c");
        // A host path under c/mnt/g matches both C:'s root and G:'s, so the reverse mapping has to
        // pick G:.
        g = box.folder("c/mnt/g");  // a drive whose root lies inside C:'s root
        box.describe("[system]\nroot = c\n\n[drive G]\ntype = fixed\nroot = c/mnt/g\n\n"
                     "[drive F]\ntype = removable\nmedium = no\n");
    }
    kv::test::Sandbox box;
    std::string c, g;
};

TEST_F(PathsTest, WindowsPathsMapToHostPaths)
{
    // A leading backslash resolves under C:'s root. Relative paths stay relative with their
    // separators turned, and a path already beginning with '/' passes through unchanged,
    // backslashes included. A drive that is not described, or has no root folder, maps under
    // /nonexistent-drive-<letter>.
    const struct {
        const char* windows;
        std::string host;
    } cases[] = {
        {"C:\\langu.ini", c + "/langu.ini"},
        {"c:\\a\\b.txt", c + "/a/b.txt"},
        {"C:\\", c},
        {"C:", c},
        {"G:\\x\\y", g + "/x/y"},
        {"\\temporvaldeE", c + "/temporvaldeE"},
        {"..\\langu.ini", "../langu.ini"},
        {"sub\\file", "sub/file"},
        {"/already/host\\path", "/already/host\\path"},
        {"Q:\\x", "/nonexistent-drive-Q/x"},
        {"F:\\x", "/nonexistent-drive-F/x"},  // a drive without a root folder
    };
    for (const auto& k : cases)
        EXPECT_EQ(kv::paths::ToHostPath(k.windows), k.host) << k.windows;
}

TEST_F(PathsTest, HostPathsMapBackToTheLongestDriveRoot)
{
    EXPECT_EQ(kv::paths::ToWindowsPath(c + "/bin/Kavrino"), "C:\\bin\\Kavrino");
    EXPECT_EQ(kv::paths::ToWindowsPath(c), "C:\\");
    EXPECT_EQ(kv::paths::ToWindowsPath(g + "/x"), "G:\\x");
    // c/mnt/gx shares the text c/mnt/g but not a whole component, so it stays under C:.
    EXPECT_EQ(kv::paths::ToWindowsPath(c + "/mnt/gx"), "C:\\mnt\\gx");  // whole components only
    // A host path under no drive root keeps no drive and only has its separators turned.
    EXPECT_EQ(kv::paths::ToWindowsPath("/elsewhere/bin/Kavrino"), "\\elsewhere\\bin\\Kavrino");
}

TEST(SplitPath, SplitsLikeTheRuntimeLibrary)
{
    // The folder part keeps its trailing separator, and the extension starts at the last dot. A
    // UNC prefix stays in the folder part, and either separator splits.
    const struct {
        const char* path;
        const char* drive;
        const char* dir;
        const char* fname;
        const char* ext;
    } cases[] = {
        {"D:\\tools\\Kavrino.exe", "D:", "\\tools\\", "Kavrino", ".exe"},
        {"\\work\\bin\\Kavrino", "", "\\work\\bin\\", "Kavrino", ""},
        {"\\\\server\\share\\a.b.c", "", "\\\\server\\share\\", "a.b", ".c"},
        {"E:", "E:", "", "", ""},
        {"name", "", "", "name", ""},
        {"C:/mixed\\sep/f.txt", "C:", "/mixed\\sep/", "f", ".txt"},
        {"", "", "", "", ""},
    };
    for (const auto& k : cases) {
        char drive[_MAX_DRIVE], dir[_MAX_DIR], fname[_MAX_FNAME], ext[_MAX_EXT];
        _splitpath(k.path, drive, dir, fname, ext);
        EXPECT_STREQ(drive, k.drive) << k.path;
        EXPECT_STREQ(dir, k.dir) << k.path;
        EXPECT_STREQ(fname, k.fname) << k.path;
        EXPECT_STREQ(ext, k.ext) << k.path;
    }
    char drive[_MAX_DRIVE];
    // Null buffers for unwanted parts are skipped.
    _splitpath("Z:\\x", drive, nullptr, nullptr, nullptr);  // unused parts may be null
    EXPECT_STREQ(drive, "Z:");
}

}  // namespace
