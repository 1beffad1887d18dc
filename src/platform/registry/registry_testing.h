#pragma once
// Hooks for tests of the registry store; the program never calls them.

// Forgets what the store holds, as a restart of the program would: the next
// call reads the files again.
void RegForgetCache();

enum RegCommitFault {
    REG_FAULT_NONE = 0,
    REG_FAULT_CRASH_BEFORE_RENAME, // stop as a crash would: temp file left behind
    REG_FAULT_RENAME_FAILS,        // the rename reports an error
};

// Makes the next file write of the store meet the fault (once).
void RegSetCommitFault(RegCommitFault fault);
