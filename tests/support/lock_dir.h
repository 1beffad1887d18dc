#pragma once
// The folder of this test run's port lock files (VELTRANO_LOCK_DIR, made by
// the tests' main), and the lock file name of a line in it.
#include <cstdlib>
#include <string>

inline std::string TestLockDirectory()
{
    const char *dir = std::getenv("VELTRANO_LOCK_DIR");
    return dir != nullptr ? dir : "";
}

// line: the line's device path, e.g. /dev/pts/3.
inline std::string TestLockFileOf(const std::string &line)
{
    std::string name = line.compare(0, 5, "/dev/") == 0 ? line.substr(5) : line;
    for (char &c : name)
        if (c == '/')
            c = '_';
    return TestLockDirectory() + "/LCK.." + name;
}
