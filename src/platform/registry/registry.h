#pragma once
// Registry: typed values (text and DWORD) under two root keys, kept in
// REGEDIT4 text files.
//
//   HKEY_CURRENT_USER   VeltranoHome()/user.reg, read and written
//   HKEY_LOCAL_MACHINE  VeltranoMachineDir()/machine.reg, read only
//
// Key paths are written as on Windows ("Software\\KestrovaleWerke\\Veltrano");
// key and value names are found without regard to letter case and keep the
// case they were first written with. Every call returns 0 on success or one
// of the negative REG_ERR_ codes. All calls may be made from any thread.
// A file changed on disk by someone else is read again at the next call.
//
// A file holding lines that are not understood is read as far as sound and
// those lines are kept as they stand on the next write; RegTakeDamageReports
// tells which files these are.
//
// HKEY_LOCAL_MACHINE "HARDWARE\\DEVICEMAP\\SERIALCOMM" is made up from the
// port directory (PortDirectory(): links COM<n> -> device): one text value
// per port whose device exists, named "\\Device\\" + the device's kernel
// name ("\\Device\\BthModem<n>" for rfcomm<n>), holding "COM<n>".

#include <string>
#include <vector>

enum RegRootKey {
    HKEY_CURRENT_USER = 1,
    HKEY_LOCAL_MACHINE = 2,
};

enum RegValueType {
    REG_TYPE_STRING = 1,
    REG_TYPE_DWORD = 4,
};

enum RegError {
    REG_ERR_NOT_FOUND = -1,        // key or value does not exist
    REG_ERR_BUFFER_TOO_SMALL = -2, // the needed size is reported, nothing copied
    REG_ERR_WRONG_TYPE = -3,       // the value holds the other type
    REG_ERR_ACCESS_DENIED = -4,    // a write under HKEY_LOCAL_MACHINE
    REG_ERR_IO = -5,               // the file could not be written
    REG_ERR_INVALID_ARG = -6,      // unknown root, bad name, unstorable value
    REG_ERR_NO_MORE_ITEMS = -7,    // enumeration index past the last value
};

// Text value. With buffer null only *realSize is set: the text's length plus
// one, the size of buffer the second call needs. With a buffer smaller than
// that, REG_ERR_BUFFER_TOO_SMALL (and *realSize). realSize may be null.
int RegReadString(RegRootKey root, const char *subkey, const char *valueName,
                  char *buffer, unsigned bufferSize, unsigned *realSize);

// Creates the key when missing. Texts holding a line break are refused.
int RegWriteString(RegRootKey root, const char *subkey, const char *valueName,
                   const char *text);

// DWORD value (32 bits; a larger number is refused on writing).
int RegReadULong(RegRootKey root, const char *subkey, const char *valueName,
                 unsigned long *value);
int RegWriteULong(RegRootKey root, const char *subkey, const char *valueName,
                  unsigned long value);

int RegRemoveValue(RegRootKey root, const char *subkey, const char *valueName);

// Counts of a key: direct subkeys, values, and the longest subkey name,
// value name and value data (text length without terminator, 4 for a DWORD).
// Every out-parameter may be null.
int RegQueryInfoOnKey(RegRootKey root, const char *subkey,
                      unsigned *subkeyCount, unsigned *valueCount,
                      unsigned *maxSubkeyNameLength, unsigned *maxValueNameLength,
                      unsigned *maxValueDataLength);

// The value at index (0 .. count-1, in the key's order). On entry
// *nameSize and *dataSize are the buffers' sizes in bytes; on return the
// name's length (without terminator) and the bytes of data stored (a text
// with its terminator, 4 for a DWORD). data, dataSize and type may be null
// when only the name is wanted.
int RegEnumerateValue(RegRootKey root, const char *subkey, unsigned index,
                      char *valueName, unsigned *nameSize,
                      unsigned char *data, unsigned *dataSize, int *type);

// A settings file with lines that were not understood.
struct RegDamageReport {
    std::string path;
    int lineCount = 0;        // lines not understood
    int firstLine = 0;        // 1-based number of the first of them
    std::string firstText;    // that line as it stands
};

// The files found damaged since the last call, each version of a file once.
std::vector<RegDamageReport> RegTakeDamageReports();

// A settings file that cannot be written: the first failure of a run is
// told on the error output and kept as a report, later ones are not.
struct RegWriteFailure {
    std::string path;
    std::string reason;
};

// Whether the root's file could be written now (its folder made when
// missing, neither folder nor file write-protected): 0, else an error, told
// as a failed write is.
int RegCheckWritable(RegRootKey root);

// The files found not writable since the last call, each once a run.
std::vector<RegWriteFailure> RegTakeWriteFailures();
