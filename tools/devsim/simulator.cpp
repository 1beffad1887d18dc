// The simulated device: a pty master served by one thread.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include "devsim.h"

namespace devsim {

using Clock = std::chrono::steady_clock;

namespace {

// Once the list grows past this many exchanges, the oldest are dropped.
constexpr std::size_t kKeptExchanges = 65536;
// Line noise for the garbage fault: both halves of the byte range.
constexpr uint8_t kNoise[] = {0x55, 0xFF, 0x00, 0xAA, 0x13, 0x80, 0x7F, 0xC3};

// Creates every prefix that ends before a '/', then the whole path: "a/b/c" tries "a", "a/b" and
// "a/b/c". Parts that already exist are fine. The result is whether path is a directory at the
// end.
bool MakeDirs(const std::string &path) {
  std::string part;
  std::size_t pos = 0;
  while (pos != std::string::npos) {
    pos = path.find('/', pos + 1);
    part = path.substr(0, pos);
    if (!part.empty() && mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return false;
  }
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Each word starts with a space, which Handle strips. A default Fault gives an empty note, and
// count is never noted.
std::string FaultNote(const Fault &f) {
  std::string n;
  if (f.silent) n += " silent";
  if (f.delayMs > 0) n += " delay=" + std::to_string(f.delayMs);
  if (f.badChecksum) n += " badsum";
  if (f.wrongNumber) n += " wrongnum";
  if (f.truncate) n += " truncate";
  if (f.garbage > 0) n += " garbage=" + std::to_string(f.garbage);
  if (f.bit7Byte > 0) n += " bit7=" + std::to_string(f.bit7Byte);
  if (f.errorCode > 0) n += " error=" + std::to_string(f.errorCode);
  return n;
}

}  // namespace

// Holds the pty, the serving thread and the state the thread shares with callers. Loop runs on the
// thread: Feed builds frames from master reads, Handle answers each one under mu, Schedule queues
// the bytes in out, and FlushDue writes them once due.
struct Simulator::Impl {
  // One write waiting in out: a whole answer when unpaced, one byte when paced.
  struct Out {
    Clock::time_point due;
    std::vector<uint8_t> bytes;
    bool endsAnswer;
    long request;  // the number of the request it answers
    bool startsAnswer;
  };

  Options opt;
  // The wake pipe lets Stop interrupt a poll that has no time-out.
  int master = -1, slave = -1, wakeRead = -1, wakeWrite = -1;
  std::string slavePath, linkPath;
  std::thread thread;
  // Atomic because Stop sets it from the caller's thread while Loop reads it without mu.
  std::atomic<bool> stopping{false};
  // Used only by Start and Stop, on the caller's side.
  bool running = false;
  Clock::time_point started;

  // Shared with the callers, under mu.
  mutable std::mutex mu;
  // Notified after requests or answers grows, for WaitForRequests and WaitForAnswers.
  mutable std::condition_variable changed;
  std::map<int, Device> devices;
  bool echo = false, pace = false;
  long requests = 0, answers = 0;
  std::deque<Exchange> exchanges;
  std::FILE *log = nullptr;

  // The serving thread's own.
  std::vector<uint8_t> rx;
  // When the current frame's header arrived; paced answers are timed from it.
  Clock::time_point rxStart;
  std::deque<Out> out;

  // Ten bits per byte: at 9600 baud about 1.04 ms. A baud of zero or less counts as 9600.
  Clock::duration ByteTime() const {
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
        10.0 / (opt.baud > 0 ? opt.baud : 9600)));
  }

  // Callers hold mu, since the log is shared with other threads.
  void LogLine(Clock::time_point t, const std::string &text) {
    if (!log) return;
    const double s = std::chrono::duration<double>(t - started).count();
    std::fprintf(log, "%10.4f COM%d %s\n", s, opt.com, text.c_str());
    std::fflush(log);
  }

  // The fault for this request; a counted fault uses itself up.
  static Fault TakeFault(Device &dev, unsigned number) {
    // A parameter fault wins only while Active; otherwise the device fault is used. With count 2
    // the fault is returned twice and then reset to default. Count -1 is never decremented.
    Fault *f = nullptr;
    auto pf = dev.paramFaults.find(int(number));
    if (pf != dev.paramFaults.end() && pf->second.Active()) f = &pf->second;
    else if (dev.fault.Active()) f = &dev.fault;
    if (!f) return Fault{};
    Fault taken = *f;
    if (f->count > 0 && --f->count == 0) *f = Fault{};
    return taken;
  }

  // master is non-blocking, so a full pty buffer (EAGAIN), like any other failure, ends the write.
  // The remaining bytes are lost and logged.
  void WriteNow(const std::vector<uint8_t> &bytes, Clock::time_point now) {
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = write(master, bytes.data() + done, bytes.size() - done);
      if (n > 0) {
        done += std::size_t(n);
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else {
        // Nobody reads the line: a real receiver would overrun too.
        std::lock_guard<std::mutex> lock(mu);
        LogLine(now, "overrun, " + std::to_string(bytes.size() - done) + " bytes lost");
        return;
      }
    }
  }

  // Keeps out ordered by due time: a new answer never goes out before one already queued. Paced
  // byte i is due at due + i byte times, and at least one byte time after the last byte queued.
  void Schedule(std::vector<uint8_t> bytes, Clock::time_point due, bool paced, long request) {
    if (!out.empty() && out.back().due > due) due = out.back().due;
    if (!paced) {
      out.push_back({due, std::move(bytes), true, request, true});
      return;
    }
    const Clock::duration bt = ByteTime();
    if (!out.empty()) due = std::max(due, out.back().due + bt);
    for (std::size_t i = 0; i < bytes.size(); ++i)
      out.push_back({due + bt * long(i), {bytes[i]}, i + 1 == bytes.size(), request, i == 0});
  }

  // Under mu. Every request adds one exchange, so the latest is number
  // requests and older ones count down from it.
  void MarkAnswered(long request, Clock::time_point t, bool start = false) {
    // Example: with requests 10, request 8 has back 2, which is the third exchange from the end.
    // After ClearExchanges or trimming, nothing is marked.
    const long back = requests - request;
    if (back < 0 || back >= long(exchanges.size())) return;
    Exchange &x = exchanges[exchanges.size() - 1 - std::size_t(back)];
    (start ? x.answerStarted : x.answered) = t;
  }

  // Answers the complete frame in rx. Under mu it counts the request, picks the fault, builds the
  // answer and records the exchange. After mu is released it only queues the bytes, so writing
  // never holds the lock.
  void Handle(Clock::time_point now) {
    const Mode mode = opt.mode;
    const Request rq = ParseRequest(mode, rx.data());
    // Off the bus every frame goes to the single device.
    const int address = mode == Mode::Rs485 ? rq.bus : kSingle;
    std::vector<uint8_t> answer;
    bool answered = false, paced = false;
    int delayMs = 0;
    long request = 0;
    {
      std::lock_guard<std::mutex> lock(mu);
      request = ++requests;
      std::string note;
      auto dev = devices.find(address);
      // On a bus, an address with no device is counted and logged but gets no answer.
      if (dev == devices.end()) {
        note = " (not addressed)";
      } else {
        const Fault f = TakeFault(dev->second, rq.number);
        note = FaultNote(f);
        if (!note.empty()) note = " (" + note.substr(1) + ")";
        // A silent fault skips the answer and also skips the write below.
        if (!f.silent) {
          const unsigned mask = WordMask(mode);
          int error = 0;
          unsigned number = rq.number, data = 0;
          // A bad request checksum comes before a forced error code, and that before an unknown
          // parameter. Every error answer carries data 0.
          if (!rq.checksumOk) {
            error = kErrChecksum;
          } else if (f.errorCode > 0) {
            error = f.errorCode;
          } else {
            auto p = dev->second.params.find(int(rq.number));
            if (p == dev->second.params.end() || p->second.unknown) {
              error = kErrUnknown;
            } else {
              // A write stores the masked data unless the parameter is read-only. Either way the
              // answer carries the value kept.
              if (!rq.read && !p->second.readOnly) p->second.value = rq.data & mask;
              data = p->second.value;
            }
          }
          // Masked so the number wraps: 0xFFFF becomes 0 in 16-bit mode.
          if (f.wrongNumber) number = (number + 1) & mask;
          answer = BuildFrame(mode, rq.read, error, address, number, data);
          // Stays within 7 bits, so a checksum of 0x7F becomes 0x00.
          if (f.badChecksum) answer.back() = (answer.back() + 1) & 0x7F;
          // The 7-bit checksum stays right: only a check of the bits sees it.
          if (f.bit7Byte > 0 && std::size_t(f.bit7Byte) < answer.size())
            answer[std::size_t(f.bit7Byte)] |= 0x80;
          // Runs before noise is added, so the byte left off is the checksum.
          if (f.truncate) answer.pop_back();
          // Inserted from the last to the first, so the noise appears in table order. More than
          // eight bytes wrap around the table.
          for (int i = f.garbage - 1; i >= 0; --i)
            answer.insert(answer.begin(), kNoise[i % sizeof kNoise]);
          delayMs = f.delayMs;
          answered = true;
        }
      }
      LogLine(now, "req " + Hex(rx) + " ans " + (answered ? Hex(answer) : "-") + note);
      // Recorded even when nothing is answered; the answer is then empty.
      exchanges.push_back({now, address, rx, answer, std::nullopt, std::nullopt});
      if (exchanges.size() > kKeptExchanges) exchanges.pop_front();
      paced = pace;
    }
    // Notified after the lock is released, so the waiters can take mu at once.
    changed.notify_all();
    if (!answered) return;
    // Paced, the request itself took its time on the line before it was
    // whole, and each answer byte reaches the far end only once its last bit
    // has: the pty hands over a written byte at once, so it is written when
    // its time on the line ends. One exchange then takes request plus answer
    // bytes, as on the wire.
    Clock::time_point due = paced ? rxStart + ByteTime() * long(rx.size() + 1) : now;
    // Example: at 9600 baud with a 6-byte request whose header came at t, the first answer byte is
    // due at t + 7 byte times, about 7.3 ms, plus the delay.
    due += std::chrono::milliseconds(delayMs);
    Schedule(std::move(answer), due, paced, request);
  }

  // The echo of the whole chunk is written before any answer to it is queued.
  void Feed(const uint8_t *bytes, std::size_t n, Clock::time_point now) {
    bool echoOn;
    {
      std::lock_guard<std::mutex> lock(mu);
      echoOn = echo;
    }
    if (echoOn) WriteNow(std::vector<uint8_t>(bytes, bytes + n), now);
    std::vector<uint8_t> dropped;
    const std::size_t len = FrameLength(opt.mode);
    for (std::size_t i = 0; i < n; ++i) {
      const uint8_t b = bytes[i];
      // A header byte restarts the frame, and any partial frame before it is dropped.
      if (b & 0x80) {
        // A header starts a frame whatever came before it.
        dropped.insert(dropped.end(), rx.begin(), rx.end());
        rx.assign(1, b);
        rxStart = now;
      } else if (rx.empty()) {
        dropped.push_back(b);
        continue;
      } else {
        rx.push_back(b);
      }
      // A frame is complete at FrameLength bytes: 6 on RS-232, 7 on the bus.
      if (rx.size() == len) {
        Handle(now);
        rx.clear();
      }
    }
    // Dropped bytes are logged once per chunk that was read.
    if (!dropped.empty()) {
      std::lock_guard<std::mutex> lock(mu);
      LogLine(now, "drop " + Hex(dropped));
    }
  }

  // Writes every queued entry whose time has come. answerStarted is set before an answer's first
  // byte. answers and answered change only after its last byte.
  void FlushDue() {
    while (!out.empty() && out.front().due <= Clock::now()) {
      if (out.front().startsAnswer) {
        std::lock_guard<std::mutex> lock(mu);
        MarkAnswered(out.front().request, Clock::now(), true);
      }
      WriteNow(out.front().bytes, Clock::now());
      if (out.front().endsAnswer) {
        {
          std::lock_guard<std::mutex> lock(mu);
          ++answers;
          MarkAnswered(out.front().request, Clock::now());
        }
        changed.notify_all();
      }
      out.pop_front();
    }
  }

  // The poll time-out is the wait until the next write is due; with nothing queued it blocks until
  // input or a wake-up.
  void Loop() {
    uint8_t buf[512];
    while (!stopping.load()) {
      timespec ts{}, *timeout = nullptr;
      if (!out.empty()) {
        auto wait = out.front().due - Clock::now();
        if (wait < Clock::duration::zero()) wait = Clock::duration::zero();
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(wait).count();
        ts.tv_sec = ns / 1000000000;
        ts.tv_nsec = ns % 1000000000;
        timeout = &ts;
      }
      pollfd fds[2] = {{master, POLLIN, 0}, {wakeRead, POLLIN, 0}};
      const int n = ppoll(fds, 2, timeout, nullptr);
      if (n < 0 && errno != EINTR) break;
      if (n > 0 && (fds[1].revents & POLLIN)) {
        // The pipe is drained so poll does not fire on it again.
        while (read(wakeRead, buf, sizeof buf) > 0) {
        }
      }
      if (n > 0 && (fds[0].revents & POLLIN)) {
        const ssize_t got = read(master, buf, sizeof buf);
        if (got > 0) Feed(buf, std::size_t(got), Clock::now());
      } else if (n > 0 && (fds[0].revents & (POLLHUP | POLLERR))) {
        // Cannot happen while we hold the slave open; do not spin if it does.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      FlushDue();
    }
  }

  // Called both after a failed Open and in Stop. Standard error is never closed, even when it
  // serves as the log.
  void CloseAll() {
    for (int *fd : {&master, &slave, &wakeRead, &wakeWrite}) {
      if (*fd >= 0) close(*fd);
      *fd = -1;
    }
    if (log && log != stderr) std::fclose(log);
    log = nullptr;
  }

  bool Open(std::string &error) {
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
      error = std::string("openpty: ") + std::strerror(errno);
      return false;
    }
    char name[PATH_MAX];
    if (ttyname_r(slave, name, sizeof name) != 0) {
      error = "cannot name the pty";
      return false;
    }
    slavePath = name;
    termios t;
    // Raw mode passes every byte unchanged, with no echo and no line editing.
    if (tcgetattr(slave, &t) == 0) {
      cfmakeraw(&t);
      cfsetispeed(&t, B9600);
      cfsetospeed(&t, B9600);
      tcsetattr(slave, TCSANOW, &t);
    }
    fcntl(master, F_SETFD, FD_CLOEXEC);
    fcntl(slave, F_SETFD, FD_CLOEXEC);
    // Non-blocking so the loop's reads and writes never wait.
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    int wake[2];
    if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
      error = std::string("pipe: ") + std::strerror(errno);
      return false;
    }
    wakeRead = wake[0];
    wakeWrite = wake[1];

    if (!opt.logPath.empty()) {
      log = opt.logPath == "-" ? stderr : std::fopen(opt.logPath.c_str(), "w");
      if (!log) {
        error = "cannot write the log " + opt.logPath;
        return false;
      }
    }

    if (!opt.portDir.empty()) {
      if (!MakeDirs(opt.portDir)) {
        error = "cannot create the port directory " + opt.portDir;
        return false;
      }
      const std::string path = opt.portDir + "/COM" + std::to_string(opt.com);
      struct stat st;
      // Only a dangling symbolic link is replaced. A working link, a file or a directory of that
      // name refuses the start.
      if (lstat(path.c_str(), &st) == 0) {
        // A link left by a simulator that was killed points nowhere: replace it.
        struct stat target;
        if (!S_ISLNK(st.st_mode) || stat(path.c_str(), &target) == 0) {
          error = path + " already exists";
          return false;
        }
        unlink(path.c_str());
      }
      // The COM<n> name points at the pty's slave path.
      if (symlink(slavePath.c_str(), path.c_str()) != 0) {
        error = "cannot link " + path + ": " + std::strerror(errno);
        return false;
      }
      linkPath = path;
    }
    return true;
  }

  void RemoveLink() {
    if (linkPath.empty()) return;
    char target[PATH_MAX];
    // readlink does not add a terminating null, so the string is built from n.
    const ssize_t n = readlink(linkPath.c_str(), target, sizeof target - 1);
    // Only our own link: another simulator may have taken the name since.
    if (n > 0 && std::string(target, std::size_t(n)) == slavePath) unlink(linkPath.c_str());
    linkPath.clear();
  }
};

// Copies the devices from options and masks every value to the mode's word width.
Simulator::Simulator(Options options) : impl_(std::make_unique<Impl>()) {
  impl_->opt = std::move(options);
  impl_->devices = impl_->opt.devices;
  // A line always has its one device, if only one that knows nothing.
  if (impl_->opt.mode != Mode::Rs485) impl_->devices.try_emplace(kSingle);
  for (auto &[addr, dev] : impl_->devices)
    for (auto &[num, p] : dev.params) p.value &= WordMask(impl_->opt.mode);
  impl_->echo = impl_->opt.echo;
  impl_->pace = impl_->opt.pace;
}

Simulator::~Simulator() { Stop(); }

bool Simulator::Start(std::string *error) {
  Impl &d = *impl_;
  // A second Start while running returns true and opens nothing.
  if (d.running) return true;
  std::string why;
  // On failure the link and descriptors are undone, so Start may be tried again.
  if (!d.Open(why)) {
    d.RemoveLink();
    d.CloseAll();
    if (error) *error = why;
    return false;
  }
  d.started = Clock::now();
  d.stopping = false;
  d.rx.clear();
  d.out.clear();
  // The thread uses d by reference. Stop joins the thread before it returns, and the destructor
  // calls Stop.
  d.thread = std::thread([&d] { d.Loop(); });
  d.running = true;
  return true;
}

// Sets the flag, wakes the poll, then joins before closing the descriptors, so Loop never uses a
// closed one.
void Simulator::Stop() {
  Impl &d = *impl_;
  if (!d.running) return;
  d.stopping = true;
  const char c = 'x';
  if (write(d.wakeWrite, &c, 1) < 0) {
    // The loop still sees the flag at its next wake-up.
  }
  d.thread.join();
  d.RemoveLink();
  d.CloseAll();
  d.running = false;
}

std::string Simulator::ComName() const { return "COM" + std::to_string(impl_->opt.com); }
std::string Simulator::SlavePath() const { return impl_->slavePath; }
// Built from the options, so it is set even before Start or after a failed Start.
std::string Simulator::LinkPath() const {
  return impl_->opt.portDir.empty() ? std::string()
                                    : impl_->opt.portDir + "/" + ComName();
}

void Simulator::SetParam(int address, int number, const Param &param) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  Param p = param;
  p.value &= WordMask(impl_->opt.mode);
  // kAllDevices reaches only the devices that exist. A single address is created if missing, so on
  // a bus a new address starts answering.
  if (address == kAllDevices) {
    for (auto &[addr, dev] : impl_->devices) dev.params[number] = p;
  } else {
    impl_->devices[address].params[number] = p;
  }
}

void Simulator::SetValue(int address, int number, long value) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  const unsigned v = unsigned(value) & WordMask(impl_->opt.mode);
  auto set = [&](Device &dev) { dev.params[number].value = v; };
  if (address == kAllDevices) {
    for (auto &[addr, dev] : impl_->devices) set(dev);
  } else {
    set(impl_->devices[address]);
  }
}

// Afterwards a request for that number is answered with kErrUnknown.
void Simulator::RemoveParam(int address, int number) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  for (auto &[addr, dev] : impl_->devices)
    if (address == kAllDevices || addr == address) dev.params.erase(number);
}

// A parameter marked unknown reads as absent, just as a missing one does.
std::optional<unsigned> Simulator::Value(int address, int number) const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  auto dev = impl_->devices.find(address);
  if (dev == impl_->devices.end()) return std::nullopt;
  auto p = dev->second.params.find(number);
  if (p == dev->second.params.end() || p->second.unknown) return std::nullopt;
  return p->second.value;
}

// Addresses with no device are ignored.
void Simulator::SetFault(int address, const Fault &fault) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  for (auto &[addr, dev] : impl_->devices)
    if (address == kAllDevices || addr == address) dev.fault = fault;
}

void Simulator::SetParamFault(int address, int number, const Fault &fault) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  for (auto &[addr, dev] : impl_->devices)
    if (address == kAllDevices || addr == address) dev.paramFaults[number] = fault;
}

void Simulator::ClearFaults() {
  std::lock_guard<std::mutex> lock(impl_->mu);
  for (auto &[addr, dev] : impl_->devices) {
    dev.fault = Fault{};
    dev.paramFaults.clear();
  }
}

// Takes effect at the next chunk Feed reads.
void Simulator::SetEcho(bool on) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->echo = on;
}

// Takes effect from the next request Handle answers.
void Simulator::SetPacing(bool on) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->pace = on;
}

long Simulator::Requests() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->requests;
}

long Simulator::Answers() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->answers;
}

// A copy taken under mu, so callers see a consistent list.
std::vector<Exchange> Simulator::Exchanges() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return {impl_->exchanges.begin(), impl_->exchanges.end()};
}

// The counters keep counting, and answers still queued find no exchange to mark.
void Simulator::ClearExchanges() {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->exchanges.clear();
}

// wait_for with a predicate returns the predicate's value, so a count reached right at the
// time-out still gives true.
bool Simulator::WaitForRequests(long n, int timeoutMs) const {
  std::unique_lock<std::mutex> lock(impl_->mu);
  return impl_->changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                 [&] { return impl_->requests >= n; });
}

bool Simulator::WaitForAnswers(long n, int timeoutMs) const {
  std::unique_lock<std::mutex> lock(impl_->mu);
  return impl_->changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                 [&] { return impl_->answers >= n; });
}

}  // namespace devsim
