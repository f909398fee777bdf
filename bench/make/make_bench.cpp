// Make of a 256 MiB image onto a sandbox card, against dd of the same image
// to the same kind of target, in alternating rounds, and the peak memory of
// the Make.
//   build/bin/make_bench [MiB] [rounds]
#include <unistd.h>

#include <QApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "app/OrvaldeMakerDlg.h"
#include "platform/ui/qt_bridge.h"
#include "support/operator.h"
#include "support/sandbox.h"

namespace {

long StatusKiB(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0)
            return std::stol(line.substr(std::string(field).size()));
    return -1;
}

double Seconds(const std::function<void()>& work)
{
    auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    kv::ui::PrepareApplication(argv[0]);
    const uint64_t mib = argc > 1 ? std::stoull(argv[1]) : 256;
    const uint64_t bytes = mib * 1024 * 1024;
    const int rounds = argc > 2 ? std::stoi(argv[2]) : 5;

    kv::test::Sandbox sandbox;
    sandbox.folder("c");
    std::string card = sandbox.image("card.img", bytes + 64 * 1024 * 1024);
    std::string target = sandbox.image("dd-target.img", bytes + 64 * 1024 * 1024);
    std::string image = sandbox.path("boot.bin");
    {
        std::ofstream out(image, std::ios::binary);
        std::string chunk(1 << 20, '\0');
        for (uint64_t i = 0; i < mib; ++i) {
            for (size_t j = 0; j < chunk.size(); j += 4096)
                chunk[j] = static_cast<char>(i + j);
            out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        }
    }
    sandbox.describe("[system]\nroot = c\ndevice = 0\n[disk 1]\nimage = card.img\nremovable = yes\n");
    if (chdir(sandbox.folder("work").c_str()) != 0)
        return 1;

    auto runDd = [&] {
        return Seconds([&] {
            kv::test::Run({"dd", "if=" + image, "of=" + target, "bs=4M", "conv=fsync,notrunc",
                           "status=none"});
        });
    };
    kv::test::Operator op;
    op.setOnModal(kv::test::Operator::PickFile(image));
    long idleKiB = 0;
    long peakKiB = 0;
    std::vector<double> ddTimes, makeTimes;
    op.runMainDialog([&](CKavrinoDlg& dlg) {
        kv::test::Click(dlg, IDC_BUTTON_OPEN);
        kv::test::TypeInto(dlg, IDC_COMBO_DISK, "SD-card1:D");
        kv::test::Operator::settle(100);
        std::ofstream("/proc/self/clear_refs") << "5";  // restart the peak from here
        idleKiB = StatusKiB("VmRSS:");
        for (int round = 0; round < rounds; ++round) {
            ddTimes.push_back(runDd());
            makeTimes.push_back(Seconds([&] { kv::test::Click(dlg, IDC_BUTTON_MAKE); }));
        }
        peakKiB = StatusKiB("VmHWM:");
    });
    bool success = op.texts() == std::vector<std::string>(rounds, "Success！");
    bool same = kv::test::Run({"cmp", "-n", std::to_string(bytes - 512), image, card,
                               "512", "512"}).exitCode == 0;
    std::sort(ddTimes.begin(), ddTimes.end());
    std::sort(makeTimes.begin(), makeTimes.end());
    double dd = ddTimes[ddTimes.size() / 2];
    double make = makeTimes[makeTimes.size() / 2];

    double mibs = static_cast<double>(mib);
    std::printf("image           %llu MiB\n", static_cast<unsigned long long>(mib));
    std::printf("rounds          %d, medians below\n", rounds);
    std::printf("dd bs=4M fsync  %.2f s  %.1f MiB/s\n", dd, mibs / dd);
    std::printf("Make            %.2f s  %.1f MiB/s  (%s, bytes %s)\n", make, mibs / make,
                success ? "Success！" : "no success", same ? "equal" : "DIFFER");
    std::printf("ratio           %.3f of dd's throughput (target 0.95); best round %.3f\n",
                dd / make, ddTimes.front() / makeTimes.front());
    std::printf("memory          idle %ld MiB, peak %ld MiB, peak over idle %ld MiB (target %llu)\n",
                idleKiB / 1024, peakKiB / 1024, (peakKiB - idleKiB) / 1024,
                static_cast<unsigned long long>(mib + 64));
    return success && same ? 0 : 1;
}
