/*
 * Opens a file under an exclusive flock taken without waiting, so two instances never write it at
 * once, and gives this process's id for naming its own files.
 */
#include "platform/file/filelock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

std::FILE *OpenLockedFile(const char *path, bool empty, bool *heldElsewhere)
{
    *heldElsewhere = false;
    // Not truncated on opening: the file may be another instance's.
    int fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0)
        return nullptr;
    // With LOCK_NB a lock held by another open file fails at once with EWOULDBLOCK; only that case
    // sets *heldElsewhere.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        *heldElsewhere = error == EWOULDBLOCK;
        close(fd);
        // Restored because close may change errno before the caller reads it.
        errno = error;
        return nullptr;
    }
    if ((empty && ftruncate(fd, 0) != 0) || lseek(fd, 0, SEEK_END) < 0) {
        const int error = errno;
        close(fd);
        errno = error;
        return nullptr;
    }
    std::FILE *file = fdopen(fd, "r+b");
    if (!file) {
        const int error = errno;
        close(fd);
        errno = error;
    }
    return file;
}

int CurrentProcessId()
{
    return static_cast<int>(getpid());
}
