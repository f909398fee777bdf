// A card that stops answering: an image file served by this process through
// FUSE, whose reads past a given offset get no answer until the file is
// taken down. A reader waiting for one cannot be interrupted, not even by
// SIGKILL, as a reader of a stalled device cannot.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

namespace kv::test {

class StallingFile {
public:
    // Serves `image` as path(), from a mount made at `mountpoint` (a folder).
    StallingFile(const std::string& image, const std::string& mountpoint, uint64_t stallFrom);
    // Ends every read still waiting (with an error) and unmounts.
    ~StallingFile();
    StallingFile(const StallingFile&) = delete;
    StallingFile& operator=(const StallingFile&) = delete;

    // Empty where FUSE could not be mounted here, else why not.
    const std::string& failure() const { return failure_; }
    std::string path() const { return mountpoint_ + "/card.img"; }
    // How many reads wait unanswered.
    int stalledReads() const { return stalled_; }

private:
    void serve();
    void answer(const void* request);

    std::string mountpoint_;
    uint64_t stallFrom_;
    int image_ = -1, device_ = -1, stop_ = -1;
    uint64_t size_ = 0;
    bool mounted_ = false;
    std::string failure_;
    std::atomic<int> stalled_{0};
    std::thread server_;
};

}  // namespace kv::test
