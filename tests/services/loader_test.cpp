/*
 * Tests the library loader. Each test copies the built Update.dll into a sandbox folder and points
 * KAVRINO_LIBRARY_DIR at that folder. KAVRINO_UPDATE_LOG points at a log in which the library
 * records each load, call and unload, so the tests check the order of those steps by reading the
 * log. TearDown removes both variables so no later test inherits them.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/loader/loader.h"
#include "support/sandbox.h"

namespace {

// A file that cannot be opened reads as an empty string; the last test uses this when nothing ever
// wrote the log.
std::string Slurp(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The updater library beside a stand-in for the executable's folder.
class LoaderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        libs = box.folder("libs");
        empty = box.folder("empty");
        log = box.path("update.log");
        // Both variables are set before any load, so every load in the test looks in, and logs to,
        // this sandbox.
        setenv("KAVRINO_UPDATE_LOG", log.c_str(), 1);
        std::filesystem::copy_file(UPDATE_DLL_PATH, libs + "/Update.dll");
        setenv("KAVRINO_LIBRARY_DIR", libs.c_str(), 1);
    }
    void TearDown() override
    {
        unsetenv("KAVRINO_LIBRARY_DIR");
        unsetenv("KAVRINO_UPDATE_LOG");
    }

    kv::test::Sandbox box;
    std::string libs, empty, log;
};

TEST_F(LoaderTest, EachUpdateLoadsCallsAndFreesTheLibrary)
{
    // A second round shows a freed library loads again and logs each load separately.
    for (int round = 0; round < 2; ++round) {
        HMODULE module = LoadLibraryA("Update.dll");
        ASSERT_NE(module, nullptr);
        FARPROC entry = GetProcAddress(module, "NewTestFtpUpdate");
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(reinterpret_cast<int (*)()>(reinterpret_cast<void (*)()>(entry))(), 1);
        EXPECT_TRUE(FreeLibrary(module));
    }
    EXPECT_EQ(Slurp(log), "loaded\nNewTestFtpUpdate\nunloaded\nloaded\nNewTestFtpUpdate\nunloaded\n");
}

TEST_F(LoaderTest, MissingLibraryOrExportIsATypedError)
{
    HMODULE module = LoadLibraryA("Update.dll");
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(GetProcAddress(module, "NoSuchExport"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
    EXPECT_TRUE(FreeLibrary(module));
    // Freeing a handle a second time fails with ERROR_INVALID_HANDLE.
    EXPECT_FALSE(FreeLibrary(module));  // already freed: an error, not a crash
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);

    // With the folder switched to an empty one, the same name is no longer found.
    setenv("KAVRINO_LIBRARY_DIR", empty.c_str(), 1);
    EXPECT_EQ(LoadLibraryA("Update.dll"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);

    // A file of that name that is not a library gives the same not-found error.
    std::ofstream(empty + "/Broken.dll") << "not a library";
    EXPECT_EQ(LoadLibraryA("Broken.dll"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
}

TEST_F(LoaderTest, CurrentDirectoryCopyIsNeverLoaded)
{
    std::string saved = std::filesystem::current_path();
    setenv("KAVRINO_LIBRARY_DIR", empty.c_str(), 1);
    ASSERT_EQ(chdir(libs.c_str()), 0);
    HMODULE module = LoadLibraryA("Update.dll");
    // The old folder is restored before any expectation, so a failure leaves the later tests in
    // their own folder.
    ASSERT_EQ(chdir(saved.c_str()), 0);
    EXPECT_EQ(module, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
    // An empty log shows the copy in the current folder was never even loaded.
    EXPECT_EQ(Slurp(log), "");
}

}  // namespace
