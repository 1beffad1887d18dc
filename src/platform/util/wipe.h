#pragma once
// Overwriting memory that held a secret (a typed password, the reference it
// is checked against) before it is given back.
#include <cstddef>
#include <string>

// Zeroes size bytes at buffer; done although nothing reads them again.
void WipeBuffer(void *buffer, std::size_t size);

// Zeroes every byte the string owns, also those past its length that an
// earlier, longer text left behind, and empties it. Its capacity stays, so
// that it can take a new secret without leaving a copy in a freed buffer.
void WipeString(std::string &text);
