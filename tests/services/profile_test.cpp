/*
 * Tests the profile-file calls on a sandbox machine whose system root is folder c, with the
 * profile at c/langu.ini. Each test either writes that file directly or through
 * WritePrivateProfileStringA. It then checks the exact bytes on disk, or reads back through the
 * Read helper, which wraps GetPrivateProfileStringA. Reads cover defaults, case-insensitive
 * matching, trimming, truncation and malformed input. Writes cover in-place edits, relative paths,
 * error codes, non-regular files and symbolic links.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>

#include "platform/profile/profile.h"
#include "support/sandbox.h"

namespace {

class ProfileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        box.folder("c");
        box.describe("[system]\nroot = c\n");
        file = box.path("c/langu.ini");
    }

    // The buffer is prefilled with '#' so that bytes the call did not write show up in the value.
    // The count the call returns must equal the length up to the first terminator. The default
    // size of 260 gives room for 259 characters.
    std::string Read(const char* section, const char* key, const char* def = "", DWORD size = 260)
    {
        std::vector<char> out(size + 1, '#');
        DWORD n = GetPrivateProfileStringA(section, key, def, out.data(), size, file.c_str());
        std::string value(out.data());
        EXPECT_EQ(n, value.size());
        return value;
    }

    kv::test::Sandbox box;
    std::string file;
};

TEST_F(ProfileTest, MissingFileSectionOrKeyGivesTheDefault)
{
    EXPECT_EQ(Read("language", "english"), "");
    EXPECT_EQ(Read("language", "english", "fallback"), "fallback");
    // Once the file exists, a key held in another section, or a section that is absent, still
    // yields the default.
    std::ofstream(file) << "[other]\nenglish=1\n[language]\nchinese=1\n";
    EXPECT_EQ(Read("language", "english", "d"), "d");
    EXPECT_EQ(Read("missing", "chinese", "d"), "d");
}

TEST_F(ProfileTest, MatchesWithoutRegardToCaseAndTrimsValues)
{
    // Section and key names match in any case, and blanks, tabs and CR around names and values are
    // dropped.
    std::ofstream(file) << "; comment\n[ LANGUAGE ]\r\n  English =  1 \t\r\nCHINESE=0\n";
    EXPECT_EQ(Read("language", "english"), "1");
    EXPECT_EQ(Read("Language", "chinese"), "0");
}

TEST_F(ProfileTest, LongValueIsCutToTheBuffer)
{
    std::string value(300, 'x');
    ASSERT_TRUE(WritePrivateProfileStringA("language", "english", value.c_str(), file.c_str()));
    // 300 characters into a 260-byte buffer leave 259 characters plus the terminator, and the
    // returned count is 259.
    EXPECT_EQ(Read("language", "english"), std::string(259, 'x'));
    // A size of 1 only has room for the terminator, so the value and the count are both empty.
    EXPECT_EQ(Read("language", "english", "", 1), "");
}

TEST_F(ProfileTest, WriteCreatesFileAndSectionThenReplacesInPlace)
{
    ASSERT_TRUE(WritePrivateProfileStringA("language", "english", "1", file.c_str()));
    ASSERT_TRUE(WritePrivateProfileStringA("language", "chinese", "", file.c_str()));
    EXPECT_EQ(Read("language", "english"), "1");
    EXPECT_EQ(Read("language", "chinese", "unset"), "");  // present, empty
    // A key that is present but empty is not missing, so the default "unset" is not returned.
    ASSERT_TRUE(WritePrivateProfileStringA("LANGUAGE", "English", "", file.c_str()));
    ASSERT_TRUE(WritePrivateProfileStringA("language", "chinese", "1", file.c_str()));
    // A new file uses bare LF line endings, and the section header keeps its first spelling. The
    // rewritten key line takes the spelling of the latest caller ("English").
    EXPECT_EQ(kv::test::ReadFile(file), "[language]\nEnglish=\nchinese=1\n");
}

TEST_F(ProfileTest, WriteKeepsEveryOtherLineByteForByte)
{
    const std::string before =
        "; written by hand\r\n"
        "[first]\r\n"
        "a = 1\r\n"
        "garbage line without equals\r\n"
        "=no key\r\n"
        "[language]\r\n"
        "chinese = 1   ; trailing\r\n"
        "english=1\r\n"
        "\r\n"
        "[last]\r\n"
        "z=26";
    std::ofstream(file, std::ios::binary) << before;
    ASSERT_TRUE(WritePrivateProfileStringA("language", "english", "", file.c_str()));
    std::string expected = before;
    // 9 is the length of "english=1"; only that line's value changes, while the CR LF endings,
    // comments and lines without a key stay as they were.
    expected.replace(expected.find("english=1"), 9, "english=");
    EXPECT_EQ(kv::test::ReadFile(file), expected);

    ASSERT_TRUE(WritePrivateProfileStringA("language", "new", "v", file.c_str()));
    ASSERT_TRUE(WritePrivateProfileStringA("last", "y", "25", file.c_str()));
    ASSERT_TRUE(WritePrivateProfileStringA("added", "k", "v", file.c_str()));
    // A new key goes right after the section's last key line, before the blank line. 10 is the
    // length of "english=\r\n".
    expected.replace(expected.find("english=\r\n") + 10, 0, "new=v\r\n");
    // The last line had no line ending, so one is added before y=25. A new section follows after a
    // blank line, and every added line uses the file's CR LF endings.
    expected += "\r\ny=25\r\n\r\n[added]\r\nk=v\r\n";
    EXPECT_EQ(kv::test::ReadFile(file), expected);
    EXPECT_EQ(Read("first", "a"), "1");
    EXPECT_EQ(Read("last", "z"), "26");
}

TEST_F(ProfileTest, MalformedContentIsIgnoredNeverFatal)
{
    // Unclosed and stray brackets, a bare "=", non-text bytes and a key without "=" are all
    // skipped, while the later valid section still matches.
    const char raw[] = "[language\n]]]\n=\n\0\xff\xfe=x\n[language]\nenglish\nenglish=ok\n";
    // sizeof raw - 1 drops only the literal's terminator and keeps the embedded NUL, which a C
    // string would stop at.
    std::string binary(raw, sizeof raw - 1);
    std::ofstream(file, std::ios::binary) << binary;
    EXPECT_EQ(Read("language", "english"), "ok");
    ASSERT_TRUE(WritePrivateProfileStringA("language", "chinese", "1", file.c_str()));
    EXPECT_EQ(Read("language", "chinese"), "1");
    // The first 20 bytes, malformed lines included, must come back unchanged after the write.
    EXPECT_EQ(kv::test::ReadFile(file).substr(0, 20), binary.substr(0, 20));
}

TEST_F(ProfileTest, RelativePathFollowsTheCurrentDirectory)
{
    // The current directory is saved so it can be restored before the files are checked.
    std::string saved = std::filesystem::current_path();
    box.folder("one/app");
    box.folder("two/app");
    ASSERT_EQ(chdir(box.path("one/app").c_str()), 0);
    // The backslash path is resolved against the current directory of each call, so the two calls
    // reach one/langu.ini and two/langu.ini.
    ASSERT_TRUE(WritePrivateProfileStringA("language", "english", "1", "..\\langu.ini"));
    ASSERT_EQ(chdir(box.path("two/app").c_str()), 0);
    char out[260];
    // Nothing is found under two, so the count is 0 and the empty default is returned.
    EXPECT_EQ(GetPrivateProfileStringA("language", "english", "", out, 260, "..\\langu.ini"), 0u);
    ASSERT_TRUE(WritePrivateProfileStringA("language", "chinese", "1", "..\\langu.ini"));
    ASSERT_EQ(chdir(saved.c_str()), 0);
    EXPECT_EQ(kv::test::ReadFile(box.path("one/langu.ini")), "[language]\nenglish=1\n");
    EXPECT_EQ(kv::test::ReadFile(box.path("two/langu.ini")), "[language]\nchinese=1\n");
}

TEST_F(ProfileTest, FailedWriteReportsAnErrorAndLeavesTheFile)
{
    // A missing folder makes the write fail with ERROR_FILE_NOT_FOUND.
    EXPECT_FALSE(WritePrivateProfileStringA("language", "english", "1", box.path("nofolder/langu.ini").c_str()));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);

    std::ofstream(file) << "[language]\nenglish=1\n";
    // The file itself stays writable, so the refusal comes from the folder: the write needs to
    // create an entry there.
    ASSERT_EQ(chmod(box.path("c").c_str(), 0555), 0);
    if (geteuid() != 0) {  // root writes regardless of modes
        EXPECT_FALSE(WritePrivateProfileStringA("language", "english", "", file.c_str()));
        EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    }
    // The mode is restored before the file and the folder contents are inspected.
    chmod(box.path("c").c_str(), 0755);
    EXPECT_EQ(kv::test::ReadFile(file), "[language]\nenglish=1\n");
    for (const auto& entry : std::filesystem::directory_iterator(box.path("c")))
        EXPECT_EQ(entry.path().filename(), "langu.ini");  // no temporary left behind
}

// Each case puts a non-regular entry at the profile path. A read must give the default and a write
// must fail. lstat then shows the same inode, type and size, so the entry was neither followed nor
// replaced. remove_all clears it, the folder case included, before the next case.
TEST_F(ProfileTest, OnlyARegularFileIsReadAndNothingElseIsReplaced)
{
    struct Case {
        const char* name;
        std::function<void()> make;
    } cases[] = {
        {"fifo", [&] { ASSERT_EQ(mkfifo(file.c_str(), 0600), 0); }},
        {"link to /dev/zero", [&] { ASSERT_EQ(symlink("/dev/zero", file.c_str()), 0); }},
        {"link to /dev/null", [&] { ASSERT_EQ(symlink("/dev/null", file.c_str()), 0); }},
        {"folder", [&] { ASSERT_EQ(mkdir(file.c_str(), 0700), 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.make();
        struct stat before {};
        ASSERT_EQ(lstat(file.c_str(), &before), 0);
        EXPECT_EQ(Read("language", "english", "fallback"), "fallback");
        EXPECT_FALSE(WritePrivateProfileStringA("language", "english", "0", file.c_str()));
        struct stat after {};
        ASSERT_EQ(lstat(file.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_size, before.st_size);
        std::filesystem::remove_all(file);
    }
}

// The link in c points to ../real/langu.ini. The write must change the target's content while the
// link stays a link, and the target keeps mode 0640. Only root can set the owner, so the owner and
// group are set and checked only as root.
TEST_F(ProfileTest, WriteGoesThroughALinkAndKeepsOwnerAndMode)
{
    box.folder("real");
    std::string target = box.path("real/langu.ini");
    std::ofstream(target) << "[language]\nenglish=1\n";
    ASSERT_EQ(chmod(target.c_str(), 0640), 0);
    bool root = geteuid() == 0;
    if (root) {
        ASSERT_EQ(chown(target.c_str(), 4321, 4322), 0);
    }
    ASSERT_EQ(symlink("../real/langu.ini", file.c_str()), 0);

    ASSERT_TRUE(WritePrivateProfileStringA("language", "english", "0", file.c_str()));
    struct stat link {};
    ASSERT_EQ(lstat(file.c_str(), &link), 0);
    EXPECT_TRUE(S_ISLNK(link.st_mode));
    EXPECT_EQ(kv::test::ReadFile(target), "[language]\nenglish=0\n");
    struct stat st {};
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    if (root) {
        EXPECT_EQ(st.st_uid, 4321u);
        EXPECT_EQ(st.st_gid, 4322u);
    }
}

}  // namespace
