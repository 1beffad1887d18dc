#pragma once
// The built program run as a child process in a folder of its own: the
// folder set up, the program started with a script, its end awaited, and
// waits for what it writes while it runs.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/time_scale.h"

// Changes of the environment: name, value (an empty value removes the name).
using Environment = std::vector<std::pair<std::string, std::string>>;

// A fresh root with home, machine and bin (bin/veltrano links to the built
// program, so that the communication log lands in the root's bin), and
// more folders below it; the settings stores point into it.
inline void PrepareProgramRoot(const std::filesystem::path &root, std::initializer_list<const char *> more = {})
{
    namespace fs = std::filesystem;
    fs::remove_all(root);
    for (const char *dir : {"home", "machine", "bin"})
        fs::create_directories(root / dir);
    for (const char *dir : more)
        fs::create_directories(root / dir);
    fs::create_symlink(fs::path(VELTRANO_BINARY_DIR) / "src" / "veltrano", root / "bin" / "veltrano");
    setenv("VELTRANO_HOME", (root / "home").c_str(), 1);
    setenv("VELTRANO_MACHINE_DIR", (root / "machine").c_str(), 1);
}

// Writes the script's lines to root/script; its path.
inline std::filesystem::path WriteScript(const std::filesystem::path &root, const std::vector<std::string> &lines)
{
    const std::filesystem::path file = root / "script";
    std::ofstream out(file);
    for (const std::string &line : lines)
        out << line << "\n";
    return file;
}

// The test's environment with the changes made (a later change of a name
// wins), for a child to be given whole at its exec: made before the fork,
// since another thread of the test (a simulator) may hold a lock of the
// allocator or of the environment just then, and a child that took it
// would wait for ever before its exec.
inline std::vector<std::string> ChildEnvironment(const Environment &changes)
{
    const auto changed = [&](const std::string &name, size_t from) {
        for (size_t k = from; k < changes.size(); ++k)
            if (changes[k].first == name)
                return true;
        return false;
    };
    std::vector<std::string> environment;
    for (char **e = environ; *e; ++e) {
        const std::string entry = *e;
        if (!changed(entry.substr(0, entry.find('=')), 0))
            environment.push_back(entry);
    }
    for (size_t i = 0; i < changes.size(); ++i)
        if (!changed(changes[i].first, i + 1) && !changes[i].second.empty())
            environment.push_back(changes[i].first + "=" + changes[i].second);
    return environment;
}

// The null-ended array of pointers into strings, as exec takes it.
inline std::vector<char *> Pointers(std::vector<std::string> &strings)
{
    std::vector<char *> out;
    for (std::string &s : strings)
        out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

// Starts root/bin/veltrano with args, in root, running script (empty: no
// script), with the environment's changes and its error output to errors
// (empty: the test's own). Its process id.
// Everything the child needs is made before the fork (see ChildEnvironment);
// after it only async-signal-safe calls.
inline pid_t StartProgram(const std::filesystem::path &root, const std::filesystem::path &script,
                          const std::vector<std::string> &args = {}, const Environment &env = {},
                          const std::filesystem::path &errors = {})
{
    Environment changes{{"VELTRANO_SCRIPT", script.string()}};
    changes.insert(changes.end(), env.begin(), env.end());
    std::vector<std::string> environment = ChildEnvironment(changes);
    std::vector<std::string> all{(root / "bin" / "veltrano").string()};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char *> argv = Pointers(all);
    std::vector<char *> envp = Pointers(environment);
    const std::string folder = root.string();
    const std::string errorFile = errors.string();

    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(folder.c_str()) != 0)
            _exit(126);
        if (!errorFile.empty()) {
            const int fd = open(errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
            if (fd < 0 || dup2(fd, STDERR_FILENO) < 0)
                _exit(126);
            if (fd != STDERR_FILENO)
                close(fd);
        }
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    return pid;
}

// Exit status once the program ended (*pid then 0), -1 after the time-out.
inline int FinishProgram(pid_t *pid, int seconds = 60)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(test_time::Scaled(seconds));
    int status = 0;
    while (waitpid(*pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > end)
            return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    *pid = 0;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Kills the program if it still runs (*pid then 0).
inline void KillProgram(pid_t *pid)
{
    if (*pid > 0) {
        kill(*pid, SIGKILL);
        waitpid(*pid, nullptr, 0);
    }
    *pid = 0;
}

// Whether the program has ended; it is left to FinishProgram to collect.
inline bool ProgramEnded(pid_t pid)
{
    siginfo_t info{};
    return pid > 0 && (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid != 0);
}

// What a program that still runs is doing, for a failure report: its
// threads' stacks through gdb, where the machine has it.
inline std::string ProgramStacks(pid_t pid)
{
    if (pid <= 0 || ProgramEnded(pid))
        return "(the program has ended)\n";
    const std::string command =
        "timeout 60 gdb -p " + std::to_string(pid) + " -batch -nx -ex 'thread apply all bt 30' 2>/dev/null";
    std::string out;
    if (std::FILE *p = popen(command.c_str(), "r")) {
        char line[2048];
        while (std::fgets(line, sizeof line, p))
            if (line[0] == '#' || std::strncmp(line, "Thread ", 7) == 0)
                out += line;
        pclose(p);
    }
    return out.empty() ? "(no stacks: gdb is missing or could not attach)\n" : "the program's threads:\n" + out;
}

// Polls until ready() holds, the program ended or the time is up; whether
// ready() held.
template <typename F> bool AwaitWhileRunning(pid_t pid, int seconds, F ready)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(test_time::Scaled(seconds));
    for (;;) {
        if (ready())
            return true;
        if (std::chrono::steady_clock::now() > end || ProgramEnded(pid))
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}
