/*
 * Runs one format as a series of steps driven by the Qt event loop. start checks that the drive is
 * still the one planned, claims an image when the medium is not a block device, releases the
 * volumes and checks raw write permission. It then either zero-fills the range on a worker thread
 * or goes straight to mkfs.fat. While the worker runs, a timer turns its written count into
 * progress; when the worker is done, the mkfs.fat child is started, and its exit becomes the
 * outcome. stop_ is shared by the worker, cancel and each step; finish reports exactly once.
 */
#include "platform/shell/format_job.h"

#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/machine/command.h"
#include "platform/machine/machine.h"
#include "platform/process/child.h"
#include "platform/shell/tool_report.h"

namespace kv::shell {

namespace {

// The size of each pwrite, which is also how much can still be written after a stop is asked for.
constexpr uint64_t kChunkBytes = 4 * 1024 * 1024;
constexpr int kPollMs = 50;
// Of the bar's 100 steps, a full format's zeros take this many; mkfs.fat the rest.
constexpr int kZeroShare = 95;
// How long a stopped mkfs.fat has to end on SIGTERM before it gets SIGKILL.
constexpr int kStopGraceMs = 2000;
constexpr char kGone[] = "The drive is no longer the one chosen: it was removed or replaced.";

// Searches PATH first, then the sbin folders, which PATH often lacks for ordinary users. An empty
// result means neither search found the program.
QString mkfsProgram() {
    QString found = QStandardPaths::findExecutable("mkfs.fat");
    if (found.isEmpty())
        found = QStandardPaths::findExecutable("mkfs.fat", {"/usr/sbin", "/sbin"});
    return found;
}

// stat follows links, so a link to a block device counts as one; any stat failure counts as no
// device.
bool isBlockDevice(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISBLK(st.st_mode);
}

// The descriptor is the device the format was planned on.
bool isPlanned(int fd, const FormatTarget& target) {
    // A return of 0 from proveDescribed is taken as a match.
    return kv::machine::proveDescribed(fd, target.medium) == 0;
}

// The machine still describes the drive as planned, on the medium that the
// command which runs the format named, and its device proves it.
bool stillPlanned(const FormatTarget& target) {
    // Every field recorded when the format was planned must still match the volume, and the disk
    // must bind. The device is then opened read-only only so that it can be proved.
    kv::machine::Volume v;
    if (!kv::machine::findVolume(target.letter, &v) || v.device != target.device ||
        kv::machine::mediumOf(v) != target.medium || v.deviceNumber != target.disk ||
        v.deviceOffset != target.deviceOffset || v.length != target.length || !kv::machine::bindDisk(target.disk))
        return false;
    const int fd = ::open(target.device.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    const bool planned = isPlanned(fd, target);
    ::close(fd);
    return planned;
}

FormatOutcome failure(DWORD error, std::string detail) {
    return FormatOutcome{false, error, std::move(detail)};
}

// A stop is not a failure: its error stays ERROR_SUCCESS, and only this outcome sets the last
// member, which failure leaves at its default.
FormatOutcome stopped() {
    return FormatOutcome{false, ERROR_SUCCESS, "The format was stopped.", true};
}

}  // namespace

// Returns 0 or an errno value. `written` holds the bytes done so far for the poller, and `stop` is
// checked between chunks.
int zeroFill(const FormatTarget& target, std::atomic<uint64_t>& written, const std::atomic<bool>& stop) {
    const uint64_t offset = target.deviceOffset;
    const uint64_t length = target.length;
    // On a block device O_EXCL fails while anything still has it mounted.
    const int fd = ::open(target.device.c_str(),
                          O_WRONLY | O_CLOEXEC | (isBlockDevice(target.device) ? O_EXCL : 0));
    if (fd < 0) return errno;
    // The proof runs on the open descriptor, so the zeros go to the device that was proved even if
    // the name changes afterwards.
    if (!isPlanned(fd, target)) {
        ::close(fd);
        return ENODEV;
    }
    const std::vector<char> zeros(kChunkBytes, 0);
    int err = 0;
    uint64_t done = 0;
    while (done < length && err == 0) {
        if (stop.load()) {
            err = ECANCELED;
            break;
        }
        // For a 10 MiB volume, the writes are 4 MiB, 4 MiB and 2 MiB, each at deviceOffset plus
        // the bytes already done.
        const size_t want = static_cast<size_t>(std::min<uint64_t>(kChunkBytes, length - done));
        const ssize_t n = ::pwrite(fd, zeros.data(), want, static_cast<off_t>(offset + done));
        // A short write is not an error; the next round continues from `done`. A write of zero
        // bytes becomes EIO so that the loop cannot spin.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) err = errno;
        else if (n == 0) err = EIO;
        else {
            done += static_cast<uint64_t>(n);
            written.store(done);
        }
    }
    // Data is flushed only after a complete fill, so mkfs.fat starts on zeros that have reached
    // the device.
    if (err == 0 && ::fdatasync(fd) != 0) err = errno;
    if (::close(fd) != 0 && err == 0) err = errno;
    return err;
}

FormatJob::FormatJob(FormatTarget target, FormatOptions options)
    : target_(std::move(target)), options_(std::move(options)) {}

// The stop flag comes before the join, so the worker leaves after its current chunk. The child is
// disconnected before it is killed, so its finished handler cannot run on this dying object.
FormatJob::~FormatJob() {
    stop_.store(true);
    if (worker_.joinable()) worker_.join();
    if (mkfs_ && mkfs_->state() != QProcess::NotRunning) {
        mkfs_->disconnect();
        mkfs_->kill();
        mkfs_->waitForFinished(5000);
    }
}

void FormatJob::start(Progress progress, Finished finished) {
    progress_ = std::move(progress);
    finished_ = std::move(finished);
    // The timer is made first because every early ending is posted with it as context. Destroying
    // the job drops any call still pending.
    timer_ = std::make_unique<QTimer>();
    unsigned error = 0;
    auto& machine = kv::machine::current();
    if (!stillPlanned(target_)) {
        const FormatOutcome outcome = failure(ERROR_FILE_NOT_FOUND, kGone);
        QTimer::singleShot(0, timer_.get(), [this, outcome] { finish(outcome); });
        return;
    }
    // mkfs.fat and the zeros write an image past the storage calls: the
    // image is held against other programs' writes until they are done.
    DWORD claimError = ERROR_SUCCESS;
    // Only a medium that is not a block device is claimed.
    if (target_.medium.blockDevice == 0 && !claim_.take(target_.device, target_.medium, &claimError)) {
        const FormatOutcome outcome = failure(claimError, "The drive is in use by another program.");
        QTimer::singleShot(0, timer_.get(), [this, outcome] { finish(outcome); });
        return;
    }
    // The raw range starts at partitionStart sectors; for example, 2048 × 512 = 1048576 bytes.
    if (!machine.releaseVolumes(target_.disk, &error) ||
        !machine.mayWriteRaw(target_.disk, target_.partitionStart * target_.bytesPerSector,
                             target_.length, &error)) {
        // A refusal that left no error code is reported as ERROR_BUSY.
        const FormatOutcome outcome =
            failure(error ? error : ERROR_BUSY, "The volume is in use and could not be released.");
        // Report from the event loop, as every other ending does.
        QTimer::singleShot(0, timer_.get(), [this, outcome] { finish(outcome); });
        return;
    }
    // A full format writes zeros first; a quick one starts mkfs.fat on the next turn of the event
    // loop.
    if (options_.full)
        startZeroFill();
    else
        QTimer::singleShot(0, timer_.get(), [this] { startMkfs(); });
}

void FormatJob::startZeroFill() {
    progress_(0);
    // The worker stores workerErrno_ before setting workerDone_, and the poller reads it only
    // after the join.
    worker_ = std::thread([this] {
        workerErrno_ = zeroFill(target_, written_, stop_);
        workerDone_.store(true);
    });
    QObject::connect(timer_.get(), &QTimer::timeout, timer_.get(), [this] { pollZeroFill(); });
    timer_->start(kPollMs);
}

void FormatJob::pollZeroFill() {
    // The max guards against a zero length. For example, 50 MiB written of 100 MiB gives 50 × 95 /
    // 100 = 47.
    const uint64_t total = std::max<uint64_t>(target_.length, 1);
    progress_(static_cast<int>(written_.load() * kZeroShare / total));
    if (!workerDone_.load()) return;
    timer_->stop();
    worker_.join();
    // A stop wins over the worker's result, whether the worker ended with ECANCELED or finished
    // just before the stop was seen.
    if (stop_.load()) {
        finish(stopped());
        return;
    }
    if (workerErrno_ != 0) {
        finish(failure(ErrorFromErrno(workerErrno_),
                       std::string("Writing the volume failed: ") + std::strerror(workerErrno_) + "."));
        return;
    }
    startMkfs();
}

void FormatJob::startMkfs() {
    if (stop_.load()) {
        finish(stopped());
        return;
    }
    // A full format continues from 95; a quick one shows -1, the unknown-progress value.
    progress_(options_.full ? kZeroShare : -1);
    // mkfs.fat opens the device by its name: it must still be the one planned.
    if (!stillPlanned(target_)) {
        finish(failure(ERROR_FILE_NOT_FOUND, kGone));
        return;
    }
    const QString program = mkfsProgram();
    if (program.isEmpty()) {
        finish(failure(ERROR_FILE_NOT_FOUND, "mkfs.fat was not found (package dosfstools)."));
        return;
    }
    // Passed to mkfsArguments as true only when the volume starts after the device's first byte
    // and the device is a block device.
    const bool wholeDisk = target_.deviceOffset != 0 && isBlockDevice(target_.device);
    QStringList args;
    for (const std::string& a : mkfsArguments(target_, options_.unitBytes, options_.label, wholeDisk))
        args << QString::fromStdString(a);
    mkfs_ = std::make_unique<QProcess>();
    // Forked on this (the GUI) thread, which outlives the QProcess that kills
    // its child on destruction: the death signal only fires with the program.
    mkfs_->setChildProcessModifier([parent = ::getpid()] { kv::process::DieWithParent(parent); });
    QObject::connect(mkfs_.get(), &QProcess::finished, mkfs_.get(),
                     [this](int code, QProcess::ExitStatus status) {
                         // A crash or a nonzero exit counts as stopped when a stop was asked for;
                         // otherwise it is a failure carrying the tool's report.
                         if (status != QProcess::NormalExit || code != 0) {
                             finish(stop_.load()
                                        ? stopped()
                                        : failure(ERROR_GEN_FAILURE,
                                                  toolFailure("mkfs.fat", status == QProcess::CrashExit, code,
                                                              mkfs_->readAllStandardError().toStdString(),
                                                              mkfs_->readAllStandardOutput().toStdString())));
                             return;
                         }
                         // On success the disk's partition table is reread before the bar reaches
                         // 100.
                         kv::machine::current().rereadPartitionTable(target_.disk);
                         progress_(100);
                         finish(FormatOutcome{true, ERROR_SUCCESS, {}});
                     });
    // Only FailedToStart is handled here, because a child that did start reports through finished.
    QObject::connect(mkfs_.get(), &QProcess::errorOccurred, mkfs_.get(), [this](QProcess::ProcessError e) {
        if (e == QProcess::FailedToStart)
            finish(failure(ERROR_FILE_NOT_FOUND, "mkfs.fat could not be started."));
    });
    mkfs_->start(program, args);
}

// The stop flag reaches the worker and every later step. A running child gets SIGTERM, then
// SIGKILL after the grace period; the timer's context is mkfs_, so destroying the process drops
// the kill.
void FormatJob::cancel() {
    stop_.store(true);
    if (!mkfs_ || mkfs_->state() == QProcess::NotRunning) return;
    mkfs_->terminate();
    QTimer::singleShot(kStopGraceMs, mkfs_.get(), [this] { mkfs_->kill(); });
}

void FormatJob::finish(FormatOutcome outcome) {
    if (finishedCalled_) return;
    finishedCalled_ = true;
    // The claim is released only when no child still runs.
    if (!mkfs_ || mkfs_->state() == QProcess::NotRunning) claim_.release();
    if (finished_) finished_(outcome);
}

}  // namespace kv::shell
