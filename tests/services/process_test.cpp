/*
 * Tests the process layer. ShellExecuteExA starts either the bundled interpreter, for "cmd.exe",
 * or a host program. The tests wait on the returned handle, read exit codes and close the handle,
 * and the fixture records OpenHandleCount at setup so a test can check it ends with no extra
 * handles. The sandbox maps C: to c and a removable R: to r, holding readme.txt, so "dir R:\" has
 * something to list. CommandLine and ModuleFileName check argument splitting and the executable's
 * own Windows-style path.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/paths/paths.h"
#include "platform/process/command_line.h"
#include "platform/process/process.h"
#include "platform/win/handles.h"
#include "support/sandbox.h"

namespace {

// UINT64_MAX means the file is missing, which keeps it apart from an empty file's size of 0.
uint64_t FileSize(const std::string& path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : UINT64_MAX;
}

class ProcessTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        c = box.folder("c");
        box.folder("r");
        std::ofstream(box.path("r/readme.txt")) << "hello";
        box.describe("[system]\nroot = c\n\n[drive R]\ntype = removable\nroot = r\n");
        handlesBefore = kv::win::OpenHandleCount();
    }

    // SEE_MASK_NOCLOSEPROCESS asks for hProcess, which the caller then has to close. A null
    // directory starts the program in the current folder.
    static SHELLEXECUTEINFOA Start(const char* file, const char* parameters, const char* directory = nullptr)
    {
        SHELLEXECUTEINFOA info{};
        info.cbSize = sizeof info;
        info.fMask = SEE_MASK_NOCLOSEPROCESS;
        info.lpFile = file;
        info.lpParameters = parameters;
        info.lpDirectory = directory;
        info.nShow = SW_HIDE;
        return info;
    }

    kv::test::Sandbox box;
    std::string c;
    int handlesBefore = 0;
};

TEST_F(ProcessTest, ProbeRunsTheInterpreterWaitsAndReleasesIt)
{
    // The leading backslash puts the redirected listing in C:'s root, which is c/temporvaldeR on
    // the host.
    SHELLEXECUTEINFOA info = Start("cmd.exe", "/C dir R:\\ > \\temporvaldeR");
    ASSERT_TRUE(ShellExecuteExA(&info));
    // In the ShellExecute convention, hInstApp above 32 means the start succeeded.
    EXPECT_GT(reinterpret_cast<intptr_t>(info.hInstApp), 32);
    ASSERT_NE(info.hProcess, nullptr);
    EXPECT_EQ(WaitForSingleObject(info.hProcess, INFINITE), WAIT_OBJECT_0);
    DWORD code = 99;
    EXPECT_TRUE(GetExitCodeProcess(info.hProcess, &code));
    EXPECT_EQ(code, 0u);
    EXPECT_TRUE(CloseHandle(info.hProcess));
    // Closing the process handle brings the count back to where SetUp found it.
    EXPECT_EQ(kv::win::OpenHandleCount(), handlesBefore);

    EXPECT_GT(FileSize(c + "/temporvaldeR"), 0u);
    EXPECT_TRUE(DeleteFileA("\\temporvaldeR"));
    EXPECT_EQ(FileSize(c + "/temporvaldeR"), UINT64_MAX);
    // A second delete finds nothing and reports ERROR_FILE_NOT_FOUND.
    EXPECT_FALSE(DeleteFileA("\\temporvaldeR"));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST_F(ProcessTest, ParametersNeverReachAShell)
{
    const char* name = "a; touch pwned $(touch pwned2) `touch pwned3` b";
    // The name holds shell metacharacters inside quotes. The redirect must create a file of
    // exactly that name in the sandbox folder given as lpDirectory, and none of the embedded
    // commands may run.
    std::string parameters = std::string("/C dir R:\\ > \"") + name + "\"";
    SHELLEXECUTEINFOA info = Start("cmd.exe", parameters.c_str(), box.dir().c_str());
    ASSERT_TRUE(ShellExecuteExA(&info));
    WaitForSingleObject(info.hProcess, INFINITE);
    CloseHandle(info.hProcess);
    EXPECT_GT(FileSize(box.path(name)), 0u);
    for (const char* stray : {"pwned", "pwned2", "pwned3", "b"})
        EXPECT_EQ(FileSize(box.path(stray)), UINT64_MAX) << stray;
}

TEST_F(ProcessTest, MissingProgramFailsWithFileNotFound)
{
    SHELLEXECUTEINFOA info = Start("nosuch.exe", "");
    // hProcess starts non-null, so the check shows that a failed start resets it to null.
    info.hProcess = reinterpret_cast<HANDLE>(1);
    EXPECT_FALSE(ShellExecuteExA(&info));
    EXPECT_EQ(info.hProcess, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);

    // Executable, but nothing the system can run: the start fails, no handle.
    const std::string text = box.path("notes.exe");
    std::ofstream(text) << "not a program\n";
    chmod(text.c_str(), 0755);
    info = Start(text.c_str(), "");
    EXPECT_FALSE(ShellExecuteExA(&info));
    EXPECT_EQ(info.hProcess, nullptr);
    // Only that some error is set is checked, not which one.
    EXPECT_NE(GetLastError(), DWORD(ERROR_SUCCESS));

    const char* bin = std::getenv("KAVRINO_BIN");
    std::string savedBin = bin ? bin : "";
    // Between this line and the restore, only EXPECT checks run, so the variable is always put
    // back for later tests.
    setenv("KAVRINO_BIN", box.dir().c_str(), 1);  // a helpers' folder without the interpreter
    info = Start("cmd.exe", "/C dir R:\\");
    EXPECT_FALSE(ShellExecuteExA(&info));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    if (bin)
        setenv("KAVRINO_BIN", savedBin.c_str(), 1);
    else
        unsetenv("KAVRINO_BIN");
    // None of the three failed starts leaves a handle open.
    EXPECT_EQ(kv::win::OpenHandleCount(), handlesBefore);
}

// The kernel's death signal follows the thread that forked a child: a child
// started from a thread that ends at once must still run to its own end.
TEST_F(ProcessTest, AChildOutlivesTheThreadThatStartedIt)
{
    // The parameters are split the way the C runtime does, so sh receives -c and the quoted text
    // as a single argument.
    SHELLEXECUTEINFOA info = Start("/bin/sh", "-c \"sleep 0.3; exit 7\"");
    BOOL started = FALSE;
    // The thread ends as soon as the start returns, while the child still has 0.3 s to run.
    std::thread([&] { started = ShellExecuteExA(&info); }).join();
    ASSERT_TRUE(started);
    EXPECT_EQ(WaitForSingleObject(info.hProcess, INFINITE), WAIT_OBJECT_0);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeProcess(info.hProcess, &code));
    EXPECT_EQ(code, 7u);  // 128 + 9 when it was killed with its thread
    EXPECT_TRUE(CloseHandle(info.hProcess));
}

TEST_F(ProcessTest, WaitTimesOutWhileTheChildRuns)
{
    SHELLEXECUTEINFOA info = Start("/bin/sleep", "0.3");
    ASSERT_TRUE(ShellExecuteExA(&info));
    // A timeout of 0 only polls, and the child is still sleeping.
    EXPECT_EQ(WaitForSingleObject(info.hProcess, 0), WAIT_TIMEOUT);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeProcess(info.hProcess, &code));
    EXPECT_EQ(code, STILL_ACTIVE);
    EXPECT_EQ(WaitForSingleObject(info.hProcess, INFINITE), WAIT_OBJECT_0);
    // Once the child has ended, the handle stays signalled for every later wait.
    EXPECT_EQ(WaitForSingleObject(info.hProcess, 0), WAIT_OBJECT_0);
    EXPECT_TRUE(CloseHandle(info.hProcess));

    EXPECT_EQ(WaitForSingleObject(nullptr, INFINITE), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    // hProcess still holds the closed handle's value, and waiting on it fails.
    EXPECT_EQ(WaitForSingleObject(info.hProcess, INFINITE), WAIT_FAILED);  // closed
}

TEST(CommandLine, SplitsAsTheCRuntimeDoes)
{
    using V = std::vector<std::string>;
    // Covers the quoting and backslash rules. Shell metacharacters carry no meaning here: the line
    // splits only at whitespace.
    const struct {
        const char* line;
        V args;
    } cases[] = {
        {"/C dir E:\\ > D:\\temporvaldeE", {"/C", "dir", "E:\\", ">", "D:\\temporvaldeE"}},
        {"  a\t\tb  ", {"a", "b"}},
        {"\"a b\" c", {"a b", "c"}},
        {"x\"a b\"y", {"xa by"}},
        {"\"\"", {""}},
        {"a\\\\\"b c\"", {"a\\b c"}},      // 2n backslashes + quote: n backslashes, quote groups
        {"a\\\"b", {"a\"b"}},               // 2n+1: n backslashes and a literal quote
        {"a\\\\b", {"a\\\\b"}},             // backslashes without a quote are literal
        {"\"a\"\"b\"", {"a\"b"}},           // "" inside quotes
        {"$(rm -rf x); `y` | z", {"$(rm", "-rf", "x);", "`y`", "|", "z"}},
        {"", {}},
    };
    for (const auto& k : cases)
        EXPECT_EQ(kv::process::SplitCommandLine(k.line), k.args) << k.line;
}

TEST(ModuleFileName, NamesTheExecutableAndTruncatesAsThePlatformDoes)
{
    // The expected name is the executable's host path mapped to Windows form, so it must contain
    // no '/'.
    std::string expected = kv::paths::ToWindowsPath(kv::paths::ExecutablePath());
    ASSERT_GT(expected.size(), 5u);
    EXPECT_NE(expected.find("process_test"), std::string::npos);
    EXPECT_EQ(expected.find('/'), std::string::npos);

    char full[256] = {};
    // When the name fits, the call returns its length without the NUL.
    EXPECT_EQ(GetModuleFileNameA(nullptr, full, sizeof full), expected.size());
    EXPECT_EQ(full, expected);

    char small[6];
    // Six bytes hold 5 characters and a NUL, so the call returns the buffer size and sets
    // ERROR_INSUFFICIENT_BUFFER.
    EXPECT_EQ(GetModuleFileNameA(nullptr, small, sizeof small), sizeof small);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(std::string(small), expected.substr(0, 5));
}

}  // namespace
