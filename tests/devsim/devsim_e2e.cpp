// The simulator on a real pseudo-terminal, reached through the program's
// serial layer by COM number, in-process and as a child process.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "devsim/devsim.h"
#include "platform/serial/rs232.h"
#include "protocol/QVMR_RS485.h"
#include "protocol/qvmr.h"
#include "protocol/qvmr_16Bit.h"
#include "platform/util/paths.h"
#include "support/time_scale.h"

using devsim::Mode;
using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

namespace {

const char kSingleTable[] =
    "1 1234   # device number\n"
    "2 56     # software id\n"
    "3 7      # hardware id\n"
    "200 5 ro\n"
    "300 0\n"
    "999 0\n";

const char kBusTable[] =
    "[address 5]\n"
    "1 1234\n"
    "2 56\n"
    "[address 6]\n"
    "1 4321\n"
    "2 57\n";

std::string Hex(const Bytes &b) { return devsim::Hex(b); }

class DevsimLine : public ::testing::Test {
 public:
  void SetUp() override {
    char tmpl[] = "/tmp/devsim_e2e_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    home_ = tmpl;
    setenv("VELTRANO_HOME", home_.c_str(), 1);
    setenv("VELTRANO_MACHINE_DIR", home_.c_str(), 1);
    setenv("VELTRANO_PORTS", "links", 1);
  }

  void TearDown() override {
    if (open_) CloseCom(kCom);
    com = ComSettings{0, 0, 0, 8, 1, 0};
    com_RS485 = ComSettings{0, 0, 0, 8, 1, 0};
    sim_.reset();
    fs::remove_all(home_);
  }

  devsim::Options Table(Mode mode, const std::string &table) {
    devsim::Options o;
    o.mode = mode;
    o.portDir = PortDirectory();
    o.com = kCom;
    std::string error;
    EXPECT_TRUE(devsim::ParseTable(table, mode, o.devices, error)) << error;
    return o;
  }

  // Opens the line as the link workers do, with the driver of the mode.
  void Start(const devsim::Options &o) {
    sim_ = std::make_unique<devsim::Simulator>(o);
    std::string error;
    ASSERT_TRUE(sim_->Start(&error)) << error;
    ASSERT_EQ(o.mode == Mode::Rs485 ? QVMR_Init_RS485(kCom, 9600, 0, 1.0)
                                    : QVMR_Init(kCom, 9600, 0, 1.0),
              0);
    open_ = true;
    echo_ = o.echo;
    SetTimeout(0.3);
  }

  void Start(Mode mode, const std::string &table) { Start(Table(mode, table)); }

  void SetTimeout(double seconds) {
    timeout_ = seconds;
    SetComTime(kCom, seconds);
  }

  // Sends a request and collects the answer (Collect).
  Bytes Ask(const Bytes &request, int want) {
    FlushInQ(kCom);
    const std::size_t from = sim_->Exchanges().size();
    EXPECT_EQ(ComWrt(kCom, reinterpret_cast<const char *>(request.data()), int(request.size())),
              int(request.size()));
    return Collect(want, from, echo_ ? request.size() : 0);
  }

  // Collects an answer: want bytes, or what came within the port's
  // time-out, plus anything that follows at once. What the simulator had
  // written when the time-out ended (by its record of the exchanges from
  // `from` on, and the echo) is waited for, however long a loaded machine
  // holds it on its way through the pseudo-terminal.
  Bytes Collect(int want, std::size_t from = 0, std::size_t echoed = 0) {
    char buf[64];
    int n = ComRd(kCom, buf, want);
    const auto closed = std::chrono::steady_clock::now();
    Bytes got(buf, buf + std::max(n, 0));
    std::size_t written = echoed;
    const std::vector<devsim::Exchange> seen = sim_->Exchanges();
    for (std::size_t i = from; i < seen.size(); ++i)
      if (seen[i].answered && *seen[i].answered <= closed) written += seen[i].answer.size();
    const std::size_t due = std::min(std::size_t(want), written);
    if (got.size() < due) {
      SetComTime(kCom, 10.0);
      n = ComRd(kCom, buf, int(due - got.size()));
      got.insert(got.end(), buf, buf + std::max(n, 0));
      SetComTime(kCom, timeout_);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    const int extra = GetInQLen(kCom);
    if (extra > 0) {
      n = ComRd(kCom, buf, std::min(extra, int(sizeof buf)));
      got.insert(got.end(), buf, buf + std::max(n, 0));
    }
    return got;
  }

  static constexpr int kCom = 4;
  std::string home_;
  std::unique_ptr<devsim::Simulator> sim_;
  bool open_ = false;
  bool echo_ = false;     // the simulator echoes every request
  double timeout_ = 0.3;  // the port's time-out the test set
};

// One request sent by a driver of the program, the bytes it must put on
// the line, and the simulator's answer.
struct SenderCase {
  const char *name;
  std::function<int()> send;
  Bytes request, answer;
};

void RunSenders(DevsimLine &line, const std::vector<SenderCase> &cases) {
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    line.sim_->ClearExchanges();
    ASSERT_EQ(c.send(), 0);
    EXPECT_EQ(Hex(line.Collect(c.answer.empty() ? 1 : int(c.answer.size()))), Hex(c.answer));
    const auto seen = line.sim_->Exchanges();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(Hex(seen[0].request), Hex(c.request));
  }
}

TEST_F(DevsimLine, Rs232With14BitFrames) {
  Start(Mode::Rs232_14Bit, kSingleTable);
  RunSenders(*this, {
                        {"read the device number", [] { return QVMR_ParameterLesenIntr(1); },
                         {0x81, 0x00, 0x01, 0x00, 0x00, 0x02},
                         {0x81, 0x00, 0x01, 0x09, 0x52, 0x5D}},
                        {"write 1000 to 999", [] { return QVMR_Parameter_SchreibenIntr(999, 1000); },
                         {0x80, 0x07, 0x67, 0x07, 0x68, 0x5D},
                         {0x80, 0x07, 0x67, 0x07, 0x68, 0x5D}},
                        {"unknown 500", [] { return QVMR_ParameterLesenIntr(500); },
                         {0x81, 0x03, 0x74, 0x00, 0x00, 0x78},
                         {0x85, 0x03, 0x74, 0x00, 0x00, 0x7C}},
                    });
  EXPECT_EQ(sim_->Value(999), 1000u);
  EXPECT_EQ(Hex(Ask({0x81, 0x00, 0x01, 0x00, 0x00, 0x03}, 6)), "83 00 01 00 00 04");
  EXPECT_EQ(sim_->Requests(), 4);
  EXPECT_EQ(sim_->Answers(), 4);
}

TEST_F(DevsimLine, Rs232With16BitFrames) {
  Start(Mode::Rs232_16Bit, kSingleTable);
  RunSenders(*this,
             {
                 {"read the device number", [] { return QVMR_Parameter_Lesen_Intr_16Bit(1); },
                  {0x81, 0x00, 0x01, 0x00, 0x00, 0x02},
                  {0x89, 0x00, 0x01, 0x04, 0x2D, 0x3B}},
                 {"read the software id", [] { return QVMR_Parameter_Lesen_Intr_16Bit(2); },
                  {0x81, 0x00, 0x02, 0x00, 0x00, 0x03},
                  {0x81, 0x00, 0x02, 0x00, 0x38, 0x3B}},
                 {"write -1 to 300", [] { return QVMR_Parameter_SchreibenIntr_16Bit(300, -1); },
                  {0x98, 0x01, 0x2C, 0x00, 0x00, 0x45},
                  {0x98, 0x01, 0x2C, 0x00, 0x00, 0x45}},
                 {"write to a read-only value keeps it",
                  [] { return QVMR_Parameter_SchreibenIntr_16Bit(200, 7); },
                  {0xA0, 0x00, 0x37, 0x00, 0x07, 0x5E},
                  {0xA0, 0x00, 0x37, 0x00, 0x05, 0x5C}},
                 {"unknown 0x1234", [] { return QVMR_Parameter_Lesen_Intr_16Bit(0x1234); },
                  {0x81, 0x12, 0x34, 0x00, 0x00, 0x47},
                  {0x85, 0x12, 0x34, 0x00, 0x00, 0x4B}},
             });
  EXPECT_EQ(sim_->Value(300), 0xFFFFu);
  EXPECT_EQ(sim_->Value(200), 5u);
  EXPECT_EQ(Hex(Ask({0x81, 0x00, 0x01, 0x00, 0x00, 0x03}, 6)), "83 00 01 00 00 04");
  // The driver's own blocking read decodes what the simulator built.
  int data = 0;
  EXPECT_EQ(QVMR_Parameter_Lesen_16Bit(1, &data, 0), 0);
  EXPECT_EQ(data, 1234);
  EXPECT_EQ(QVMR_Parameter_Lesen_16Bit(300, &data, 1), 0);
  EXPECT_EQ(data, -1);
  EXPECT_EQ(QVMR_Parameter_Lesen_16Bit(0x1234, &data, 0), -17);
}

TEST_F(DevsimLine, BusAddressesAnswerOnlyTheirOwnFrames) {
  Start(Mode::Rs485, kBusTable);
  sim_->SetValue(5, 300, 1);
  sim_->SetValue(6, 300, 1);
  RunSenders(*this,
             {
                 {"address 5", [] { return QVMR_Parameter_Lesen_RS485(5, 1); },
                  {0x81, 0x05, 0x00, 0x01, 0x00, 0x00, 0x76},
                  {0x89, 0x05, 0x00, 0x01, 0x04, 0x2D, 0x2F}},
                 {"address 6", [] { return QVMR_Parameter_Lesen_RS485(6, 1); },
                  {0x81, 0x06, 0x00, 0x01, 0x00, 0x00, 0x77},
                  {0x89, 0x06, 0x00, 0x01, 0x10, 0x1E, 0x2D}},
                 {"address 7 is not on the bus", [] { return QVMR_Parameter_Lesen_RS485(7, 1); },
                  {0x81, 0x07, 0x00, 0x01, 0x00, 0x00, 0x78},
                  {}},
                 {"unknown 999 at 5", [] { return QVMR_Parameter_Lesen_RS485(5, 999); },
                  {0xA1, 0x05, 0x03, 0x18, 0x00, 0x00, 0x30},
                  {0xA5, 0x05, 0x03, 0x18, 0x00, 0x00, 0x34}},
                 {"write -1 to 300 at 6",
                  [] { return QVMR_Parameter_Schreiben_RS485(6, 300, -1); },
                  {0x98, 0x06, 0x01, 0x2C, 0x00, 0x00, 0x3A},
                  {0x98, 0x06, 0x01, 0x2C, 0x00, 0x00, 0x3A}},
             });
  EXPECT_EQ(sim_->Value(6, 300), 0xFFFFu);
  EXPECT_EQ(sim_->Value(5, 300), 1u);  // only the addressed device stores

  EXPECT_EQ(Hex(Ask({0x81, 0x05, 0x00, 0x01, 0x00, 0x00, 0x02}, 7)), "83 05 00 01 00 00 78");
  // A single-device frame on the bus is never a whole request.
  sim_->ClearExchanges();
  EXPECT_EQ(Hex(Ask({0x81, 0x00, 0x01, 0x00, 0x00, 0x02}, 1)), "");
  EXPECT_TRUE(sim_->Exchanges().empty());
}

// What the driver's blocking read makes of each fault.
TEST_F(DevsimLine, FaultsAsTheDriverSeesThem) {
  Start(Mode::Rs232_16Bit, kSingleTable);
  struct Case {
    const char *word;
    int result;
  } cases[] = {
      {"silent", -4}, {"truncate", -5}, {"badsum", -1}, {"garbage", -15}, {"bit7=4", -1},
      {"none", 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.word);
    devsim::Fault f;
    ASSERT_TRUE(devsim::ParseFaultWord(c.word, f));
    sim_->SetFault(f);
    int data = 0;
    EXPECT_EQ(QVMR_Parameter_Lesen_16Bit(1, &data, 0), c.result);
  }
}

TEST_F(DevsimLine, NoiseAndBrokenFramesAreSkippedUntilTheNextHeader) {
  Start(Mode::Rs232_16Bit, kSingleTable);
  // Stray bytes, a header that is cut short, then a whole request.
  Bytes line = {0x12, 0x34, 0x81, 0x00, 0x81, 0x00, 0x01, 0x00, 0x00, 0x02};
  EXPECT_EQ(Hex(Ask(line, 6)), "89 00 01 04 2D 3B");
  EXPECT_EQ(sim_->Requests(), 1);
  // A request split over several writes is answered once it is whole.
  FlushInQ(kCom);
  ComWrt(kCom, "\x81\x00\x02", 3);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(GetInQLen(kCom), 0);
  ComWrt(kCom, "\x00\x00\x03", 3);
  EXPECT_EQ(Hex(Collect(6)), "81 00 02 00 38 3B");
}

TEST_F(DevsimLine, FaultsChangeTheAnswer) {
  Start(Mode::Rs232_16Bit, kSingleTable);
  const Bytes read1 = {0x81, 0x00, 0x01, 0x00, 0x00, 0x02};
  const std::string good = "89 00 01 04 2D 3B";
  struct Case {
    const char *word;
    std::string answer;
  } cases[] = {
      {"silent", ""},
      {"badsum", "89 00 01 04 2D 3C"},
      {"wrongnum", "89 00 02 04 2D 3C"},
      {"truncate", "89 00 01 04 2D"},
      {"garbage", "55 FF 00 89 00 01 04 2D 3B"},
      {"bit7=3", "89 00 01 84 2D 3B"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.word);
    devsim::Fault f;
    ASSERT_TRUE(devsim::ParseFaultWord(c.word, f));
    sim_->SetFault(f);
    EXPECT_EQ(Hex(Ask(read1, 6)), c.answer);
    sim_->ClearFaults();
    EXPECT_EQ(Hex(Ask(read1, 6)), good);
  }
}

TEST_F(DevsimLine, LateAnswerComesAfterItsDelay) {
  Start(Mode::Rs232_16Bit, kSingleTable);
  devsim::Fault late;
  late.delayMs = 400;
  sim_->SetFault(late);
  SetTimeout(0.1);
  EXPECT_EQ(Hex(Ask({0x81, 0x00, 0x01, 0x00, 0x00, 0x02}, 6)), "");
  SetTimeout(2.0);
  EXPECT_EQ(Hex(Collect(6)), "89 00 01 04 2D 3B");
}

TEST_F(DevsimLine, ParameterFaultsAndCountedFaults) {
  Start(Mode::Rs232_16Bit, kSingleTable);
  const Bytes read1 = {0x81, 0x00, 0x01, 0x00, 0x00, 0x02};
  const Bytes read2 = {0x81, 0x00, 0x02, 0x00, 0x00, 0x03};
  devsim::Fault silent;
  silent.silent = true;
  sim_->SetParamFault(devsim::kSingle, 2, silent);
  EXPECT_EQ(Hex(Ask(read2, 6)), "");
  EXPECT_EQ(Hex(Ask(read1, 6)), "89 00 01 04 2D 3B");
  // A silent device stores nothing.
  sim_->SetFault(silent);
  Ask({0x98, 0x01, 0x2C, 0x00, 0x00, 0x45}, 6);
  EXPECT_EQ(sim_->Value(300), 0u);
  sim_->ClearFaults();

  // The first two requests go unanswered, then the device answers again.
  silent.count = 2;
  sim_->SetFault(silent);
  EXPECT_EQ(Hex(Ask(read1, 6)), "");
  EXPECT_EQ(Hex(Ask(read1, 6)), "");
  EXPECT_EQ(Hex(Ask(read1, 6)), "89 00 01 04 2D 3B");
}

TEST_F(DevsimLine, DeviceGoesSilentWhileRunningAndValuesChange) {
  Start(Mode::Rs232_16Bit, kSingleTable);
  const Bytes read1 = {0x81, 0x00, 0x01, 0x00, 0x00, 0x02};
  std::atomic<bool> stop{false};
  std::thread poller([&] {
    // Another thread changes the device under a running series of reads.
    while (!stop) {
      sim_->SetValue(3, sim_->Value(3).value_or(0) + 1);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  const Bytes read3 = {0x81, 0x00, 0x03, 0x00, 0x00, 0x04};
  const Bytes first = Ask(read3, 6), second = Ask(read3, 6);
  stop = true;
  poller.join();
  ASSERT_EQ(first.size(), 6u);
  ASSERT_EQ(second.size(), 6u);
  EXPECT_NE(Hex(first), Hex(second));

  EXPECT_EQ(Hex(Ask(read1, 6)), "89 00 01 04 2D 3B");
  devsim::Fault silent;
  silent.silent = true;
  sim_->SetFault(silent);
  EXPECT_EQ(Hex(Ask(read1, 6)), "");
}

TEST_F(DevsimLine, AdapterEchoComesBeforeTheAnswer) {
  devsim::Options o = Table(Mode::Rs485, kBusTable);
  o.echo = true;
  Start(o);
  EXPECT_EQ(Hex(Ask({0x81, 0x05, 0x00, 0x01, 0x00, 0x00, 0x76}, 14)),
            "81 05 00 01 00 00 76 89 05 00 01 04 2D 2F");
  // The adapter echoes what no device answers, too.
  EXPECT_EQ(Hex(Ask({0x81, 0x07, 0x00, 0x01, 0x00, 0x00, 0x78}, 14)), "81 07 00 01 00 00 78");
  sim_->SetEcho(false);
  echo_ = false;
  EXPECT_EQ(Hex(Ask({0x81, 0x05, 0x00, 0x01, 0x00, 0x00, 0x76}, 7)), "89 05 00 01 04 2D 2F");
}

TEST_F(DevsimLine, PacedBytesTakeTheirTimeOnTheLine) {
  devsim::Options o = Table(Mode::Rs232_16Bit, kSingleTable);
  o.pace = true;
  Start(o);
  SetTimeout(1.0);
  const auto t0 = std::chrono::steady_clock::now();
  const Bytes answer = Ask({0x81, 0x00, 0x01, 0x00, 0x00, 0x02}, 6);
  const auto took = std::chrono::steady_clock::now() - t0;
  EXPECT_EQ(Hex(answer), "89 00 01 04 2D 3B");
  // Twelve bytes at 9600 baud cannot cross in less than 12.5 ms.
  EXPECT_GE(took, std::chrono::microseconds(12500));
  // By the simulator's own record: a byte is handed over once its ten bits
  // are through, so the answer's first byte comes 7 byte times after the
  // request's first and its last 12 byte times after it, as on the wire.
  const auto xs = sim_->Exchanges();
  ASSERT_EQ(xs.size(), 1u);
  ASSERT_TRUE(xs[0].answerStarted && xs[0].answered);
  const std::chrono::microseconds byteTime(10 * 1000000 / 9600);
  EXPECT_GE(*xs[0].answerStarted - xs[0].time, 7 * byteTime);
  EXPECT_GE(*xs[0].answered - xs[0].time, 12 * byteTime);
}

TEST_F(DevsimLine, PortCanBeClosedAndOpenedAgain) {
  Start(Mode::Rs232_16Bit, kSingleTable);
  const Bytes read1 = {0x81, 0x00, 0x01, 0x00, 0x00, 0x02};
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    EXPECT_EQ(Hex(Ask(read1, 6)), "89 00 01 04 2D 3B");
    ASSERT_EQ(CloseCom(kCom), 0);
    ASSERT_EQ(OpenComConfig(kCom, "", 9600, 0, 8, 1, 512, 512), 0);
    SetTimeout(0.3);
  }
}

TEST_F(DevsimLine, SeveralSimulatorsAtOnceAndNoSecondOnOneNumber) {
  Start(Mode::Rs232_16Bit, kSingleTable);
  devsim::Options other = Table(Mode::Rs232_14Bit, kSingleTable);
  other.com = kCom + 1;
  devsim::Simulator second(other);
  std::string error;
  ASSERT_TRUE(second.Start(&error)) << error;
  ASSERT_EQ(OpenComConfig(kCom + 1, "", 9600, 0, 8, 1, 512, 512), 0);
  // The read ends once the six bytes are in; only an answer that never
  // comes waits the whole time-out, however long a loaded machine holds one.
  SetComTime(kCom + 1, 10.0);
  ComWrt(kCom + 1, "\x81\x00\x01\x00\x00\x02", 6);
  char buf[6];
  ASSERT_EQ(ComRd(kCom + 1, buf, 6), 6);
  EXPECT_EQ(Hex(Bytes(buf, buf + 6)), "81 00 01 09 52 5D");
  EXPECT_EQ(Hex(Ask({0x81, 0x00, 0x01, 0x00, 0x00, 0x02}, 6)), "89 00 01 04 2D 3B");
  CloseCom(kCom + 1);

  devsim::Simulator clash(Table(Mode::Rs232_16Bit, kSingleTable));
  EXPECT_FALSE(clash.Start(&error));
  EXPECT_EQ(error, PortDirectory() + "/COM4 already exists");
  second.Stop();
  EXPECT_FALSE(fs::exists(fs::symlink_status(PortDirectory() + "/COM5")));
  EXPECT_TRUE(fs::exists(fs::symlink_status(PortDirectory() + "/COM4")));
}

TEST_F(DevsimLine, ChildProcessPrintsReadyTakesCommandsAndCleansUp) {
  const std::string table = home_ + "/device.txt", logFile = home_ + "/exchanges.log";
  std::ofstream(table) << kSingleTable;
  // Bounds only: each wait ends on the child's line or the answer's last
  // byte, and a loaded machine may hold either for seconds.
  const int bound = test_time::Scaled(30000);
  devsim::Process child;
  std::string error;
  ASSERT_TRUE(child.Start({"--com", "9", "--mode", "16", "--table", table, "--port-dir",
                           PortDirectory(), "--log", logFile},
                          &error, bound))
      << error;
  const std::string link = PortDirectory() + "/COM9";
  ASSERT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(child.ReadyLine(), "ready COM9 " + fs::read_symlink(link).string());
  auto command = [&](const std::string &line) { return child.Command(line, bound); };
  auto log = [&] {
    std::ifstream in(logFile);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  };

  ASSERT_EQ(OpenComConfig(9, "", 9600, 0, 8, 1, 512, 512), 0);
  SetComTime(9, bound / 1000.0);
  auto ask = [](const char *request) {
    FlushInQ(9);
    ComWrt(9, request, 6);
    char buf[6];
    const int n = ComRd(9, buf, 6);
    return Hex(Bytes(buf, buf + std::max(n, 0)));
  };
  // The child's own count of what it took and answered.
  auto countOnceTaken = [&](int requests) {
    const std::string want = "requests " + std::to_string(requests) + " ";
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(bound);
    std::string count = command("count");
    while (count.rfind(want, 0) != 0 && std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      count = command("count");
    }
    return count;
  };
  EXPECT_EQ(ask("\x81\x00\x01\x00\x00\x02"), "89 00 01 04 2D 3B");
  EXPECT_EQ(command("fault silent"), "ok");
  // A silent device is judged by the child's record once it has the
  // request, not by a read that gave up.
  FlushInQ(9);
  ComWrt(9, "\x81\x00\x01\x00\x00\x02", 6);
  EXPECT_EQ(countOnceTaken(2), "requests 2 answers 1") << log();
  EXPECT_EQ(GetInQLen(9), 0);
  EXPECT_EQ(command("fault none"), "ok");
  EXPECT_EQ(command("set 1 77"), "ok");
  EXPECT_EQ(command("get 1"), "value 77");
  EXPECT_EQ(ask("\x81\x00\x01\x00\x00\x02"), "81 00 01 00 4D 4F") << log();
  EXPECT_EQ(command("fault @5 silent"), "error: addresses belong to an RS-485 bus");
  EXPECT_EQ(command("jump"), "error: unknown command 'jump'");
  CloseCom(9);

  const int status = child.Stop(bound);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
  EXPECT_NE(log().find("COM9 req 81 00 01 00 00 02 ans 89 00 01 04 2D 3B\n"), std::string::npos)
      << log();
  EXPECT_NE(log().find("COM9 req 81 00 01 00 00 02 ans - (silent)\n"), std::string::npos) << log();
}

TEST_F(DevsimLine, ChildProcessRefusesABadTable) {
  const std::string table = home_ + "/bus.txt";
  std::ofstream(table) << "1 5\n";
  devsim::Process child;
  std::string error;
  EXPECT_FALSE(child.Start({"--com", "9", "--mode", "485", "--table", table}, &error));
  EXPECT_EQ(error, "devsim did not get ready");
  EXPECT_FALSE(fs::exists(fs::symlink_status(PortDirectory() + "/COM9")));
}

}  // namespace
