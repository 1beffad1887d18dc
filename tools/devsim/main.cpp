// devsim: a simulated QVMR device on a pseudo-terminal, linked into the
// port directory as COM<n>.
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>

#include "devsim.h"
#include "platform/util/paths.h"

namespace {

// Printed for --help and after every argument error.
const char kUsage[] =
    "usage: devsim --com N --table FILE [--mode 14|16|485] [--port-dir DIR]\n"
    "              [--baud N] [--pace] [--echo] [--log FILE|-] [--fault WORD]...\n"
    "  --mode     14 or 16: one RS-232 device (default 16); 485: an RS-485 bus\n"
    "             with a table section [address N] per device\n"
    "  --port-dir where COM<n> is linked (default: the program's port directory)\n"
    "  --pace     bytes take their time at the baud rate (default 9600)\n"
    "  --echo     RS-485 adapter echo: every byte sent comes back\n"
    "  --log      log every exchange in hex\n"
    "  --fault    for every request: silent delay=MS badsum wrongnum truncate\n"
    "             garbage[=N] bit7=K error=E count=N\n"
    "Commands on standard input, one reply line each:\n"
    "  set [@ADDR] NUM VALUE [ro] [unknown]   get [@ADDR] NUM\n"
    "  fault [@ADDR] [NUM] WORD...|none       echo on|off   pace on|off\n"
    "  count   quit\n";

// Written by the signal handler and read by the main loop's poll; the two ends are created in main
// before the handlers are installed.
int wakePipe[2] = {-1, -1};

// Only writes one byte, so the handler touches no state of the program.
void OnSignal(int) {
  const char c = 's';
  if (write(wakePipe[1], &c, 1) < 0) {
    // Nothing more can be done from a signal handler.
  }
}

// A "0x" prefix selects base 16, otherwise base 10. The whole string must parse: "12a" fails, and
// so does a value out of range for long.
bool ParseInt(const std::string &s, long &out) {
  if (s.empty()) return false;
  char *end = nullptr;
  errno = 0;
  const long v = std::strtol(s.c_str(), &end, s.rfind("0x", 0) == 0 ? 16 : 10);
  if (errno != 0 || *end != '\0') return false;
  out = v;
  return true;
}

// One command line; the reply is one line.
std::string RunCommand(devsim::Simulator &sim, bool bus, const std::string &line,
                       bool &quit) {
  // Splits the line into the command and its words. An optional @ADDR comes first, and each branch
  // checks its own word count.
  std::istringstream in(line);
  std::string cmd, word;
  if (!(in >> cmd)) return "error: empty command";
  std::vector<std::string> words;
  while (in >> word) words.push_back(word);
  std::size_t i = 0;
  // Without @ADDR, a bus command goes to every device and an RS-232 command goes to the single
  // device.
  int address = bus ? devsim::kAllDevices : devsim::kSingle;
  long v = 0;
  if (i < words.size() && words[i][0] == '@') {
    if (!bus) return "error: addresses belong to an RS-485 bus";
    // Accepts bus addresses 1..127, the range frames can carry.
    if (!ParseInt(words[i].substr(1), v) || v < 1 || v > 127) return "error: bad address";
    address = int(v);
    ++i;
  }
  if (cmd == "set") {
    long number = 0, value = 0;
    if (i + 2 > words.size() || !ParseInt(words[i], number) || !ParseInt(words[i + 1], value) ||
        number < 0 || number > 0xFFFF)
      return "error: set [@ADDR] NUM VALUE [ro] [unknown]";
    devsim::Param p;
    // No range check here: SetParam masks the value to the mode's word width.
    p.value = unsigned(value);
    for (i += 2; i < words.size(); ++i) {
      if (words[i] == "ro") p.readOnly = true;
      else if (words[i] == "unknown") p.unknown = true;
      else return "error: unknown word '" + words[i] + "'";
    }
    sim.SetParam(address, int(number), p);
    return "ok";
  }
  if (cmd == "get") {
    long number = 0;
    // A read needs one device, so on a bus a get without @ADDR is refused.
    if (address == devsim::kAllDevices) return "error: get @ADDR NUM";
    if (i + 1 != words.size() || !ParseInt(words[i], number)) return "error: get [@ADDR] NUM";
    auto value = sim.Value(address, int(number));
    return value ? "value " + std::to_string(*value) : "unknown";
  }
  if (cmd == "fault") {
    long number = -1;
    // A leading number turns the words into a fault for that parameter; otherwise number stays -1
    // and the fault applies to the device. Example: "fault 5 silent" silences parameter 5 only.
    if (i < words.size() && ParseInt(words[i], number)) ++i;
    devsim::Fault f;
    if (i == words.size()) return "error: fault [@ADDR] [NUM] WORD...|none";
    // Every word is added to the same f, so the words combine. An unknown word rejects the whole
    // command before any fault is set.
    for (; i < words.size(); ++i)
      if (!devsim::ParseFaultWord(words[i], f)) return "error: unknown fault '" + words[i] + "'";
    if (number >= 0) sim.SetParamFault(address, int(number), f);
    else sim.SetFault(address, f);
    return "ok";
  }
  if ((cmd == "echo" || cmd == "pace") && i + 1 == words.size() &&
      (words[i] == "on" || words[i] == "off")) {
    if (cmd == "echo") sim.SetEcho(words[i] == "on");
    else sim.SetPacing(words[i] == "on");
    return "ok";
  }
  // count takes no further words and reports both counters.
  if (cmd == "count" && i == words.size())
    return "requests " + std::to_string(sim.Requests()) + " answers " +
           std::to_string(sim.Answers());
  if (cmd == "quit") {
    quit = true;
    return "bye";
  }
  // The error repeats the whole line, including any bad word count for echo, pace or count.
  return "error: unknown command '" + line + "'";
}

}  // namespace

// Parses the arguments, loads the table, starts the Simulator and prints one "ready COM<n> <pty>"
// line. It then answers command lines from standard input until quit, SIGINT or SIGTERM.
int main(int argc, char **argv) {
  devsim::Options opt;
  // Set only after parsing, to --port-dir when given or else to PortDirectory().
  opt.portDir.clear();
  std::string table, portDir;
  bool haveCom = false, havePortDir = false;
  devsim::Fault runFault;
  bool haveFault = false;
  // An option with a missing or out-of-range value falls through to the bad-argument branch. For
  // example, "--com 0" exits with status 2.
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto next = [&](std::string &out) {
      if (i + 1 >= argc) return false;
      out = argv[++i];
      return true;
    };
    std::string val;
    long n = 0;
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (a == "--com" && next(val) && ParseInt(val, n) && n >= 1 && n <= 255) {
      opt.com = int(n);
      haveCom = true;
    } else if (a == "--table" && next(val)) {
      table = val;
    } else if (a == "--mode" && next(val) && (val == "14" || val == "16" || val == "485")) {
      opt.mode = val == "14" ? devsim::Mode::Rs232_14Bit
               : val == "16" ? devsim::Mode::Rs232_16Bit
                             : devsim::Mode::Rs485;
    } else if (a == "--port-dir" && next(val)) {
      portDir = val;
      havePortDir = true;
    } else if (a == "--baud" && next(val) && ParseInt(val, n) && n >= 50 && n <= 4000000) {
      opt.baud = int(n);
    } else if (a == "--pace") {
      opt.pace = true;
    } else if (a == "--echo") {
      opt.echo = true;
    } else if (a == "--log" && next(val)) {
      opt.logPath = val;
    } else if (a == "--fault" && next(val) && devsim::ParseFaultWord(val, runFault)) {
      haveFault = true;
    } else {
      std::fprintf(stderr, "devsim: bad argument '%s'\n%s", a.c_str(), kUsage);
      return 2;
    }
  }
  // --com and --table are both required; without them the program exits with status 2.
  if (!haveCom || table.empty()) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  std::string error;
  if (!devsim::LoadTable(table, opt.mode, opt.devices, error)) {
    std::fprintf(stderr, "devsim: %s\n", error.c_str());
    return 1;
  }
  // Replaces any device-wide fault the table gave; parameter faults from the table stay.
  if (haveFault)
    for (auto &[addr, dev] : opt.devices) dev.fault = runFault;
  opt.portDir = havePortDir ? portDir : PortDirectory();
  const bool bus = opt.mode == devsim::Mode::Rs485;

  // Signals only wake the main loop, which shuts down in order.
  if (pipe(wakePipe) != 0) return 1;
  // SIGINT and SIGTERM only write to wakePipe, so the loop below can stop the simulator in order.
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  // If the reader of standard output goes away, printf then fails instead of killing the program.
  signal(SIGPIPE, SIG_IGN);

  devsim::Simulator sim(opt);
  if (!sim.Start(&error)) {
    std::fprintf(stderr, "devsim: %s\n", error.c_str());
    return 1;
  }
  // Process::Start waits for a line beginning "ready ", so this must be the first line written to
  // standard output.
  std::printf("ready %s %s\n", sim.ComName().c_str(), sim.SlavePath().c_str());
  std::fflush(stdout);

  std::string pending;
  bool stdinOpen = true, quit = false;
  while (!quit) {
    // A negative descriptor makes poll skip that entry, so after standard input ends only the wake
    // pipe is watched.
    pollfd fds[2] = {{wakePipe[0], POLLIN, 0}, {stdinOpen ? 0 : -1, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    // A signal ends the loop even while unread commands are still pending.
    if (fds[0].revents) break;
    if (fds[1].revents) {
      char buf[512];
      const ssize_t n = read(0, buf, sizeof buf);
      // End of input or a read error stops reading commands; the simulator keeps serving until a
      // signal.
      if (n <= 0) {
        stdinOpen = false;  // run on until a signal
        continue;
      }
      pending.append(buf, std::size_t(n));
      std::size_t nl;
      // A partial line stays in pending for the next read, and lines after a quit are not run.
      while (!quit && (nl = pending.find('\n')) != std::string::npos) {
        std::string line = pending.substr(0, nl);
        pending.erase(0, nl + 1);
        // Accepts CRLF line endings.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Blank lines get no reply, so each reply still matches one command.
        if (line.find_first_not_of(" \t") == std::string::npos) continue;
        std::printf("%s\n", RunCommand(sim, bus, line, quit).c_str());
        std::fflush(stdout);
      }
    }
  }
  // The counts are taken before Stop and go to standard error, so standard output carries only the
  // ready line and the replies.
  const long requests = sim.Requests(), answers = sim.Answers();
  sim.Stop();
  std::fprintf(stderr, "devsim: %s served %ld requests, %ld answers\n", sim.ComName().c_str(),
               requests, answers);
  return 0;
}
