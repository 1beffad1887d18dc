#pragma once
// IPv4 addresses of the Ethernet link as text and as numbers: the
// unchecked conversions and the checked parse of a typed address.
#include <cstdint>

// Size of the text made by IpInteger_to_IpString (15 characters at most).
constexpr int IpTextSize = 16;

// "a.b.c.d" to a << 24 | b << 16 | c << 8 | d, each group read as an
// unsigned decimal; nothing is checked (missing groups count 0).
void IpString_to_IpInteger(const char *text, uint32_t *value);

// Clears the 16-character buffer and writes the dotted text, highest byte
// first.
void IpInteger_to_IpString(char *buffer, uint32_t value);

// Checks a typed address: exactly three dots among the first 20
// characters and four octets 0..255, else a "Warning" box and -1. With a
// configuration index other than -1, a value that differs from that
// parameter's physical value marks the parameter as changed (tree image,
// LF_MODIFIED). Stores the value and returns 0.
int Check_NW_Address(const char *text, uint32_t *value, int configIndex);

// The warning for an octet outside 0..255.
void Message_out(const char *text, unsigned long octet);
