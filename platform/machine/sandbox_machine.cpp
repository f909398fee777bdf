// The sandbox machine: a folder of image files described by machine.ini.
// A burst of queries (the disk list tries every disk number, every volume
// is asked for its disk) is answered from one reading, taken afresh when
// machine.ini or an image file changed, in this process or any other, and
// after the program has its own partition table re-read.
#include <cstdio>

#include "platform/machine/backends.h"
#include "platform/machine/sandbox_layout.h"
#include "platform/machine/sandbox_watch.h"

namespace kv::machine {
namespace {

class SandboxMachine : public Machine {
public:
    explicit SandboxMachine(std::string folder) : folder_(std::move(folder)) {}

    bool rereadPartitionTable(int) override
    {
        std::lock_guard guard(lock_);
        fresh_ = false;
        return true;
    }

    bool mayWriteRaw(int, uint64_t, uint64_t, unsigned*) override { return true; }
    bool releaseVolumes(int, unsigned*) override { return true; }

    std::string currentDriveRoot() override
    {
        std::lock_guard guard(lock_);
        return now().driveRoot;
    }

private:
    const Reading& reading() override { return now(); }

    const SandboxLayout& now()
    {
        if (!fresh_ || watch_.changed()) {
            watch_.restart();
            layout_ = readSandboxLayout(folder_, watch_);
            noteAccess(layout_);
            fresh_ = true;
            if (!layout_.problem.empty() && layout_.problem != told_)
                std::fprintf(stderr, "kavrino: %s: the sandbox machine offers no disks\n", layout_.problem.c_str());
            told_ = layout_.problem;
        }
        return layout_;
    }

    std::string folder_;
    SandboxWatch watch_;
    SandboxLayout layout_;
    bool fresh_ = false;
    std::string told_;  // the last problem said on standard error
};

}  // namespace

std::unique_ptr<Machine> makeSandboxMachine(const std::string& folder)
{
    return std::make_unique<SandboxMachine>(folder);
}

}  // namespace kv::machine
