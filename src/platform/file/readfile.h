#pragma once
// The one way the program opens a file it reads (parameter, configuration,
// settings, device list): opened without blocking and taken only when it is
// a regular file of at most a bound, read whole at once. A FIFO, a device
// (/dev/zero behind a link), a folder or a file that grows without end then
// cannot hold the reader, and every later read of the stream ends.
#include <cstddef>
#include <cstdio>
#include <string>

enum ReadFileResult {
    ReadFileOk = 0,
    ReadFileMissing = -1,     // there is no such file
    ReadFileNotRegular = -2,  // a FIFO, device, socket or folder: not read
    ReadFileTooLarge = -3,    // more than the bound
    ReadFileFailed = -4,      // it cannot be opened (no access) or read
};

// The bound: far beyond any file of the program, small enough to hold.
inline constexpr std::size_t kReadFileLimit = 64u * 1024u * 1024u;

// Reads the whole regular file at path into bytes. ReadFileOk, else why not,
// with a text for the user in *reason (when given).
int ReadRegularFile(const std::string &path, std::string *bytes, std::string *reason = nullptr,
                    std::size_t limit = kReadFileLimit);

// The whole regular file at path as a read-only stream held in memory
// (seekable; fclose frees it), or nullptr with *result and *reason.
std::FILE *OpenRegularFile(const std::string &path, std::string *reason = nullptr, int *result = nullptr,
                           std::size_t limit = kReadFileLimit);
