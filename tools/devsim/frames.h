#pragma once
// The device side of the line: parsing requests and building answers.
// Written apart from the program's own codec on purpose, so that each one
// checks the other.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace devsim {

enum class Mode {
  Rs232_14Bit,  // one device, 6-byte frames, 7 payload bits per byte
  Rs232_16Bit,  // one device, 6-byte frames, complemented bytes flagged
  Rs485,        // a bus, 7-byte frames with the bus address
};

// Error field of an answer header (bits 1..3).
constexpr int kErrChecksum = 1;
constexpr int kErrUnknown = 2;

struct Request {
  bool read = false;
  int bus = -1;  // bus address (RS-485 only)
  unsigned number = 0;
  unsigned data = 0;
  bool checksumOk = false;
};

std::size_t FrameLength(Mode mode);
// The largest value a word of this mode carries (0x3FFF or 0xFFFF).
unsigned WordMask(Mode mode);

// 7-bit sum of n bytes; the bus adds 0x6F.
uint8_t Checksum(Mode mode, const uint8_t *bytes, std::size_t n);

// bytes holds FrameLength(mode) bytes, header first.
Request ParseRequest(Mode mode, const uint8_t *bytes);

// One frame; read mirrors bit 0 of the request, bus is ignored off the bus.
std::vector<uint8_t> BuildFrame(Mode mode, bool read, int error, int bus,
                                unsigned number, unsigned data);

}  // namespace devsim
