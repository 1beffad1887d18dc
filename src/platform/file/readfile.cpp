/*
 * Reads a regular file whole into memory, refusing anything else before a byte is read.
 * ReadRegularFile opens without blocking, checks the kind and the reported size with fstat, then
 * reads in 64 KiB chunks while counting against the bound. Each failure returns a ReadFileResult
 * and, through Fail, a reason text. OpenRegularFile hands the bytes to a Held record and wraps it
 * in a glibc cookie stream, whose read and seek work over that string and whose close frees it, so
 * the caller sees an ordinary read-only FILE.
 */
#include "platform/file/readfile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Closes the descriptor when it leaves scope, so every early return of ReadRegularFile closes it
// too.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

const char *KindOf(mode_t mode)
{
    if (S_ISDIR(mode))
        return "a folder";
    if (S_ISFIFO(mode))
        return "a FIFO (named pipe)";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "a device";
    if (S_ISSOCK(mode))
        return "a socket";
    return "no regular file";
}

int Fail(int result, std::string *reason, std::string text)
{
    if (reason)
        *reason = std::move(text);
    return result;
}

std::string TooLarge(std::size_t limit)
{
    constexpr std::size_t MiB = 1024 * 1024;
    // For the default bound, 67108864 % 1048576 is 0, giving "64 MiB"; a bound of 1000 gives "1000
    // bytes".
    const std::string bound = limit % MiB == 0 ? std::to_string(limit / MiB) + " MiB" : std::to_string(limit) + " bytes";
    return "it is larger than " + bound + " and is not read";
}

// The stream over the bytes read: glibc's custom stream, so that fclose
// frees them.
struct Held {
    std::string bytes;
    std::size_t at = 0;
};

ssize_t HeldRead(void *cookie, char *buffer, std::size_t size)
{
    Held *h = static_cast<Held *>(cookie);
    // At the end n is 0, which the stream takes as end of file.
    const std::size_t n = std::min(size, h->bytes.size() - h->at);
    std::memcpy(buffer, h->bytes.data() + h->at, n);
    h->at += n;
    return static_cast<ssize_t>(n);
}

int HeldSeek(void *cookie, off64_t *offset, int whence)
{
    Held *h = static_cast<Held *>(cookie);
    const off64_t base = whence == SEEK_SET ? 0
                         : whence == SEEK_CUR ? static_cast<off64_t>(h->at)
                                              : static_cast<off64_t>(h->bytes.size());
    const off64_t to = base + *offset;
    // A seek may land on the end but not past it: with 10 bytes held and at 4, SEEK_CUR by -6
    // gives -2 and fails.
    if (to < 0 || to > static_cast<off64_t>(h->bytes.size())) {
        errno = EINVAL;
        return -1;
    }
    h->at = static_cast<std::size_t>(to);
    *offset = to;
    return 0;
}

int HeldClose(void *cookie)
{
    delete static_cast<Held *>(cookie);
    return 0;
}

} // namespace

int ReadRegularFile(const std::string &path, std::string *bytes, std::string *reason, std::size_t limit)
{
    // Without O_NONBLOCK the open of a FIFO waits for a writer.
    const Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    // ENOENT or ENOTDIR mean nothing is at path, told apart from other failures as
    // ReadFileMissing.
    if (fd.get() < 0)
        return Fail(errno == ENOENT || errno == ENOTDIR ? ReadFileMissing : ReadFileFailed, reason,
                    std::string("it cannot be opened: ") + std::strerror(errno));
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0)
        return Fail(ReadFileFailed, reason, std::string("it cannot be read: ") + std::strerror(errno));
    if (!S_ISREG(st.st_mode))
        return Fail(ReadFileNotRegular, reason, std::string("it is ") + KindOf(st.st_mode) + ", not a regular file");
    if (static_cast<unsigned long long>(st.st_size) > limit)
        return Fail(ReadFileTooLarge, reason, TooLarge(limit));

    // The size told may be wrong (a file that grows, a kernel file of size
    // 0): reading stops one byte past the bound.
    std::string out;
    out.reserve(static_cast<std::size_t>(st.st_size));
    char chunk[1 << 16];
    for (;;) {
        const ssize_t n = ::read(fd.get(), chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return Fail(ReadFileFailed, reason, std::string("it cannot be read: ") + std::strerror(errno));
        if (n == 0)
            break;
        out.append(chunk, static_cast<std::size_t>(n));
        // Checked after each chunk: with a bound of 100, a file reported as 0 bytes but 150 long
        // fails after its first read.
        if (out.size() > limit)
            return Fail(ReadFileTooLarge, reason, TooLarge(limit));
    }
    if (bytes)
        *bytes = std::move(out);
    return ReadFileOk;
}

std::FILE *OpenRegularFile(const std::string &path, std::string *reason, int *result, std::size_t limit)
{
    Held *held = new Held;
    const int rc = ReadRegularFile(path, &held->bytes, reason, limit);
    if (result)
        *result = rc;
    if (rc != ReadFileOk) {
        delete held;
        return nullptr;
    }
    // With no write function, writes to the stream fail; fclose calls HeldClose, which frees held.
    const cookie_io_functions_t io = {HeldRead, nullptr, HeldSeek, HeldClose};
    std::FILE *f = ::fopencookie(held, "rb", io);
    if (f == nullptr) {
        delete held;
        if (result)
            *result = ReadFileFailed;
        if (reason)
            *reason = "it cannot be read: out of memory";
    }
    return f;
}
