#include "platform/file/safewrite.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/util/paths.h"

namespace {

// The process umask without changing it (umask() itself would race with
// other threads creating files).
mode_t CurrentUmask()
{
    std::FILE *f = std::fopen("/proc/self/status", "re");
    mode_t mask = 022;
    if (f == nullptr)
        return mask;
    char line[256];
    while (std::fgets(line, sizeof line, f) != nullptr) {
        if (std::strncmp(line, "Umask:", 6) == 0) {
            mask = static_cast<mode_t>(std::strtoul(line + 6, nullptr, 8)) & 0777;
            break;
        }
    }
    std::fclose(f);
    return mask;
}

bool WriteAll(int fd, const std::string &bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// No write bit at all, or no access for this process.
bool WriteProtected(const char *path, const struct stat &st)
{
    return (st.st_mode & 0222) == 0 || ::access(path, W_OK) != 0;
}

} // namespace

int WriteFileSafely(const std::string &path, const std::string &bytes, const std::function<bool()> &beforeRename,
                    bool keepTemporaryOnStop)
{
    if (path.empty())
        return SafeWriteFailed;
    std::string target = path;
    // Through a link to the file it names, as writing in place would.
    char resolved[PATH_MAX];
    struct stat lst {};
    if (::lstat(path.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode) && ::realpath(path.c_str(), resolved) != nullptr)
        target = resolved;

    const std::size_t slash = target.find_last_of('/');
    const std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : target.substr(0, slash));
    const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);

    struct stat old {};
    const bool exists = ::stat(target.c_str(), &old) == 0;
    if (exists && !S_ISREG(old.st_mode))
        return SafeWriteFailed;
    if (exists && WriteProtected(target.c_str(), old))
        return SafeWriteProtected;
    struct stat dirSt {};
    if (::stat(dir.c_str(), &dirSt) != 0)
        return SafeWriteFailed;
    if (WriteProtected(dir.c_str(), dirSt))
        return SafeWriteProtected;

    // A unique name: no file of the user's is ever taken for ours.
    std::string temp = dir + "/." + base + ".XXXXXX";
    int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        return SafeWriteFailed;
    const mode_t mode = exists ? (old.st_mode & 07777) : (0666 & ~CurrentUmask());
    bool ok = WriteAll(fd, bytes) && ::fchmod(fd, mode) == 0 && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;

    if (ok && beforeRename && !beforeRename()) {
        if (!keepTemporaryOnStop)
            ::unlink(temp.c_str());
        return SafeWriteFailed;
    }
    if (!ok || ::rename(temp.c_str(), target.c_str()) != 0) {
        ::unlink(temp.c_str());
        return SafeWriteFailed;
    }
    int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return SafeWriteOk;
}

std::string SafeWriteReason(int result)
{
    switch (result) {
    case SafeWriteOk:
        return std::string();
    case SafeWriteProtected:
        return "the file or its folder is write-protected";
    default:
        return "the folder or the disk refused the write";
    }
}

bool IsWriteProtected(const std::string &path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) != 0 || WriteProtected(path.c_str(), st);
}

std::string UserStateDirectory()
{
    std::string base;
    if (const char *state = std::getenv("XDG_STATE_HOME"); state != nullptr && state[0] == '/')
        base = state;
    else if (const char *home = std::getenv("HOME"); home != nullptr && home[0] != '\0')
        base = std::string(home) + "/.local/state";
    else
        return std::string();
    const std::string dir = base + "/KestrovaleWerke/Veltrano";
    return MakeDirectories(dir) ? dir : std::string();
}
