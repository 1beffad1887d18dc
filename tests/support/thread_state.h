#pragma once
// Whether another thread of this process waits in a lock: asleep in the
// futex call that every mutex and condition wait ends in. Read from
// /proc/self/task/<tid>/stat (state letter) and .../syscall (the call it
// sleeps in); a thread that sleeps anywhere else (a file, the disk) is not
// waiting in a lock.
#include <sys/syscall.h>
#include <sys/types.h>

#include <fstream>
#include <iterator>
#include <string>

inline bool ThreadWaitsInLock(pid_t tid)
{
    const std::string task = "/proc/self/task/" + std::to_string(tid);
    std::ifstream statFile(task + "/stat");
    std::string stat((std::istreambuf_iterator<char>(statFile)), std::istreambuf_iterator<char>());
    const size_t end = stat.rfind(')');
    if (end == std::string::npos || end + 2 >= stat.size() || stat[end + 2] != 'S')
        return false;
    std::ifstream syscallFile(task + "/syscall");
    long number = -1;
    return static_cast<bool>(syscallFile >> number) && number == SYS_futex;
}
