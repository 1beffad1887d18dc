#pragma once
// Texts from files and devices are bytes: UTF-8 from this program, Windows-1252
// from files made on Windows machines. Shown texts are UTF-8; what is stored
// stays as it was read, so that files are written back unchanged.

#include <functional>
#include <string>

namespace platform {

bool IsValidUtf8(const std::string &bytes);
// The bytes when they are valid UTF-8, else read as Windows-1252.
std::string ShownUtf8(const std::string &bytes);
// UTF-8 text in Windows-1252; false (out untouched) when a character has no
// place there.
bool Utf8ToWindows1252(const std::string &utf8, std::string *out);

// ISO-8859-1 bytes as UTF-8: every byte is the character of its value.
std::string Latin1ToUtf8(const std::string &latin1);
// UTF-8 text (else read as Windows-1252, as ShownUtf8 does) in ISO-8859-1; a
// character beyond it is written as the text unmapped gives for it.
std::string Utf8ToLatin1(const std::string &text, const std::function<std::string(char32_t)> &unmapped);
// One character in UTF-8 (U+FFFD for a value that is none).
std::string CodePointToUtf8(char32_t cp);

}  // namespace platform
