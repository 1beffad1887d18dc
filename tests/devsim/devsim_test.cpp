// The simulator's own frame code and table files, without a line.
#include <gtest/gtest.h>

#include "devsim/devsim.h"

using devsim::Mode;
using Bytes = std::vector<uint8_t>;

namespace {

// One fixture row: mode, read, error, bus, number and data are the BuildFrame arguments in that
// order, and bytes is the exact frame it must produce. Parsing those bytes must give back read,
// number and data. error is only passed to the builder, and bus is compared only in Rs485 rows.
struct FrameCase {
  const char *name;
  Mode mode;
  bool read;
  int error;
  int bus;
  unsigned number, data;
  // Rs485 rows hold seven bytes and the others six; ParseRequest gets only the mode and a pointer,
  // never a length.
  Bytes bytes;
};

// Byte fixtures worked out by hand from the frame layout.
const FrameCase kFrames[] = {
    {"14-bit read 1", Mode::Rs232_14Bit, true, 0, 0, 1, 0, {0x81, 0x00, 0x01, 0x00, 0x00, 0x02}},
    {"14-bit write -1 to 100", Mode::Rs232_14Bit, false, 0, 0, 100, 0x3FFF,
     {0x80, 0x00, 0x64, 0x7F, 0x7F, 0x62}},
    {"14-bit write 1000 to 999", Mode::Rs232_14Bit, false, 0, 0, 999, 1000,
     {0x80, 0x07, 0x67, 0x07, 0x68, 0x5D}},
    {"14-bit unknown 500", Mode::Rs232_14Bit, true, 2, 0, 500, 0,
     {0x85, 0x03, 0x74, 0x00, 0x00, 0x7C}},
    {"16-bit read 1", Mode::Rs232_16Bit, true, 0, 0, 1, 0, {0x81, 0x00, 0x01, 0x00, 0x00, 0x02}},
    {"16-bit write -1 to 300", Mode::Rs232_16Bit, false, 0, 0, 300, 0xFFFF,
     {0x98, 0x01, 0x2C, 0x00, 0x00, 0x45}},
    {"16-bit write 200 to 200", Mode::Rs232_16Bit, false, 0, 0, 200, 200,
     {0xA8, 0x00, 0x37, 0x00, 0x37, 0x16}},
    {"16-bit answer 228 to 1", Mode::Rs232_16Bit, true, 0, 0, 1, 228,
     {0x89, 0x00, 0x01, 0x00, 0x1B, 0x25}},
    {"16-bit address 0x8000", Mode::Rs232_16Bit, true, 0, 0, 0x8000, 0,
     {0xC1, 0x7F, 0x00, 0x00, 0x00, 0x40}},
    {"16-bit bad checksum answer", Mode::Rs232_16Bit, true, 1, 0, 1, 0,
     {0x83, 0x00, 0x01, 0x00, 0x00, 0x04}},
    {"bus read 1 at 5", Mode::Rs485, true, 0, 5, 1, 0, {0x81, 0x05, 0x00, 0x01, 0x00, 0x00, 0x76}},
    {"bus write -1 to 300 at 1", Mode::Rs485, false, 0, 1, 300, 0xFFFF,
     {0x98, 0x01, 0x01, 0x2C, 0x00, 0x00, 0x35}},
    {"bus unknown 999 at 5", Mode::Rs485, true, 2, 5, 999, 0,
     {0xA5, 0x05, 0x03, 0x18, 0x00, 0x00, 0x34}},
};

TEST(DevsimFrames, BuildAndParseTheFixtures) {
  // Each fixture is checked in both directions, so builder and parser must agree on one layout per
  // mode; SCOPED_TRACE puts the row's name on any failure raised inside the loop.
  for (const auto &c : kFrames) {
    SCOPED_TRACE(c.name);
    // Comparing Hex strings instead of byte vectors makes a failure print both frames as readable
    // text.
    EXPECT_EQ(devsim::Hex(devsim::BuildFrame(c.mode, c.read, c.error, c.bus, c.number, c.data)),
              devsim::Hex(c.bytes));
    const devsim::Request r = devsim::ParseRequest(c.mode, c.bytes.data());
    EXPECT_TRUE(r.checksumOk);
    EXPECT_EQ(r.read, c.read);
    EXPECT_EQ(r.number, c.number);
    EXPECT_EQ(r.data, c.data);
    // Only bus frames carry an address, so single-device rows leave bus at 0 and skip this check.
    if (c.mode == Mode::Rs485) {
      EXPECT_EQ(r.bus, c.bus);
    }
  }
}

// Only checksumOk is examined: a frame whose last byte does not match the checksum rule of the
// given mode must be flagged, even though the rest would parse.
TEST(DevsimFrames, ChecksumMismatchIsSeen) {
  const Bytes bus = {0x81, 0x05, 0x00, 0x01, 0x00, 0x00, 0x07};  // 16-bit sum, not the bus's
  EXPECT_FALSE(devsim::ParseRequest(Mode::Rs485, bus.data()).checksumOk);
  const Bytes single = {0x81, 0x00, 0x01, 0x00, 0x00, 0x76};
  EXPECT_FALSE(devsim::ParseRequest(Mode::Rs232_16Bit, single.data()).checksumOk);
}

// One single-device table holds every line form: # comments, also after a value, blank lines,
// decimal and 0x values, -1, the words ro, unknown and silent, count=, and a fault line with
// delay=. With no address section, everything lands under kSingle.
TEST(DevsimTable, ReadsParametersFlagsAndFaults) {
  std::map<int, devsim::Device> devices;
  std::string error;
  ASSERT_TRUE(devsim::ParseTable("# identity\n"
                                 "1 1234\n"
                                 "2 0x38   # software id\n"
                                 "\n"
                                 "100 -1 ro\n"
                                 "101 7 unknown\n"
                                 "102 9 silent count=2\n"
                                 "fault delay=50\n",
                                 Mode::Rs232_16Bit, devices, error))
      << error;
  ASSERT_EQ(devices.size(), 1u);
  const devsim::Device &d = devices.at(devsim::kSingle);
  EXPECT_EQ(d.params.at(1).value, 1234u);
  EXPECT_EQ(d.params.at(2).value, 0x38u);
  // -1 becomes the all-ones value of the mode's word: 0xFFFF here, and 0x3FFF for the 14-bit table
  // at the end.
  EXPECT_EQ(d.params.at(100).value, 0xFFFFu);
  EXPECT_TRUE(d.params.at(100).readOnly);
  EXPECT_TRUE(d.params.at(101).unknown);
  // silent and count= are kept apart from the value, in paramFaults under the same parameter
  // number.
  EXPECT_TRUE(d.paramFaults.at(102).silent);
  EXPECT_EQ(d.paramFaults.at(102).count, 2);
  EXPECT_EQ(d.fault.delayMs, 50);

  // In Rs485 mode each [address N] section becomes a device keyed by N; spaces inside the brackets
  // and a 0x address are accepted, so 0x7F is found at 127.
  ASSERT_TRUE(devsim::ParseTable("[address 5]\n1 10\n[ address 0x7F ]\n1 20\n", Mode::Rs485,
                                 devices, error))
      << error;
  ASSERT_EQ(devices.size(), 2u);
  EXPECT_EQ(devices.at(5).params.at(1).value, 10u);
  EXPECT_EQ(devices.at(127).params.at(1).value, 20u);

  ASSERT_TRUE(devsim::ParseTable("1 -1\n", Mode::Rs232_14Bit, devices, error));
  EXPECT_EQ(devices.at(devsim::kSingle).params.at(1).value, 0x3FFFu);
}

// Each bad table must fail with exactly this message. Limits follow the mode: 16384 is refused in
// 14-bit mode both as a value and as a number, and 65536 is refused as a value in 16-bit mode. The
// empty-bus error belongs to the whole table and has no line number.
TEST(DevsimTable, RejectsBadLinesWithTheirNumber) {
  struct Case {
    Mode mode;
    const char *text;
    const char *message;
  } cases[] = {
      {Mode::Rs232_16Bit, "1 5\nx 5\n", "line 2: bad parameter number 'x'"},
      {Mode::Rs232_16Bit, "1\n", "line 1: bad value for parameter 1"},
      {Mode::Rs232_16Bit, "1 65536\n", "line 1: bad value for parameter 1"},
      {Mode::Rs232_14Bit, "1 16384\n", "line 1: bad value for parameter 1"},
      {Mode::Rs232_14Bit, "16384 1\n", "line 1: bad parameter number '16384'"},
      {Mode::Rs232_16Bit, "1 5 rw\n", "line 1: unknown word 'rw'"},
      {Mode::Rs232_16Bit, "[address 5]\n", "line 1: address sections belong to an RS-485 bus"},
      {Mode::Rs485, "1 5\n", "line 1: parameter outside an [address N] section"},
      {Mode::Rs485, "[address 128]\n", "line 1: bus address must be 1..127"},
      {Mode::Rs485, "[adr 5]\n", "line 1: expected [address N]"},
      {Mode::Rs485, "# empty bus\n", "no [address N] section: the bus has no device"},
      {Mode::Rs232_16Bit, "fault slow\n", "line 1: unknown fault 'slow'"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    std::map<int, devsim::Device> devices;
    std::string error;
    EXPECT_FALSE(devsim::ParseTable(c.text, c.mode, devices, error));
    EXPECT_EQ(error, c.message);
  }
}

TEST(DevsimTable, MissingFileIsReported) {
  std::map<int, devsim::Device> devices;
  std::string error;
  EXPECT_FALSE(devsim::LoadTable("/nonexistent/table.txt", Mode::Rs232_16Bit, devices, error));
  // The message repeats the path exactly as it was passed in.
  EXPECT_EQ(error, "cannot read /nonexistent/table.txt");
}

}  // namespace
