/*
 * Converts between UTF-8 and single-byte text with one strict decoder (Next), one encoder (Append)
 * and the table kHigh of the bytes 0x80 to 0x9F. Invalid UTF-8 is shown by reading every byte as a
 * character, through kHigh where it applies. Windows-1252 output is built by searching kHigh for
 * characters outside the directly mapped ranges.
 */
#include "platform/util/textcodec.h"

#include <cstdint>

namespace platform {

namespace {

// 0x80..0x9F of Windows-1252; 0 where the code page leaves a hole.
const char32_t kHigh[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                            0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                            0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                            0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Emits one to four bytes by the size of the code point; for example, U+00E9 gives 0xC3 0xA9.
void Append(std::string &out, char32_t cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Decodes one UTF-8 sequence at i; false on a malformed one.
bool Next(const std::string &s, std::size_t &i, char32_t *cp)
{
    auto b = static_cast<std::uint8_t>(s[i]);
    // The lead byte's high bits give the count of continuation bytes; -1 for a stray continuation
    // byte or a lead of 0xF8 and above.
    int extra = b < 0x80 ? 0 : (b >> 5) == 6 ? 1 : (b >> 4) == 14 ? 2 : (b >> 3) == 30 ? 3 : -1;
    if (extra < 0 || s.size() - i <= static_cast<std::size_t>(extra))
        return false;
    // Example: for C3 A9 the lead byte leaves 0x03, and (0x03 << 6) | 0x29 then gives 0xE9.
    char32_t c = extra == 0 ? b : b & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) {
        auto t = static_cast<std::uint8_t>(s[i + k]);
        if ((t & 0xC0) != 0x80)
            return false;
        c = (c << 6) | (t & 0x3F);
    }
    static const char32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    // Rejects overlong forms (C0 80 decodes to 0, below 0x80), values past U+10FFFF and
    // surrogates.
    if (c < kMin[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        return false;
    i += extra + 1;
    *cp = c;
    return true;
}

}  // namespace

bool IsValidUtf8(const std::string &bytes)
{
    char32_t cp;
    for (std::size_t i = 0; i < bytes.size();)
        if (!Next(bytes, i, &cp))
            return false;
    return true;
}

std::string ShownUtf8(const std::string &bytes)
{
    if (IsValidUtf8(bytes))
        return bytes;
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 4);
    for (char ch : bytes) {
        auto b = static_cast<std::uint8_t>(ch);
        // Bytes below 0x80 and from 0xA0 up keep their value; holes in kHigh become U+FFFD.
        char32_t cp = b >= 0x80 && b < 0xA0 ? kHigh[b - 0x80] : b;
        Append(out, cp ? cp : 0xFFFD);
    }
    return out;
}

bool Utf8ToWindows1252(const std::string &utf8, std::string *out)
{
    std::string result;
    char32_t cp;
    for (std::size_t i = 0; i < utf8.size();) {
        if (!Next(utf8, i, &cp))
            return false;
        if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) {
            result += static_cast<char>(cp);
            continue;
        }
        int found = -1;
        // Holes hold 0 and are skipped; a match at k stands for byte 0x80 + k.
        for (int k = 0; k < 32; ++k)
            if (kHigh[k] && kHigh[k] == cp)
                found = k;
        if (found < 0)
            return false;
        result += static_cast<char>(0x80 + found);
    }
    *out = std::move(result);
    return true;
}

std::string Latin1ToUtf8(const std::string &latin1)
{
    std::string out;
    for (char ch : latin1)
        Append(out, static_cast<std::uint8_t>(ch));
    return out;
}

std::string Utf8ToLatin1(const std::string &text, const std::function<std::string(char32_t)> &unmapped)
{
    const std::string utf8 = ShownUtf8(text);
    std::string out;
    char32_t cp;
    // Next ends the loop at the first sequence it cannot decode.
    for (std::size_t i = 0; i < utf8.size() && Next(utf8, i, &cp);) {
        if (cp <= 0xFF)
            out += static_cast<char>(cp);
        else
            out += unmapped(cp);
    }
    return out;
}

std::string CodePointToUtf8(char32_t cp)
{
    std::string out;
    // Append encodes any value it gets, surrogates and values past U+10FFFF included, so those are
    // replaced first.
    Append(out, cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF) ? 0xFFFD : cp);
    return out;
}

}  // namespace platform
