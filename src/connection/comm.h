#pragma once
// The communication log "SerialThreadLog.log" in the working directory, or,
// when that is not writable, in the user's state folder
// ($XDG_STATE_HOME/KestrovaleWerke/Veltrano, default ~/.local/state/...).
// Every context may log; the lock of wThreadLogHnd is held for a whole entry
// and is the innermost lock of the program.

constexpr const char *ComLogFileName = "SerialThreadLog.log";
constexpr const char *ComLogSaveName = "LogfileSave.log";
constexpr const char *ComLogStartLine = "/****** Start Log: *******/\n";
constexpr unsigned ComLogDefaultEntryLimit = 5000;

// Writes the time "%H:%M:%S:%3f " and then text, unchanged but for line
// ends, which go to the file as CR LF. breakAfterTime != 0 puts the time on
// a line of its own. After more than the entry limit of entries the file
// becomes "LogfileSave.log" and a fresh log starts with the start line;
// when it cannot be renamed, the log goes on growing.
// Returns the number of bytes of text written, -1 when a write failed (or
// the log is not open), 0 when the time could not be formatted.
int WriteComLog(const char *text, int breakAfterTime);

// Chooses the log's folder, opens the log (emptied) under an exclusive
// advisory lock, stores its handle in wThreadLogHnd and writes the start
// line as the first entry. When another instance holds the log, this one
// writes "SerialThreadLog.<pid>.log" (rotated to "LogfileSave.<pid>.log")
// and says so once on stderr; the rotation follows the same rule. When the log cannot be opened the
// program goes on without it; that is said once on stderr. Returns 0 or -1.
int OpenComLog(void);

// Closes the log under its lock. Returns 0.
int CloseComLog(void);

// Entries after which the log rotates (ComLogDefaultEntryLimit normally).
void SetComLogEntryLimit(unsigned limit);
