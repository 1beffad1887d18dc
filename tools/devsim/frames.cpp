/*
 * Converts between device-side frames and Request values for the three line modes. ParseRequest
 * and BuildFrame size every frame with FrameLength and run Checksum over all bytes but the last,
 * which holds the checksum. In 14-bit mode a word travels as two 7-bit halves; in the other modes
 * each word byte above 0x7F is sent as 0xFF minus itself, with a header flag marking it. A built
 * frame has bit 7 set only in its header, which lets a receiver find where frames start.
 */
#include "frames.h"

namespace devsim {

std::size_t FrameLength(Mode mode) { return mode == Mode::Rs485 ? 7 : 6; }

unsigned WordMask(Mode mode) { return mode == Mode::Rs232_14Bit ? 0x3FFF : 0xFFFF; }

// The sum is cut to 7 bits, so the checksum byte never has bit 7. Example in 16-bit mode: bytes 81
// 00 01 00 00 sum to 0x82, and the checksum is 0x02.
uint8_t Checksum(Mode mode, const uint8_t *bytes, std::size_t n) {
  unsigned sum = mode == Mode::Rs485 ? 0x6F : 0;
  for (std::size_t i = 0; i < n; ++i) sum += bytes[i];
  return static_cast<uint8_t>(sum & 0x7F);
}

namespace {

// Header flags of the four word bytes of a 16-bit or bus frame.
constexpr uint8_t kFlags[4] = {0x40, 0x20, 0x10, 0x08};

}  // namespace

// Reads exactly FrameLength(mode) bytes. A header flag undoes the complement of its byte: header
// 0xC1 with byte 1 equal to 0x7F gives a high number byte of 0xFF - 0x7F = 0x80.
Request ParseRequest(Mode mode, const uint8_t *bytes) {
  Request r;
  const std::size_t len = FrameLength(mode);
  const uint8_t h = bytes[0];
  r.read = (h & 0x01) != 0;
  r.checksumOk = Checksum(mode, bytes, len - 1) == bytes[len - 1];
  if (mode == Mode::Rs232_14Bit) {
    // Each word is two 7-bit halves, high half first, so 0x3FFF is the largest word.
    r.number = (unsigned(bytes[1] & 0x7F) << 7) | (bytes[2] & 0x7F);
    r.data = (unsigned(bytes[3] & 0x7F) << 7) | (bytes[4] & 0x7F);
    return r;
  }
  // The bus address sits in byte 1, so the four word bytes start one byte later.
  const std::size_t first = mode == Mode::Rs485 ? 2 : 1;
  if (mode == Mode::Rs485) r.bus = bytes[1];
  unsigned b[4];
  for (int i = 0; i < 4; ++i) {
    b[i] = bytes[first + i];
    if (h & kFlags[i]) b[i] = 0xFF - b[i];
  }
  r.number = (b[0] << 8) | b[1];
  r.data = (b[2] << 8) | b[3];
  return r;
}

// Header bits are: 7 always set, 0 the read flag, 1..3 the error code. Example in 16-bit mode:
// number 0x0080 has a low byte of 0x80, so it goes out as 0x7F and flag 0x20 is set.
std::vector<uint8_t> BuildFrame(Mode mode, bool read, int error, int bus,
                                unsigned number, unsigned data) {
  std::vector<uint8_t> f(FrameLength(mode), 0);
  f[0] = static_cast<uint8_t>(0x80 | (read ? 0x01 : 0) | ((error & 0x07) << 1));
  if (mode == Mode::Rs232_14Bit) {
    f[1] = (number >> 7) & 0x7F;
    f[2] = number & 0x7F;
    f[3] = (data >> 7) & 0x7F;
    f[4] = data & 0x7F;
  } else {
    std::size_t first = 1;
    if (mode == Mode::Rs485) {
      f[1] = static_cast<uint8_t>(bus & 0x7F);
      first = 2;
    }
    const unsigned b[4] = {(number >> 8) & 0xFF, number & 0xFF, (data >> 8) & 0xFF,
                           data & 0xFF};
    for (int i = 0; i < 4; ++i) {
      unsigned v = b[i];
      if (v > 0x7F) {
        v = 0xFF - v;
        f[0] |= kFlags[i];
      }
      f[first + i] = static_cast<uint8_t>(v);
    }
  }
  // Computed last, so it covers the header with its final flags.
  f.back() = Checksum(mode, f.data(), f.size() - 1);
  return f;
}

}  // namespace devsim
