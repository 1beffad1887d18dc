#include "connection/comm.h"

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <vector>

#include "connection/threadsafe_vars.h"
#include "platform/file/filelock.h"
#include "platform/file/safewrite.h"

// All guarded by the lock of wThreadLogHnd.
static std::FILE *logFile = nullptr;
static uint32_t entryCount = 0;
static unsigned entryLimit = ComLogDefaultEntryLimit;
static bool openFailureReported = false;
static bool ownLogReported = false;

// Where the two log files lie: the working directory, or the user's state
// folder when the working directory is not writable (a program installed
// system-wide).
static std::string logFolder;
static std::string logPath = ComLogFileName;
static std::string savePath = ComLogSaveName;

// Handle value stored in wThreadLogHnd while the log is open.
static constexpr int LogHandleOpen = 1;

// "%H:%M:%S:%3f " (or with a trailing LF) into buf; returns the length the
// text needs, like snprintf, so a call with size 0 probes the size.
static int FormatTimeText(char *buf, size_t size, bool breakAfterTime)
{
    using namespace std::chrono;
    auto now = system_clock::now();
    std::time_t seconds = system_clock::to_time_t(now);
    int millis = static_cast<int>(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000);
    std::tm local{};
    {
        // std::localtime shares one buffer between callers.
        static std::mutex timeMutex;
        std::lock_guard<std::mutex> g(timeMutex);
        std::tm *t = std::localtime(&seconds);
        if (!t)
            return -1;
        local = *t;
    }
    return std::snprintf(buf, size, "%02d:%02d:%02d:%03d %s", local.tm_hour, local.tm_min,
                         local.tm_sec, millis, breakAfterTime ? "\n" : "");
}

// Writes text with every lone LF as CR LF. Returns strlen(text) or -1.
static int WriteCrLf(std::FILE *f, const char *text)
{
    size_t len = std::strlen(text);
    size_t start = 0;
    for (size_t i = 0; i < len; i++) {
        if (text[i] != '\n' || (i > 0 && text[i - 1] == '\r'))
            continue;
        if (std::fwrite(text + start, 1, i - start, f) != i - start || std::fputs("\r\n", f) < 0)
            return -1;
        start = i + 1;
    }
    if (std::fwrite(text + start, 1, len - start, f) != len - start)
        return -1;
    return static_cast<int>(len);
}

// name with this process's id before its extension, in the log's folder:
// "SerialThreadLog.log" becomes "SerialThreadLog.1234.log".
static std::string OwnName(const char *name)
{
    std::string own = name;
    const size_t dot = own.rfind('.');
    own.insert(dot == std::string::npos ? own.size() : dot, "." + std::to_string(CurrentProcessId()));
    return logFolder + own;
}

// Caller holds wThreadLogHnd. Opens the log, emptied, under its lock.
// Another instance that runs from the same folder holds the
// log already: then this process writes a log of its own, and rotates it to
// a save file of its own, and says so once.
static void OpenLogFile(int *handle)
{
    bool held = false;
    logFile = OpenLockedFile(logPath.c_str(), true, &held);
    if (!logFile && held) {
        const std::string shared = logPath;
        logPath = OwnName(ComLogFileName);
        savePath = OwnName(ComLogSaveName);
        logFile = OpenLockedFile(logPath.c_str(), true, &held);
        if (logFile && !ownLogReported) {
            ownLogReported = true;
            std::fprintf(stderr,
                         "The communication log %s is in use by another instance of the program; "
                         "this one writes %s.\n",
                         shared.c_str(), logPath.c_str());
        }
    }
    *handle = logFile ? LogHandleOpen : 0;
    if (!logFile && !openFailureReported) {
        openFailureReported = true;
        std::fprintf(stderr, "Cannot open the communication log %s: %s; going on without it.\n",
                     logPath.c_str(), held ? "in use by another instance" : std::strerror(errno));
    }
}

// Caller holds wThreadLogHnd.
static void ChooseLogFolder()
{
    logFolder.clear();
    if (IsWriteProtected(".")) {
        const std::string dir = UserStateDirectory();
        if (!dir.empty())
            logFolder = dir + "/";
    }
    logPath = logFolder + ComLogFileName;
    savePath = logFolder + ComLogSaveName;
}

// Caller holds wThreadLogHnd.
static void CloseLogFile(int *handle)
{
    if (logFile)
        std::fclose(logFile);
    logFile = nullptr;
    *handle = 0;
}

// Caller holds wThreadLogHnd. The full log is moved aside while it is
// still open and locked, so that no other instance takes the name between
// the two files; the fresh log is opened under the same rule as the first.
static void RotateLog(int *handle)
{
    entryCount = 0;
    std::remove(savePath.c_str());
    // When the log cannot be moved aside, emptying it would lose its
    // entries: the log goes on where it is.
    if (std::rename(logPath.c_str(), savePath.c_str()) != 0)
        return;
    std::FILE *full = logFile;
    OpenLogFile(handle);
    if (full)
        std::fclose(full);
    if (logFile) {
        WriteCrLf(logFile, ComLogStartLine);
        std::fflush(logFile);
    }
}

int WriteComLog(const char *text, int breakAfterTime)
{
    int size = FormatTimeText(nullptr, 0, breakAfterTime != 0);
    if (size <= 0)
        return 0;
    std::vector<char> timeText(static_cast<size_t>(size) + 1);
    if (FormatTimeText(timeText.data(), timeText.size(), breakAfterTime != 0) <= 0)
        return 0;

    int *handle = GetPointerTowThreadLogHnd();
    int result = -1;
    if (logFile && WriteCrLf(logFile, timeText.data()) >= 0) {
        result = WriteCrLf(logFile, text ? text : "");
        std::fflush(logFile);
    }
    entryCount++;
    if (entryCount > entryLimit)
        RotateLog(handle);
    ReleasePointerTowThreadLogHnd();
    return result;
}

int OpenComLog(void)
{
    int *handle = GetPointerTowThreadLogHnd();
    CloseLogFile(handle);
    ChooseLogFolder();
    OpenLogFile(handle);
    entryCount = 0;
    bool opened = logFile != nullptr;
    ReleasePointerTowThreadLogHnd();
    if (!opened)
        return -1;
    WriteComLog(ComLogStartLine, 0);
    return 0;
}

int CloseComLog(void)
{
    int *handle = GetPointerTowThreadLogHnd();
    CloseLogFile(handle);
    ReleasePointerTowThreadLogHnd();
    return 0;
}

void SetComLogEntryLimit(unsigned limit)
{
    GetPointerTowThreadLogHnd();
    entryLimit = limit;
    ReleasePointerTowThreadLogHnd();
}
