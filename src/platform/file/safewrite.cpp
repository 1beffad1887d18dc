#include "platform/file/safewrite.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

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

// The folder and name that the writer's temporary files of path sit beside,
// through a link to the file it names.
void SplitTarget(const std::string &path, std::string *dir, std::string *base)
{
    std::string target = path;
    char resolved[PATH_MAX];
    struct stat lst {};
    if (::lstat(path.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode) && ::realpath(path.c_str(), resolved) != nullptr)
        target = resolved;
    const std::size_t slash = target.find_last_of('/');
    *dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : target.substr(0, slash));
    *base = slash == std::string::npos ? target : target.substr(slash + 1);
}

// "." + base + "." + the six letters or digits mkostemp puts in.
bool IsTemporaryName(const char *name, const std::string &base)
{
    const std::size_t n = std::strlen(name);
    if (n != base.size() + 8 || name[0] != '.' || std::strncmp(name + 1, base.c_str(), base.size()) != 0 ||
        name[base.size() + 1] != '.')
        return false;
    for (const char *c = name + base.size() + 2; *c != '\0'; ++c)
        if (!((*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9')))
            return false;
    return true;
}

// A temporary file is locked by its writer from its making until its
// rename, so one whose lock can be taken was left by a writer that died.
void RemoveIfAbandoned(const std::string &file)
{
    int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return;
    struct stat opened {}, named {};
    if (::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && opened.st_uid == ::geteuid() &&
        ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        ::lstat(file.c_str(), &named) == 0 && named.st_dev == opened.st_dev && named.st_ino == opened.st_ino)
        ::unlink(file.c_str());
    ::close(fd);
}

} // namespace

void RemoveStaleTemporaries(const std::string &path)
{
    if (path.empty())
        return;
    std::string dir, base;
    SplitTarget(path, &dir, &base);
    DIR *d = ::opendir(dir.c_str());
    if (d == nullptr)
        return;
    std::vector<std::string> stale;
    while (const struct dirent *entry = ::readdir(d))
        if (IsTemporaryName(entry->d_name, base))
            stale.push_back(dir + "/" + entry->d_name);
    ::closedir(d);
    for (const std::string &file : stale)
        RemoveIfAbandoned(file);
}

int WriteFileSafely(const std::string &path, const std::string &bytes, const std::function<bool()> &beforeRename,
                    bool keepTemporaryOnStop)
{
    if (path.empty())
        return SafeWriteFailed;
    std::string dir, base;
    SplitTarget(path, &dir, &base);
    const std::string target = dir + "/" + base;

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

    RemoveStaleTemporaries(target);
    // A unique name: no file of the user's is ever taken for ours. It is
    // locked until renamed, so that no other writer takes it for a stale one.
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 3 && fd < 0; ++attempt) {
        temp = dir + "/." + base + ".XXXXXX";
        fd = ::mkostemp(temp.data(), O_CLOEXEC);
        if (fd < 0)
            return SafeWriteFailed;
        struct stat opened {}, named {};
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::fstat(fd, &opened) != 0 ||
            ::lstat(temp.c_str(), &named) != 0 || named.st_ino != opened.st_ino || named.st_dev != opened.st_dev) {
            // another writer's clean-up took it between its making and the lock
            ::close(fd);
            fd = -1;
        }
    }
    if (fd < 0)
        return SafeWriteFailed;
    const mode_t mode = exists ? (old.st_mode & 07777) : (0666 & ~CurrentUmask());
    bool ok = WriteAll(fd, bytes) && ::fchmod(fd, mode) == 0 && ::fsync(fd) == 0;

    if (ok && beforeRename && !beforeRename()) {
        if (!keepTemporaryOnStop)
            ::unlink(temp.c_str());
        ::close(fd);
        return SafeWriteFailed;
    }
    if (!ok || ::rename(temp.c_str(), target.c_str()) != 0) {
        ::unlink(temp.c_str());
        ::close(fd);
        return SafeWriteFailed;
    }
    ::close(fd);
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
