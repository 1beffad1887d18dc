// Parameter table files and the fault words shared with the command line.
#include <cstdio>
#include <fstream>
#include <sstream>

#include "devsim.h"

namespace devsim {

namespace {

// Decimal or 0x hex, with an optional sign; the whole word must be a number.
bool ParseNumber(const std::string &word, long &out) {
  // Accepts an optional sign, then an optional 0x or 0X prefix, then at most 9 digits; for example
  // "-0x10" sets base 16, reads 16 and yields -16, while a bare "0x" or "-" fails because no digit
  // follows.
  if (word.empty()) return false;
  std::size_t pos = 0;
  bool negative = false;
  if (word[0] == '-' || word[0] == '+') {
    negative = word[0] == '-';
    pos = 1;
  }
  int base = 10;
  if (word.compare(pos, 2, "0x") == 0 || word.compare(pos, 2, "0X") == 0) {
    base = 16;
    pos += 2;
  }
  if (pos >= word.size() || word.size() - pos > 9) return false;
  long v = 0;
  for (; pos < word.size(); ++pos) {
    const char c = word[pos];
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else return false;
    v = v * base + d;
  }
  out = negative ? -v : v;
  return true;
}

// Matches "key=N" with a non-negative N; for example "delay=250" with key "delay" gives 250, and
// "delay=-1" is rejected.
bool ParseWordValue(const std::string &word, const char *key, long &out) {
  const std::string prefix = std::string(key) + "=";
  return word.compare(0, prefix.size(), prefix) == 0 &&
         ParseNumber(word.substr(prefix.size()), out) && out >= 0;
}

std::string LineError(int line, const std::string &what) {
  return "line " + std::to_string(line) + ": " + what;
}

}  // namespace

// Each word adds to f rather than replacing it, so several words build one fault; only "none"
// clears every field. A bare "garbage" means 3; each numeric form returns false when out of range,
// leaving f unchanged.
bool ParseFaultWord(const std::string &word, Fault &f) {
  long v = 0;
  if (word == "none") f = Fault{};
  else if (word == "silent") f.silent = true;
  else if (word == "badsum") f.badChecksum = true;
  else if (word == "wrongnum") f.wrongNumber = true;
  else if (word == "truncate") f.truncate = true;
  else if (word == "garbage") f.garbage = 3;
  else if (ParseWordValue(word, "garbage", v) && v <= 256) f.garbage = int(v);
  else if (ParseWordValue(word, "bit7", v) && v >= 1 && v <= 9) f.bit7Byte = int(v);
  else if (ParseWordValue(word, "error", v) && v >= 1 && v <= 7) f.errorCode = int(v);
  else if (ParseWordValue(word, "delay", v) && v <= 600000) f.delayMs = int(v);
  else if (ParseWordValue(word, "count", v) && v <= 1000000) f.count = int(v);
  else return false;
  return true;
}

// Builds into a local map and moves it into devices only on success, so the caller's map is left
// untouched on any error.
bool ParseTable(const std::string &text, Mode mode, std::map<int, Device> &devices,
                std::string &error) {
  const bool bus = mode == Mode::Rs485;
  const long maxNumber = WordMask(mode);
  const long minValue = mode == Mode::Rs232_14Bit ? -0x2000 : -0x8000;
  std::map<int, Device> result;
  // Outside RS-485 mode, every parameter goes to the single kSingle device and address sections
  // are rejected; on a bus, parameters must follow a section.
  Device *current = bus ? nullptr : &result[kSingle];
  std::istringstream in(text);
  std::string raw;
  int lineNo = 0;
  while (std::getline(in, raw)) {
    ++lineNo;
    // Anything from '#' onward is a comment; lines that become blank are skipped.
    const std::string line = raw.substr(0, raw.find('#'));
    std::istringstream words(line);
    std::string first;
    if (!(words >> first)) continue;

    if (first[0] == '[') {
      // "[address N]"
      const std::size_t open = line.find('['), close = line.rfind(']');
      std::istringstream inside(close == std::string::npos
                                    ? std::string()
                                    : line.substr(open + 1, close - open - 1));
      std::string key, num, extra;
      long addr = 0;
      // The header is valid only if ']' is its last non-blank character and exactly the two words
      // "address" and a number sit inside the brackets.
      if (close == std::string::npos || line.find_first_not_of(" \t\r", close + 1) !=
                                            std::string::npos ||
          !(inside >> key >> num) || key != "address" || !ParseNumber(num, addr) ||
          (inside >> extra)) {
        error = LineError(lineNo, "expected [address N]");
        return false;
      }
      if (!bus) {
        error = LineError(lineNo, "address sections belong to an RS-485 bus");
        return false;
      }
      if (addr < 1 || addr > 127) {
        error = LineError(lineNo, "bus address must be 1..127");
        return false;
      }
      // Repeating an address reopens the same device, so its parameters merge with the earlier
      // section.
      current = &result[int(addr)];
      continue;
    }

    if (!current) {
      error = LineError(lineNo, "parameter outside an [address N] section");
      return false;
    }
    std::string word;
    if (first == "fault") {
      while (words >> word) {
        if (!ParseFaultWord(word, current->fault)) {
          error = LineError(lineNo, "unknown fault '" + word + "'");
          return false;
        }
      }
      continue;
    }

    long number = 0, value = 0;
    std::string valueWord;
    if (!ParseNumber(first, number) || number < 0 || number > maxNumber) {
      error = LineError(lineNo, "bad parameter number '" + first + "'");
      return false;
    }
    // Values may be negative down to minValue.
    if (!(words >> valueWord) || !ParseNumber(valueWord, value) || value < minValue ||
        value > maxNumber) {
      error = LineError(lineNo, "bad value for parameter " + std::to_string(number));
      return false;
    }
    Param p;
    // A negative value is stored as its two's-complement bits within the word mask.
    p.value = unsigned(value) & WordMask(mode);
    Fault f;
    bool hasFault = false;
    // Trailing words may mix flags and fault words; all fault words on the line combine into one
    // fault for this parameter.
    while (words >> word) {
      if (word == "ro") p.readOnly = true;
      else if (word == "unknown") p.unknown = true;
      else if (ParseFaultWord(word, f)) hasFault = true;
      else {
        error = LineError(lineNo, "unknown word '" + word + "'");
        return false;
      }
    }
    // A repeated parameter number replaces the earlier entry, but its earlier fault stays unless
    // this line names a new one.
    current->params[int(number)] = p;
    if (hasFault) current->paramFaults[int(number)] = f;
  }
  // Only bus mode can end with no device, because single-device mode created kSingle up front.
  if (bus && result.empty()) {
    error = "no [address N] section: the bus has no device";
    return false;
  }
  devices = std::move(result);
  return true;
}

bool LoadTable(const std::string &path, Mode mode, std::map<int, Device> &devices,
               std::string &error) {
  // Opened in binary mode, so a '\r' stays in each line; the header check and the word splitting
  // both tolerate it.
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot read " + path;
    return false;
  }
  std::ostringstream text;
  text << in.rdbuf();
  if (!ParseTable(text.str(), mode, devices, error)) {
    // Parse errors already carry the line number; the path is prefixed here.
    error = path + ": " + error;
    return false;
  }
  return true;
}

std::string Hex(const std::vector<uint8_t> &bytes) {
  std::string s;
  char buf[4];
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Four bytes fit " XX" plus the terminator; for example {0x01, 0xAB} gives "01 AB".
    std::snprintf(buf, sizeof buf, i ? " %02X" : "%02X", bytes[i]);
    s += buf;
  }
  return s;
}

}  // namespace devsim
