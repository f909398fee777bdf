// Text, files and menus of the class library (no windows needed).
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "platform/ui/afx.h"
#include "test_resources.h"

namespace {

// "SD-card10:a|" is 12 bytes, and the 5000 x's follow it, so the length must be 5012. The second
// Format checks that the old text is replaced rather than appended to.
TEST(CStringTest, FormatGrowsPastAnyFixedBuffer)
{
    CString s;
    std::string longText(5000, 'x');
    s.Format("SD-card%d:%c|%s", 10, 'a', longText.c_str());
    EXPECT_EQ(s.GetLength(), 12 + 5000);
    EXPECT_EQ(s.Left(12), "SD-card10:a|");
    s.Format("%d", -1);
    EXPECT_EQ(s, "-1");
}

// ReleaseBuffer with no argument or with -1 takes the length from the first terminator. With a
// count it keeps exactly that many bytes: "/tm" with 2 leaves "/t".
TEST(CStringTest, BufferWrittenInPlaceKeepsLengthUpToTerminator)
{
    CString s("abc");
    char* p = s.GetBuffer(64);
    std::snprintf(p, 64, "%s", "/tmp/some/longer/path");
    s.ReleaseBuffer();
    EXPECT_EQ(s, "/tmp/some/longer/path");
    p = s.GetBuffer(0);
    p[3] = '\0';
    s.ReleaseBuffer(-1);
    EXPECT_EQ(s, "/tm");
    s.GetBuffer(10);
    s.ReleaseBuffer(2);
    EXPECT_EQ(s, "/t");
}

// A failed LoadString must empty the string rather than keep its earlier text.
TEST(CStringTest, LoadStringAndSlicing)
{
    RegisterTestResources();
    CString s("stale");
    EXPECT_TRUE(s.LoadString(IDS_PRESENT));
    EXPECT_EQ(s, "About Test(&A)...");
    EXPECT_FALSE(s.LoadString(4242));
    EXPECT_TRUE(s.IsEmpty());

    CString label("SD-card2:E");
    EXPECT_EQ(label.Right(1), "E");
    // Out-of-range counts clamp: Right(99) returns the whole label and Left(-3) returns nothing.
    EXPECT_EQ(label.Right(99), "SD-card2:E");
    EXPECT_EQ(label.Left(-3), "");
    EXPECT_EQ(label.Mid(3, 4), "card");
    // "SD-card2" is 8 bytes, so the colon sits at index 8.
    EXPECT_EQ(label.Find(':'), 8);
    // Five characters, the full-width colon among them, at 3 UTF-8 bytes each.
    EXPECT_EQ(CString("选择文件：").GetLength(), 15);  // UTF-8 bytes
    EXPECT_EQ(CString("a") + 'b' + "c" + CString("d"), "abcd");
}

class CFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp gives each test its own folder, which TearDown removes with everything in it.
        char tmpl[] = "/tmp/kv-cfile-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        path = dir + "/listing.txt";
    }
    void TearDown() override { std::system(("rm -rf '" + dir + "'").c_str()); }
    void WriteFile(const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

    std::string dir, path;
};

TEST_F(CFileTest, OpenReportsMissingFileWithoutCreatingIt)
{
    CFile file;
    CFileException error;
    // modeReadWrite without a create flag must fail. The access check confirms no empty file was
    // left behind.
    EXPECT_FALSE(file.Open(path.c_str(), CFile::modeReadWrite, &error));
    EXPECT_EQ(error.m_cause, CFileException::fileNotFound);
    EXPECT_EQ(error.m_lOsError, static_cast<LONG>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(error.m_strFileName, path.c_str());
    EXPECT_NE(access(path.c_str(), F_OK), 0);
}

TEST_F(CFileTest, ConstructorThrowsFileExceptionNamingThePath)
{
    // The constructor throws a heap pointer that the catcher frees with Delete. The message text
    // must name the file.
    try {
        CFile file(path.c_str(), CFile::typeBinary);
        FAIL() << "no exception";
    } catch (CFileException* e) {
        EXPECT_EQ(e->m_cause, CFileException::fileNotFound);
        char text[512];
        EXPECT_TRUE(e->GetErrorMessage(text, sizeof text));
        EXPECT_NE(std::string(text).find(path), std::string::npos);
        e->Delete();
    }
}

// Reading a FIFO would block until a writer appears, so a hang here means the open did not refuse
// it first. Device links and folders must fail with accessDenied too, whether the flags ask for
// reading or for reading and writing.
TEST_F(CFileTest, OnlyRegularFilesOpenAndNothingWaitsForAWriter)
{
    const struct {
        const char* name;
        int (*make)(const char* path);
    } cases[] = {
        {"fifo", [](const char* p) { return mkfifo(p, 0600); }},
        {"link to /dev/zero", [](const char* p) { return symlink("/dev/zero", p); }},
        {"link to /dev/null", [](const char* p) { return symlink("/dev/null", p); }},
        {"folder", [](const char* p) { return mkdir(p, 0700); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the previous case's object so that `make` can create its own at the same path.
        std::system(("rm -rf '" + path + "'").c_str());
        ASSERT_EQ(c.make(path.c_str()), 0);
        for (UINT flags : {UINT(CFile::typeBinary), UINT(CFile::modeReadWrite)}) {
            CFile file;
            CFileException error;
            EXPECT_FALSE(file.Open(path.c_str(), flags, &error));
            EXPECT_EQ(error.m_cause, CFileException::accessDenied);
            EXPECT_EQ(error.m_strFileName, path.c_str());
        }
    }
}

TEST_F(CFileTest, LengthAndReadOfAnExistingFile)
{
    WriteFile(std::string(700, 'z'));
    CFile file(path.c_str(), CFile::typeBinary);
    EXPECT_EQ(file.GetLength(), 700u);
    char buffer[1024] = {};
    // A 1024-byte request on a 700-byte file returns the 700 bytes actually read.
    EXPECT_EQ(file.Read(buffer, sizeof buffer), 700u);
    EXPECT_EQ(buffer[699], 'z');
    file.Close();
}

TEST_F(CFileTest, ReadWriteWithoutShareFlagIsExclusive)
{
    WriteFile("");
    CFile first;
    ASSERT_TRUE(first.Open(path.c_str(), CFile::modeReadWrite));
    EXPECT_EQ(first.GetLength(), 0u);

    CFile second;
    CFileException error;
    // The first open still holds the file. Once it closes, the same open succeeds.
    EXPECT_FALSE(second.Open(path.c_str(), CFile::modeReadWrite, &error));
    EXPECT_EQ(error.m_cause, CFileException::sharingViolation);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));

    first.Close();
    EXPECT_TRUE(second.Open(path.c_str(), CFile::modeReadWrite));
}

TEST(CMenuTest, LoadedMenuAndAppendedItems)
{
    RegisterTestResources();
    CMenu menu;
    ASSERT_TRUE(menu.LoadMenu(IDR_TEST_MENU));
    EXPECT_EQ(menu.GetMenuItemCount(), 1);
    CMenu* help = menu.GetSubMenu(0);
    ASSERT_NE(help, nullptr);
    EXPECT_EQ(help->GetMenuItemID(0), static_cast<UINT>(ID_MENU_FIRST));
    help->AppendMenu(MF_SEPARATOR);
    help->AppendMenu(MF_STRING, 16, "About");
    CString text;
    help->GetMenuString(2, text, MF_BYPOSITION);
    EXPECT_EQ(text, "About");
    // The separator appended at position 1 has ID 0, and the string "About" lands at position 2.
    EXPECT_EQ(help->GetMenuItemID(1), 0u);
    EXPECT_FALSE(CMenu().LoadMenu(4242));
    // After Detach the CMenu no longer owns the handle, so the test must destroy it itself.
    HMENU handle = menu.Detach();
    EXPECT_TRUE(IsMenu(handle));
    EXPECT_TRUE(DestroyMenu(handle));
}

}  // namespace
