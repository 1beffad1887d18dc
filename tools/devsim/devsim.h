#pragma once
// A simulated QVMR device (or bus of devices) on the far end of a
// pseudo-terminal, for tests and for trying the program without hardware.
//
//   devsim::Options o;
//   o.mode = devsim::Mode::Rs232_16Bit;
//   o.portDir = PortDirectory();
//   o.com = 7;
//   o.devices[devsim::kSingle].params = {{1, {1234}}, {2, {56}}, {3, {7}}};
//   devsim::Simulator sim(o);
//   sim.Start();            // COM7 now answers
//
// Every method of Simulator may be called from any thread while it runs.
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "frames.h"

namespace devsim {

// Address of the one device on an RS-232 line; bus devices use 1..127.
constexpr int kSingle = 0;
// Stands for every device in SetFault.
constexpr int kAllDevices = -1;

// What goes wrong with an answer. A default Fault answers normally.
struct Fault {
  bool silent = false;       // no answer at all (and a write is not stored)
  int delayMs = 0;           // answer this much later
  bool badChecksum = false;  // answer with a wrong checksum byte
  bool wrongNumber = false;  // answer carries the next parameter number
  bool truncate = false;     // the answer's last byte is left off
  int garbage = 0;           // noise bytes written before the answer
  int bit7Byte = 0;          // byte k (1..) of the answer gets bit 7, if clear
  int errorCode = 0;         // answer with this error field (1 bad checksum seen), data 0
  int count = -1;            // requests it applies to, then it clears; -1 = all

  bool Active() const {
    return count != 0 && (silent || delayMs > 0 || badChecksum || wrongNumber ||
                          truncate || garbage > 0 || bit7Byte > 0 || errorCode > 0);
  }
};

struct Param {
  unsigned value = 0;  // stored masked to the mode's word width
  bool readOnly = false;  // a write is answered with the value kept
  bool unknown = false;   // answered as a number the device does not know
};

struct Device {
  std::map<int, Param> params;
  Fault fault;                     // for every request of this device
  std::map<int, Fault> paramFaults;  // for one parameter; wins over fault
};

struct Options {
  Mode mode = Mode::Rs232_16Bit;
  std::string portDir;  // the COM<n> link goes here; empty = no link
  int com = 1;
  std::map<int, Device> devices;  // kSingle, or bus addresses 1..127
  int baud = 9600;                // for pacing
  bool pace = false;  // bytes take their time on the line (10 bits each)
  bool echo = false;  // RS-485 adapter: every byte sent comes back first
  std::string logPath;  // exchange log: a file, "-" for stderr, "" none
};

struct Exchange {
  std::chrono::steady_clock::time_point time;  // request complete
  int address = kSingle;  // bus address of the request (kSingle off the bus)
  std::vector<uint8_t> request;
  std::vector<uint8_t> answer;  // all bytes written for it, noise included
  // When the answer's last byte was written; unset while none was.
  std::optional<std::chrono::steady_clock::time_point> answered;
  // When the answer's first byte went out; unset while none did.
  std::optional<std::chrono::steady_clock::time_point> answerStarted;
};

class Simulator {
 public:
  explicit Simulator(Options options);
  ~Simulator();  // stops
  Simulator(const Simulator &) = delete;
  Simulator &operator=(const Simulator &) = delete;

  // Opens the pty, links it and starts answering. False with a message on
  // failure.
  bool Start(std::string *error = nullptr);
  // Stops answering, removes the link, closes the pty. Safe to repeat.
  void Stop();

  std::string ComName() const;    // "COM<n>"
  std::string SlavePath() const;  // /dev/pts/N
  std::string LinkPath() const;   // <portDir>/COM<n>, or empty

  // Parameter table. address is kSingle for an RS-232 device.
  void SetParam(int address, int number, const Param &param);
  void SetValue(int address, int number, long value);
  void SetValue(int number, long value) { SetValue(kSingle, number, value); }
  void RemoveParam(int address, int number);
  std::optional<unsigned> Value(int address, int number) const;
  std::optional<unsigned> Value(int number) const { return Value(kSingle, number); }

  // Faults: for a whole device (or kAllDevices), or for one parameter.
  void SetFault(int address, const Fault &fault);
  void SetFault(const Fault &fault) { SetFault(kAllDevices, fault); }
  void SetParamFault(int address, int number, const Fault &fault);
  void ClearFaults();
  void SetEcho(bool on);
  void SetPacing(bool on);

  // What crossed the line.
  long Requests() const;  // complete frames received, any address
  long Answers() const;   // answers written out
  std::vector<Exchange> Exchanges() const;  // the most recent 65536
  void ClearExchanges();
  // Wait until Requests() / Answers() reach n; false on time-out.
  bool WaitForRequests(long n, int timeoutMs) const;
  bool WaitForAnswers(long n, int timeoutMs) const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// Table files: one line per parameter, "number value [ro] [unknown]
// [fault...]"; '#' starts a comment; "[address N]" starts a bus device's
// section and "fault ..." gives a device-wide fault. Numbers are decimal
// or 0x hex. Fault words: silent delay=MS badsum wrongnum truncate
// garbage[=N] bit7=K error=E count=N none.
bool LoadTable(const std::string &path, Mode mode, std::map<int, Device> &devices,
               std::string &error);
bool ParseTable(const std::string &text, Mode mode, std::map<int, Device> &devices,
                std::string &error);
// One fault word into f; false when it is not one.
bool ParseFaultWord(const std::string &word, Fault &f);

// Hex bytes "81 00 01 00 00 02".
std::string Hex(const std::vector<uint8_t> &bytes);

// The devsim program built beside this library.
std::string ProgramPath();

// devsim as a child process: started with its command-line arguments,
// ready once it printed its "ready" line. Commands go to its standard input.
class Process {
 public:
  Process() = default;
  ~Process();  // stops
  Process(const Process &) = delete;
  Process &operator=(const Process &) = delete;

  // Starts ProgramPath() with args and waits up to timeoutMs for "ready".
  bool Start(const std::vector<std::string> &args, std::string *error = nullptr,
             int timeoutMs = 5000);
  // One command line (see the program's usage); returns its one-line reply,
  // empty when the program does not answer within timeoutMs.
  std::string Command(const std::string &line, int timeoutMs = 2000);
  // SIGTERM and wait up to timeoutMs, then SIGKILL; returns the exit status
  // (-1 when not started).
  int Stop(int timeoutMs = 5000);

  const std::string &ReadyLine() const { return ready_; }
  int Pid() const { return pid_; }

 private:
  std::string ReadLine(int timeoutMs);

  int pid_ = -1;
  int in_ = -1;   // its standard input
  int out_ = -1;  // its standard output
  std::string pending_;
  std::string ready_;
};

}  // namespace devsim
