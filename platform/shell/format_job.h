// One format run over a planned target, driven from the GUI thread's event
// loop: release the volume, write zeros over it (full format only) on a
// worker thread, then run mkfs.fat as a child process, and re-read the
// disk's partitions. Progress and the end are reported through callbacks
// on the GUI thread; the caller's event loop keeps running meanwhile.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "platform/shell/format_plan.h"
#include "platform/storage/image_claim.h"
#include "platform/win/types.h"

class QProcess;
class QTimer;

namespace kv::shell {

struct FormatOptions {
    uint32_t unitBytes = 4096;
    std::string label;    // already a valid FAT label; empty: none
    bool full = false;    // zero the whole volume before mkfs.fat
};

struct FormatOutcome {
    bool ok = false;
    DWORD error = ERROR_SUCCESS;  // what GetLastError reports after a failure
    std::string detail;           // a line for the operator on failure
    bool cancelled = false;       // stopped by cancel() before it completed
};

class FormatJob {
public:
    // percent in 0..100, or -1 while the step's length is unknown.
    using Progress = std::function<void(int percent)>;
    using Finished = std::function<void(const FormatOutcome&)>;

    FormatJob(FormatTarget target, FormatOptions options);
    ~FormatJob();  // waits for a worker that is still writing
    FormatJob(const FormatJob&) = delete;
    FormatJob& operator=(const FormatJob&) = delete;

    // Starts the run; `finished` is called exactly once, never from inside start().
    void start(Progress progress, Finished finished);

    // Stops a run that has not ended: the zeros stop at the next chunk, and
    // mkfs.fat gets SIGTERM, then SIGKILL when it has not ended after a short
    // grace. `finished` follows once nothing runs any more, cancelled unless
    // the format had already completed.
    void cancel();

private:
    void startZeroFill();
    void pollZeroFill();
    void startMkfs();
    void finish(FormatOutcome outcome);

    FormatTarget target_;
    FormatOptions options_;
    Progress progress_;
    Finished finished_;
    std::unique_ptr<QTimer> timer_;
    std::unique_ptr<QProcess> mkfs_;
    std::thread worker_;
    std::atomic<uint64_t> written_{0};
    std::atomic<bool> workerDone_{false};
    std::atomic<bool> stop_{false};
    int workerErrno_ = 0;
    bool finishedCalled_ = false;
    kv::storage::ImageClaim claim_;  // an image target, while it is written
};

// Writes zeros over the target's bytes of its device, in large chunks, and
// syncs the data before it returns. Counts progress in `written`; stops
// early (returning ECANCELED) once `stop` is set. Returns 0 or the errno of
// the failure (EIO for a short write, ENODEV when the device is no longer
// the one planned).
int zeroFill(const FormatTarget& target, std::atomic<uint64_t>& written, const std::atomic<bool>& stop);

}  // namespace kv::shell
