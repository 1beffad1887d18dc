#pragma once
// Texts from files and devices are bytes: UTF-8 from this program, Windows-1252
// from files made on Windows machines. Shown texts are UTF-8; what is stored
// stays as it was read, so that files are written back unchanged.

#include <string>

namespace platform {

bool IsValidUtf8(const std::string &bytes);
// The bytes when they are valid UTF-8, else read as Windows-1252.
std::string ShownUtf8(const std::string &bytes);
// UTF-8 text in Windows-1252; false (out untouched) when a character has no
// place there.
bool Utf8ToWindows1252(const std::string &utf8, std::string *out);

}  // namespace platform
