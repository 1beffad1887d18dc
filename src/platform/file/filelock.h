#pragma once
// A file that one process writes at a time: held by an exclusive advisory
// lock (flock) from its opening until it is closed, so that another
// instance of the program sees it is taken before it writes.
#include <cstdio>

// Opens path for writing (made when missing) and takes its lock without
// waiting. With the lock the file is returned, emptied when empty is true,
// else positioned at its end. Without it nullptr: *heldElsewhere tells
// whether another open file holds the lock (else the file could not be
// opened, errno says why). The lock ends with fclose.
std::FILE *OpenLockedFile(const char *path, bool empty, bool *heldElsewhere);

// The id of this process, for names of files of its own.
int CurrentProcessId();
