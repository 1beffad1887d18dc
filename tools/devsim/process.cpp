// devsim as a child process, talked to over one socket pair.
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "devsim.h"

extern char **environ;

namespace devsim {

// DEVSIM_PROGRAM is a path fixed when this library is built.
std::string ProgramPath() { return DEVSIM_PROGRAM; }

Process::~Process() { Stop(); }

// The child's standard input and output are both dup2'd from one end of a socket pair. The parent
// keeps the other end and uses it as both in_ and out_.
bool Process::Start(const std::vector<std::string> &args, std::string *error,
                    int timeoutMs) {
  // Also calls Stop, so a child that was spawned but never got ready is killed and reaped.
  auto fail = [&](const std::string &why) {
    if (error) *error = why;
    Stop();
    return false;
  };
  if (pid_ > 0) return fail("already started");
  int sv[2];
  // SOCK_CLOEXEC keeps the parent's end out of the child. The dup2 copies on 0 and 1 do not carry
  // close-on-exec, so the child keeps those.
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0)
    return fail(std::string("socketpair: ") + std::strerror(errno));

  const std::string program = ProgramPath();
  std::vector<std::string> argStore{program};
  argStore.insert(argStore.end(), args.begin(), args.end());
  std::vector<char *> argv;
  for (auto &a : argStore) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, sv[1], 0);
  posix_spawn_file_actions_adddup2(&actions, sv[1], 1);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // Once the parent's copy is closed, reads on sv[0] see end of file as soon as the child exits.
  close(sv[1]);
  if (rc != 0) {
    close(sv[0]);
    return fail("cannot start " + program + ": " + std::strerror(rc));
  }
  pid_ = pid;
  in_ = out_ = sv[0];
  const std::string line = ReadLine(timeoutMs);
  if (line.rfind("ready ", 0) != 0)
    return fail(line.empty() ? "devsim did not get ready" : "devsim said: " + line);
  ready_ = line;
  return true;
}

// Returns a whole line already in pending_ first, and only then reads more. Bytes after the
// newline stay in pending_ for the next call. Empty on time-out or end of file, which a caller
// cannot tell apart from an empty line.
std::string Process::ReadLine(int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    const std::size_t nl = pending_.find('\n');
    if (nl != std::string::npos) {
      std::string line = pending_.substr(0, nl);
      pending_.erase(0, nl + 1);
      return line;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (out_ < 0 || left.count() <= 0) return {};
    pollfd p{out_, POLLIN, 0};
    // A poll time-out or EINTR loops back, and the deadline check above ends the wait.
    if (poll(&p, 1, int(left.count())) <= 0) continue;
    char buf[256];
    const ssize_t n = read(out_, buf, sizeof buf);
    if (n <= 0) return {};  // the program is gone
    pending_.append(buf, std::size_t(n));
  }
}

std::string Process::Command(const std::string &line, int timeoutMs) {
  if (in_ < 0) return {};
  const std::string text = line + "\n";
  // MSG_NOSIGNAL makes a child that has gone away return an error instead of raising SIGPIPE. A
  // partial send also yields empty.
  if (send(in_, text.data(), text.size(), MSG_NOSIGNAL) != ssize_t(text.size())) return {};
  return ReadLine(timeoutMs);
}

// Checks waitpid without blocking every 10 ms until timeoutMs, then sends SIGKILL and waits
// blocking. Returns the status as waitpid reports it.
int Process::Stop(int timeoutMs) {
  if (pid_ <= 0) return -1;
  kill(pid_, SIGTERM);
  int status = 0;
  // A hung simulator must not hang the test as well.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    const pid_t r = waitpid(pid_, &status, WNOHANG);
    // Stops waiting on success or on any error except EINTR, for example a child that was already
    // reaped.
    if (r == pid_ || (r < 0 && errno != EINTR)) break;
    if (std::chrono::steady_clock::now() >= deadline) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // in_ and out_ are the same descriptor, so it is closed only once.
  if (in_ >= 0) close(in_);
  in_ = out_ = -1;
  pid_ = -1;
  pending_.clear();
  return status;
}

}  // namespace devsim
