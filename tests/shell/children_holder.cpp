// A program that starts a child in each way the platform does and then waits
// to be killed: a program through ShellExecuteExA from a thread that ends at
// once, a tool that RunTool waits for on another thread, and the format's
// mkfs.fat (the first one on PATH) through the format dialog of drive D:.
#include <QApplication>

#include <thread>

#include "platform/process/process.h"
#include "platform/process/run.h"
#include "platform/shell/shell.h"
#include "support/format_driver.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    std::thread([] {
        SHELLEXECUTEINFOA info{};
        info.cbSize = sizeof info;
        info.lpFile = "/bin/sleep";
        info.lpParameters = "600";
        info.nShow = SW_HIDE;
        ShellExecuteExA(&info);
    }).join();
    std::thread([] { kv::process::RunTool({"sleep", "600"}); }).detach();
    kv::test::FormatDriver driver(kv::test::FormatAction::kCompleteQuick);
    SHFormatDrive(nullptr, 'D' - 'A', SHFMT_ID_DEFAULT, SHFMT_OPT_FULL);
    return 1;  // the format was meant to run until this program is killed
}
