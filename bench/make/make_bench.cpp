// "Make" of a boot image onto a sandbox card against dd writing the same
// image to the same kind of target, in paired rounds (ABBA) on synced random
// data; the floor of the one-buffer design (reading the image into fresh
// memory, plus dd's time); the peak memory of the Make.
//   make_bench [MiB] [rounds] [--no-thp]
// --no-thp: transparent huge pages disabled for the process (it restarts
// itself so that all of its memory is without them).
#include <sys/prctl.h>
#include <unistd.h>

#include <QApplication>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "app/OrvaldeMakerDlg.h"
#include "platform/ui/qt_bridge.h"
#include "support/operator.h"
#include "support/paired.h"
#include "support/sandbox.h"

namespace {

using kv::bench::Describe;
using kv::bench::Seconds;
using kv::bench::SpreadOf;

long StatusKiB(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0)
            return std::stol(line.substr(std::string(field).size()));
    return -1;
}

// The setting is inherited through exec, so the restarted process has no
// memory that was faulted in with huge pages.
void RestartWithoutHugePages(char** argv)
{
    if (::prctl(PR_GET_THP_DISABLE, 0, 0, 0, 0) == 1)
        return;
    if (::prctl(PR_SET_THP_DISABLE, 1, 0, 0, 0) != 0) {
        std::perror("prctl(PR_SET_THP_DISABLE)");
        std::exit(1);
    }
    ::execv("/proc/self/exe", argv);
    std::perror("execv");
    std::exit(1);
}

// Make's first step on its own: the image read into a fresh buffer, as
// the Make reads it.
double FreshRead(const std::string& image, uint64_t bytes)
{
    return Seconds([&] {
        CFile file(image.c_str(), CFile::typeBinary);
        char* buffer = new char[bytes + 512];
        if (file.Read(buffer, UINT(bytes)) != bytes)
            std::exit(1);
        delete[] buffer;
    });
}

void Row(const char* what, const std::vector<double>& values, const char* note = "")
{
    std::printf("%-22s %s %s\n", what, Describe(SpreadOf(values)).c_str(), note);
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    bool noThp = false;
    std::vector<std::string> numbers;
    for (const std::string& arg : args) {
        if (arg == "--no-thp")
            noThp = true;
        else
            numbers.push_back(arg);
    }
    if (noThp)
        RestartWithoutHugePages(argv);
    QApplication application(argc, argv);
    kv::ui::PrepareApplication(argv[0]);
    const uint64_t mib = numbers.size() > 0 ? std::stoull(numbers[0]) : 256;
    const uint64_t bytes = mib * 1024 * 1024;
    const int rounds = numbers.size() > 1 ? std::stoi(numbers[1]) : 8;

    kv::test::Sandbox sandbox;
    sandbox.folder("c");
    std::string card = sandbox.image("card.img", bytes + 64 * 1024 * 1024);
    std::string target = sandbox.image("dd-target.img", bytes + 64 * 1024 * 1024);
    std::string image = sandbox.path("boot.bin");
    if (!kv::bench::WriteRandomFile(image, bytes))
        return 1;
    sandbox.describe("[system]\nroot = c\ndevice = 0\n[disk 1]\nimage = card.img\nremovable = yes\n");
    if (chdir(sandbox.folder("work").c_str()) != 0)
        return 1;

    auto runDd = [&] {
        kv::bench::SyncAll();
        return Seconds([&] {
            kv::test::Run({"dd", "if=" + image, "of=" + target, "bs=4M", "conv=fsync,notrunc",
                           "status=none"});
        });
    };
    kv::test::Operator op;
    op.setOnModal(kv::test::Operator::PickFile(image));
    long idleKiB = 0;
    long peakKiB = 0;
    kv::bench::Paired paired;
    std::vector<double> reads;
    op.runMainDialog([&](CKavrinoDlg& dlg) {
        kv::test::Click(dlg, IDC_BUTTON_OPEN);
        kv::test::TypeInto(dlg, IDC_COMBO_DISK, "SD-card1:D");
        kv::test::Operator::settle(100);
        std::ofstream("/proc/self/clear_refs") << "5";  // restart the peak from here
        idleKiB = StatusKiB("VmRSS:");
        auto runMake = [&] {
            kv::bench::SyncAll();
            const double seconds = Seconds([&] { kv::test::Click(dlg, IDC_BUTTON_MAKE); });
            peakKiB = std::max(peakKiB, StatusKiB("VmHWM:"));
            kv::bench::SyncAll();
            reads.push_back(FreshRead(image, bytes));
            return seconds;
        };
        paired = kv::bench::RunPaired(rounds, runDd, runMake, [](double dd, double make) { return dd / make; });
    });
    bool success = op.texts() == std::vector<std::string>(rounds, "Success！");
    bool same = kv::test::Run({"cmp", "-n", std::to_string(bytes - 512), image, card,
                               "512", "512"}).exitCode == 0;

    std::vector<double> floors, floorRatios, toFloor;
    for (int i = 0; i < rounds; ++i) {
        floors.push_back(reads[i] + paired.a[i]);
        floorRatios.push_back(paired.a[i] / floors.back());
        toFloor.push_back(floors.back() / paired.b[i]);
    }
    std::printf("image %llu MiB, huge pages %s, %d paired rounds (ABBA), seconds and ratios as\n"
                "median (min, max) over the rounds; ratios are dd's time over the other's\n",
                static_cast<unsigned long long>(mib), noThp ? "disabled for the process" : "as the system allows",
                rounds);
    Row("dd bs=4M conv=fsync", paired.a);
    Row("Make", paired.b, success ? (same ? "(Success！, bytes equal)" : "(bytes DIFFER)") : "(no success)");
    Row("ratio dd/Make", paired.ratios);
    Row("fresh read", reads, "(the image into a fresh buffer)");
    Row("floor: read + dd", floors);
    Row("ratio dd/floor", floorRatios, "(the most the one-buffer design reaches)");
    Row("Make at the floor", toFloor, "(floor/Make)");
    std::printf("memory                 idle %ld MiB, peak %ld MiB, peak over idle %ld MiB (target %llu)\n",
                idleKiB / 1024, peakKiB / 1024, (peakKiB - idleKiB) / 1024,
                static_cast<unsigned long long>(mib + 64));
    return success && same ? 0 : 1;
}
