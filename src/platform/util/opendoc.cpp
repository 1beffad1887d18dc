#include "platform/util/opendoc.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <thread>

extern char **environ;

namespace {
// xdg-open: "no method available for opening"
constexpr int kOpenerFoundNoProgram = 3;
}

int OpenDocumentInDefaultViewer(const char *path, int /*windowDisplayMode*/, OpenDocNoViewerCallback noViewer)
{
    if (path == nullptr || *path == '\0')
        return OPEN_DOC_NOT_FOUND;
    struct stat info {};
    if (::stat(path, &info) != 0 || !S_ISREG(info.st_mode))
        return OPEN_DOC_NOT_FOUND;

    // An absolute path can be read neither as an option nor as a URL.
    std::string absolute = path;
    if (absolute.front() != '/') {
        char cwd[4096];
        if (::getcwd(cwd, sizeof cwd) == nullptr)
            return OPEN_DOC_NOT_FOUND;
        absolute = std::string(cwd) + "/" + absolute;
    }

    char program[] = "xdg-open";
    char *argv[] = {program, absolute.data(), nullptr};
    pid_t pid = 0;
    if (::posix_spawnp(&pid, program, nullptr, nullptr, argv, environ) != 0)
        return OPEN_DOC_NO_VIEWER;
    // The opener may live as long as the viewer; reap it aside.
    std::thread([pid, noViewer, absolute] {
        int status = 0;
        pid_t done = 0;
        while ((done = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
        }
        if (done == pid && noViewer && WIFEXITED(status) && WEXITSTATUS(status) == kOpenerFoundNoProgram)
            noViewer(absolute.c_str());
    }).detach();
    return 0;
}
