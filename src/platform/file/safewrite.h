#pragma once
// The one way the program writes a file it keeps: the whole content goes to
// a unique temporary file beside the target, which is flushed to disk and
// renamed over the target, and the folder is flushed after. A crash or a
// failed write leaves the old file or the new one, never a mix; what a
// crash leaves beside it is removed by the next write.
#include <functional>
#include <string>

enum SafeWriteResult {
    SafeWriteOk = 0,
    SafeWriteFailed = -1,    // the folder or the disk refused; the target is as it was
    SafeWriteProtected = -2, // the target or its folder is write-protected; nothing written
};

// Writes bytes to path. A link is written through to the file it names; an
// existing target keeps its permission bits, a new one gets those the umask
// allows. A target or folder without any write permission is refused even
// where the process could override it (root). beforeRename, when given, runs
// after the temporary file is flushed; false stops there (tests stand in for
// a crash with it), and the temporary file is left behind only when
// keepTemporaryOnStop is true.
int WriteFileSafely(const std::string &path, const std::string &bytes,
                    const std::function<bool()> &beforeRename = {}, bool keepTemporaryOnStop = false);

// Removes the temporary files of path that a writer left when it died
// before its rename (".name.XXXXXX" beside the file, no longer held by
// their writer); every other file stays. Each write does it first.
void RemoveStaleTemporaries(const std::string &path);

// The text for a user: what went wrong with path, from a result above.
std::string SafeWriteReason(int result);

// True when path (a file or folder) has no write permission at all or this
// process may not write it.
bool IsWriteProtected(const std::string &path);

// The user's state folder of the program: $XDG_STATE_HOME, else
// ~/.local/state, with "/KestrovaleWerke/Veltrano"; made when missing.
// Empty when it cannot be made.
std::string UserStateDirectory();
