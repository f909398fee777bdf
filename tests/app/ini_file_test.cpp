// The language file through CIniFile: "..\langu.ini" from the current directory.
#include <unistd.h>

#include <fstream>
#include <gtest/gtest.h>

#include "app/IniFile.h"
#include "support/sandbox.h"

namespace {

using kv::test::ReadFile;
using kv::test::Sandbox;

// Starts the value as "stale" so the checks show that ReadString overwrites it: a missing file or
// key yields an empty string, not the old value.
CString Read(const char* key)
{
    CIniFile ini;
    ini.SetFileName("langu.ini");
    CString value = "stale";
    ini.ReadString("language", key, value);
    return value;
}

TEST(IniFile, ReadsWhatTheFileHolds)
{
    Sandbox sandbox;
    ASSERT_EQ(chdir(sandbox.folder("work").c_str()), 0);
    EXPECT_STREQ(Read("english"), "");  // no file at all

    std::string longValue(300, 'x');
    // "[Language]" and "English" still match "language" and "english", so section and key are
    // matched regardless of case.
    std::ofstream(sandbox.path("langu.ini")) << "[Language]\nEnglish=0\nchinese=" << longValue << "\n";
    EXPECT_STREQ(Read("english"), "0");
    // The 300-character value comes back cut to its first 259 characters.
    EXPECT_EQ(std::string(static_cast<LPCTSTR>(Read("chinese"))), longValue.substr(0, 259));
    EXPECT_STREQ(Read("missing"), "");
}

// WriteString creates both the file and the section. Writing "" keeps the key as "chinese=".
TEST(IniFile, WriteCreatesFileAndSectionInTheParentOfTheCurrentDirectory)
{
    Sandbox sandbox;
    ASSERT_EQ(chdir(sandbox.folder("a/b").c_str()), 0);
    CIniFile ini;
    ini.SetFileName("langu.ini");
    ini.WriteString("language", "english", "1");
    ini.WriteString("language", "chinese", "");
    EXPECT_EQ(ReadFile(sandbox.path("a/langu.ini")), "[language]\nenglish=1\nchinese=\n");

    // The same accessor follows a later change of directory.
    ASSERT_EQ(chdir(sandbox.path("a").c_str()), 0);
    // The parent is looked up again on each call: from "a" the write goes to the sandbox root as a
    // new file, and a/langu.ini stays as it was.
    ini.WriteString("language", "chinese", "1");
    EXPECT_EQ(ReadFile(sandbox.path("langu.ini")), "[language]\nchinese=1\n");
    EXPECT_EQ(ReadFile(sandbox.path("a/langu.ini")), "[language]\nenglish=1\nchinese=\n");
}

}  // namespace
