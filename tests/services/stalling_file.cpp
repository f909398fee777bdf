/*
 * Serves one image file as card.img under a FUSE mount that this process handles itself. The
 * constructor opens the image, /dev/fuse and an eventfd, mounts the device, then starts a thread
 * running serve. serve polls the device and the eventfd, reads each request and hands it to
 * answer, which builds and writes the reply. A read whose end passes stallFrom_ is never answered
 * and only counted in stalled_. The destructor wakes serve through the eventfd, joins it, detaches
 * the mount, then closes every descriptor.
 */
#include "services/stalling_file.h"

#include <fcntl.h>
#include <linux/fuse.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace kv::test {
namespace {

// Node id of card.img; the root folder is FUSE_ROOT_ID.
constexpr uint64_t kFileNode = 2;

// Blocks are counted in 512-byte units, rounded up, so a size of 1000 gives 2. The root node is a
// directory, and any other node is a regular file.
fuse_attr Attributes(uint64_t node, uint64_t size)
{
    fuse_attr attr{};
    attr.ino = node;
    attr.size = size;
    attr.blocks = (size + 511) / 512;
    attr.mode = node == FUSE_ROOT_ID ? S_IFDIR | 0755 : S_IFREG | 0644;
    attr.nlink = 1;
    attr.blksize = 512;
    return attr;
}

}  // namespace

StallingFile::StallingFile(const std::string& image, const std::string& mountpoint, uint64_t stallFrom)
    : mountpoint_(mountpoint), stallFrom_(stallFrom)
{
    image_ = open(image.c_str(), O_RDONLY | O_CLOEXEC);
    device_ = open("/dev/fuse", O_RDWR | O_CLOEXEC);
    stop_ = eventfd(0, EFD_CLOEXEC);
    struct stat st {};
    // On any failure, the reason is kept in failure_, no mount is made and no thread starts. The
    // destructor then only closes the descriptors that did open.
    if (image_ < 0 || fstat(image_, &st) != 0 || device_ < 0 || stop_ < 0) {
        failure_ = std::string("cannot open the image or /dev/fuse: ") + std::strerror(errno);
        return;
    }
    size_ = uint64_t(st.st_size);
    // fd hands the open device to the kernel, and rootmode gives the root's file type in octal, a
    // directory. The user and group ids are this process's own.
    const std::string options = "fd=" + std::to_string(device_) + ",rootmode=40000,user_id=" +
                                std::to_string(getuid()) + ",group_id=" + std::to_string(getgid());
    if (mount("kavrino-stall", mountpoint_.c_str(), "fuse", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
        failure_ = std::string("cannot mount FUSE: ") + std::strerror(errno);
        return;
    }
    mounted_ = true;
    // The thread starts only after a successful mount, so the destructor joins only when serving
    // began.
    server_ = std::thread([this] { serve(); });
}

StallingFile::~StallingFile()
{
    // The eventfd wakes poll, so serve returns before the mount goes and the device is closed.
    if (server_.joinable()) {
        uint64_t one = 1;
        (void)!write(stop_, &one, sizeof one);
        server_.join();
    }
    if (mounted_)
        umount2(mountpoint_.c_str(), MNT_DETACH);
    // The last descriptor of the connection: the kernel aborts it, and every
    // read still waiting ends with an error.
    for (int fd : {device_, image_, stop_})
        if (fd >= 0)
            close(fd);
}

void StallingFile::serve()
{
    // The device read buffer must be at least FUSE_MIN_READ_BUFFER. The extra MiB leaves room for
    // any request body.
    std::vector<char> buffer(FUSE_MIN_READ_BUFFER + (1 << 20));
    pollfd fds[] = {{device_, POLLIN, 0}, {stop_, POLLIN, 0}};
    // Serving goes on while poll succeeds or is interrupted by a signal; any other poll error ends
    // it.
    while (poll(fds, 2, -1) >= 0 || errno == EINTR) {
        // A stop request ends serving even if requests are still waiting on the device.
        if (fds[1].revents)
            return;
        if (!(fds[0].revents & POLLIN))
            continue;
        ssize_t n = read(device_, buffer.data(), buffer.size());
        if (n < 0 && (errno == EINTR || errno == ENOENT))
            continue;  // ENOENT: a request withdrawn before it was read
        // Any other read error, or a message shorter than a header, ends serving.
        if (n < ssize_t(sizeof(fuse_in_header)))
            return;
        answer(buffer.data());
    }
}

// Builds a body for each opcode it knows, then writes a header whose unique matches the request,
// so the kernel can pair the reply with its request.
void StallingFile::answer(const void* request)
{
    const auto* in = static_cast<const fuse_in_header*>(request);
    const char* body = static_cast<const char*>(request) + sizeof(fuse_in_header);
    std::vector<char> reply;
    int error = 0;
    auto put = [&reply](const void* data, size_t size) {
        reply.insert(reply.end(), static_cast<const char*>(data), static_cast<const char*>(data) + size);
    };
    switch (in->opcode) {
    case FUSE_INIT: {
        fuse_init_out out{};
        out.major = FUSE_KERNEL_VERSION;
        out.minor = FUSE_KERNEL_MINOR_VERSION;
        // The kernel's own read-ahead limit is echoed back unchanged.
        out.max_readahead = reinterpret_cast<const fuse_init_in*>(body)->max_readahead;
        out.max_write = 1 << 16;
        put(&out, sizeof out);
        break;
    }
    case FUSE_LOOKUP:
        // The looked-up name follows the header, NUL-terminated. Only card.img in the root
        // resolves; every other name gives ENOENT.
        if (in->nodeid == FUSE_ROOT_ID && std::strcmp(body, "card.img") == 0) {
            fuse_entry_out out{};
            out.nodeid = kFileNode;
            out.attr = Attributes(kFileNode, size_);
            put(&out, sizeof out);
        } else {
            error = -ENOENT;
        }
        break;
    case FUSE_GETATTR: {
        fuse_attr_out out{};
        // The node id chooses between directory and file attributes.
        out.attr = Attributes(in->nodeid, size_);
        put(&out, sizeof out);
        break;
    }
    case FUSE_OPEN: {
        fuse_open_out out{};
        out.open_flags = FOPEN_DIRECT_IO;  // every read reaches us as it was asked
        put(&out, sizeof out);
        break;
    }
    case FUSE_READ: {
        const auto* read = reinterpret_cast<const fuse_read_in*>(body);
        // The end of the read decides. With stallFrom_ 4096, a read at offset 0 of 8192 bytes
        // stalls even though it starts before the limit.
        if (read->offset + read->size > stallFrom_) {
            ++stalled_;  // never answered
            return;
        }
        reply.resize(read->size);
        // A short or failed pread shrinks the reply, down to an empty body.
        ssize_t got = pread(image_, reply.data(), read->size, off_t(read->offset));
        reply.resize(got > 0 ? size_t(got) : 0);
        break;
    }
    // Release and flush succeed with an empty body.
    case FUSE_RELEASE:
    case FUSE_FLUSH:
        break;
    case FUSE_FORGET:
    case FUSE_BATCH_FORGET:
    case FUSE_INTERRUPT:
        return;  // no answer is expected (an interrupted read stays stalled)
    default:
        // Any other request is answered with ENOSYS.
        error = -ENOSYS;
        break;
    }
    fuse_out_header header{};
    // len counts the header and the body; error holds a negative errno, or 0.
    header.len = uint32_t(sizeof header + reply.size());
    header.error = error;
    header.unique = in->unique;
    std::vector<char> message(reinterpret_cast<const char*>(&header), reinterpret_cast<const char*>(&header) + sizeof header);
    message.insert(message.end(), reply.begin(), reply.end());
    (void)!write(device_, message.data(), message.size());
}

}  // namespace kv::test
