// Callers of the elevated program one after another, each in a run of its
// own as pkexec starts it (root, root's HOME, the caller in PKEXEC_UID): each
// finds its own home, and no other, among the file dialog's places, the
// dialog opens there until the run has been elsewhere, and nothing of one
// caller's is left for the next, neither in root's settings nor beside them.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/sandbox.h"

namespace {

using kv::test::Sandbox;

// What one run printed, by dialog: "places", "folder", "history", "result".
struct RunSeen {
    std::vector<std::map<std::string, std::string>> dialogs;
    std::string cwd;
};

RunSeen Parse(const std::string& out)
{
    RunSeen seen;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        size_t blank = line.find(' ');
        std::string word = line.substr(0, blank), rest = blank == std::string::npos ? "" : line.substr(blank + 1);
        if (word == "places")
            seen.dialogs.emplace_back();
        if (word == "cwd")
            seen.cwd = rest;
        else if (!seen.dialogs.empty() && (word == "places" || word == "folder" || word == "history" || word == "result"))
            seen.dialogs.back()[word] = rest;
    }
    return seen;
}

bool EmptyFolder(const std::string& path)
{
    return std::filesystem::is_empty(path);
}

TEST(ElevatedFileDialog, EachCallerFindsOnlyTheirOwnAndLeavesNothing)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "runs as root, as the elevated program does";
    if (std::system("unshare --mount true 2>/dev/null") != 0)
        GTEST_SKIP() << "no mount namespace for the callers' accounts";
    Sandbox box;
    const std::string ann = box.folder("home/ann"), bob = box.folder("home/bob");
    const std::string images = box.folder("home/ann/images");
    const std::string pick = images + "/boot.bin";
    std::ofstream(pick) << "image";
    // The callers' accounts exist only for the runs, in a mount namespace
    // of their own.
    {
        std::ofstream passwd(box.path("passwd"));
        passwd << std::ifstream("/etc/passwd").rdbuf();
        passwd << "ann:x:5001:5001::" << ann << ":/bin/sh\nbob:x:5002:5002::" << bob << ":/bin/sh\n";
    }
    const std::string config = box.folder("root/config"), runtime = box.folder("root/runtime");
    const std::string work = box.folder("work");
    auto run = [&](const char* uid, const std::vector<std::string>& pickArgs) {
        std::vector<std::string> argv = {
            "unshare", "--mount", "--propagation", "private", "sh", "-c",
            "mount --bind \"$1\" /etc/passwd && cd \"$2\" && shift 2 && exec env \"$@\"", "sh", box.path("passwd"),
            work, std::string("PKEXEC_UID=") + uid, "HOME=" + box.folder("root/home"), "XDG_CONFIG_HOME=" + config,
            "XDG_RUNTIME_DIR=" + runtime, KAVRINO_DIALOG_CALLER};
        argv.insert(argv.end(), pickArgs.begin(), pickArgs.end());
        kv::test::RunResult result = kv::test::Run(argv, "", false);
        EXPECT_EQ(result.exitCode, 0) << result.out;
        return Parse(result.out);
    };

    RunSeen first = run("5001", {pick});
    ASSERT_EQ(first.dialogs.size(), 2u);
    EXPECT_EQ(first.dialogs[0]["places"], "file: file://" + ann);
    EXPECT_EQ(first.dialogs[0]["folder"], ann);
    EXPECT_EQ(first.dialogs[0]["result"], "1 " + pick);
    EXPECT_EQ(first.dialogs[1]["places"], "file: file://" + ann);
    EXPECT_EQ(first.dialogs[1]["folder"], images);  // where the run was last
    EXPECT_EQ(first.cwd, work + " " + work);

    RunSeen second = run("5002", {});
    ASSERT_EQ(second.dialogs.size(), 2u);
    for (auto& dialog : second.dialogs) {
        EXPECT_EQ(dialog["places"], "file: file://" + bob);
        EXPECT_EQ(dialog["folder"], bob);
        EXPECT_EQ(dialog["history"].find(ann), std::string::npos) << dialog["history"];
    }
    EXPECT_EQ(second.cwd, work + " " + work);

    EXPECT_TRUE(EmptyFolder(config));   // root's own settings
    EXPECT_TRUE(EmptyFolder(runtime));  // the runs' settings went with them
}

}  // namespace
