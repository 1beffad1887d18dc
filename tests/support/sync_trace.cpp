// Preloaded into the program (LD_PRELOAD) by the tests that judge how it
// makes a file durable: every fsync, fdatasync and rename it calls is
// appended, in the order called, to the file VELTRANO_SYNC_TRACE names,
// one line each:
//   fsync <path of the descriptor>
//   rename <from> <to>
// and then handed on to the C library.
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace {

template <typename F> F Next(const char *name)
{
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

// One write per line, appended, so that lines of threads do not mix.
void Trace(const std::string &line)
{
    const char *file = std::getenv("VELTRANO_SYNC_TRACE");
    if (file == nullptr || file[0] == '\0')
        return;
    const int fd = ::open(file, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    const std::string text = line + "\n";
    if (::write(fd, text.data(), text.size()) < 0) {
        // nothing to be done: the test then misses the line and says so
    }
    ::close(fd);
}

std::string PathOf(int fd)
{
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char path[4096];
    const ssize_t n = ::readlink(link, path, sizeof path - 1);
    return n < 0 ? "fd " + std::to_string(fd) : std::string(path, static_cast<size_t>(n));
}

} // namespace

extern "C" {

int fsync(int fd)
{
    static const auto next = Next<int (*)(int)>("fsync");
    Trace("fsync " + PathOf(fd));
    return next(fd);
}

int fdatasync(int fd)
{
    static const auto next = Next<int (*)(int)>("fdatasync");
    Trace("fsync " + PathOf(fd));
    return next(fd);
}

int rename(const char *from, const char *to)
{
    static const auto next = Next<int (*)(const char *, const char *)>("rename");
    Trace(std::string("rename ") + from + " " + to);
    return next(from, to);
}

int renameat(int fromDir, const char *from, int toDir, const char *to)
{
    static const auto next = Next<int (*)(int, const char *, int, const char *)>("renameat");
    Trace(std::string("rename ") + from + " " + to);
    return next(fromDir, from, toDir, to);
}

} // extern "C"
