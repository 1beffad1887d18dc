#pragma once
// Another process holding a serial line by its lock file: a child that only
// waits, its pid in the file as the lock convention writes it (ten columns,
// right-aligned), in the test run's own lock folder. The holder ends and
// the file goes at scope end.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "support/lock_dir.h"

class PortLockHolder {
public:
    // line: the line's device path, e.g. /dev/pts/3.
    explicit PortLockHolder(const std::string &line)
    {
        file_ = TestLockFileOf(line);
        holder_ = fork();
        if (holder_ == 0) {
            pause();
            _exit(0);
        }
        pid_ = std::to_string(holder_);
        std::ofstream(file_) << std::string(10 - pid_.size(), ' ') << pid_ << '\n';
    }
    ~PortLockHolder()
    {
        End();
        std::remove(file_.c_str());
    }
    PortLockHolder(const PortLockHolder &) = delete;
    PortLockHolder &operator=(const PortLockHolder &) = delete;

    // The holder ends; its lock file stays behind, stale.
    void End()
    {
        if (holder_ > 0) {
            kill(holder_, SIGKILL);
            waitpid(holder_, nullptr, 0);
        }
        holder_ = 0;
    }
    const std::string &File() const { return file_; }
    const std::string &Pid() const { return pid_; }

private:
    std::string file_;
    std::string pid_;
    pid_t holder_ = 0;
};
