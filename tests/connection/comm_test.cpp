// The communication log, written into a temporary working directory.
#include "connection/comm.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "connection/threadsafe_vars.h"
#include "platform/file/filelock.h"
#include "support/file_support.h"

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// True when text holds a time stamp "HH:MM:SS:mmm " at pos.
bool TimeAt(const std::string &text, size_t pos)
{
    // Each '9' in the shape stands for one digit and every other character must match as written;
    // the shape is 13 characters long, which is why MaskTimes steps 13 past a stamp.
    const char *shape = "99:99:99:999 ";
    for (size_t i = 0; shape[i]; i++) {
        // A stamp cut off by the end of the text is not a stamp, so "12:00:0" at the end stays
        // unmasked.
        if (pos + i >= text.size())
            return false;
        char c = text[pos + i];
        if (shape[i] == '9' ? (c < '0' || c > '9') : c != shape[i])
            return false;
    }
    // Only the shape has been checked so far, so the ranges are checked here: hours below 24,
    // minutes below 60, seconds up to 60. "25:00:00:000 " is left as it stands, and the
    // millisecond digits are not range checked.
    return std::stoi(text.substr(pos, 2)) < 24 && std::stoi(text.substr(pos + 3, 2)) < 60 &&
           std::stoi(text.substr(pos + 6, 2)) < 61;
}

// The text with every time stamp replaced by "<t>".
std::string MaskTimes(const std::string &text)
{
    std::string out;
    // Copies the text one character at a time and puts "<t>" in place of each stamp, so
    // "12:00:01:005 x" becomes "<t>x".
    for (size_t i = 0; i < text.size();) {
        if (TimeAt(text, i)) {
            out += "<t>";
            i += 13;
        } else {
            out += text[i++];
        }
    }
    return out;
}

class ComLogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        oldDir_ = fs::current_path();
        // The seed and the test name give each test its own folder. remove_all clears whatever an
        // earlier run with the same seed left there.
        dir_ = fs::temp_directory_path() /
               ("vt_comlog_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        // The log files appear in the working folder, and Log() and Saved() read them from dir_.
        fs::current_path(dir_);
    }
    void TearDown() override
    {
        // The log is closed before the folder is deleted, and the limit is reset so a test that
        // lowered it does not affect the next one.
        CloseComLog();
        SetComLogEntryLimit(ComLogDefaultEntryLimit);
        fs::current_path(oldDir_);
        fs::remove_all(dir_);
    }
    std::string Log() { return ReadBytes(dir_ / ComLogFileName); }
    std::string Saved() { return ReadBytes(dir_ / ComLogSaveName); }

    fs::path oldDir_, dir_;
};

TEST_F(ComLogTest, StartLineAndEntriesCarryTheTimeAndCrLf)
{
    ASSERT_EQ(OpenComLog(), 0);
    // The result is the length of the text passed in (18 here), not the byte count written with
    // the stamp and CR.
    EXPECT_EQ(WriteComLog("FUNCT: 'Test' one\n", 0), 18);
    EXPECT_EQ(WriteComLog("no line end", 0), 11);
    EXPECT_EQ(WriteComLog("\nafter", 0), 6);
    // Every call gets one leading stamp and each LF becomes CR LF. A call with no LF leaves the
    // next call's stamp on the same line, as after "no line end".
    EXPECT_EQ(MaskTimes(Log()), "<t>/****** Start Log: *******/\r\n"
                                "<t>FUNCT: 'Test' one\r\n"
                                "<t>no line end<t>\r\nafter");
}

TEST_F(ComLogTest, BreakAfterTimePutsTheTimeOnItsOwnLine)
{
    ASSERT_EQ(OpenComLog(), 0);
    // Device-list lines already end in CR LF; they must not gain a second CR.
    WriteComLog("COM3|ADR:NO_BUS|DEVICE:[7]|FW:[12]|\r\nCOM4|ADR:NO_BUS|DEVICE:NO DEVICE|\r\n", 1);
    std::string log = Log();
    // Drops the start line so only the one entry is compared.
    std::string entry = log.substr(log.find("\r\n") + 2);
    EXPECT_EQ(MaskTimes(entry), "<t>\r\nCOM3|ADR:NO_BUS|DEVICE:[7]|FW:[12]|\r\n"
                                "COM4|ADR:NO_BUS|DEVICE:NO DEVICE|\r\n");
}

TEST_F(ComLogTest, TimeIsTheWallClock)
{
    ASSERT_EQ(OpenComLog(), 0);
    std::time_t now = std::time(nullptr);
    std::tm local = *std::localtime(&now);
    std::string log = Log();
    int h = std::stoi(log.substr(0, 2)), m = std::stoi(log.substr(3, 2)),
        s = std::stoi(log.substr(6, 2));
    // The stamp is compared with the clock as seconds of the day, allowing up to 2 seconds between
    // writing the start line and reading the time.
    int diff = (h * 3600 + m * 60 + s) - (local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec);
    EXPECT_LE(std::abs(diff) % (24 * 3600), 2) << log;
}

TEST_F(ComLogTest, OpeningTruncatesTheOldLog)
{
    {
        // A log left by an earlier run, which OpenComLog must empty.
        std::ofstream(dir_ / ComLogFileName) << "old run\n";
    }
    ASSERT_EQ(OpenComLog(), 0);
    EXPECT_EQ(Log().find("old run"), std::string::npos);
}

TEST_F(ComLogTest, RotatesAfterMoreThanTheLimit)
{
    // With a limit of 3 the first start line counts as entry 1, so a and b are entries 2 and 3,
    // and c, entry 4, triggers the rotation. The saved file then holds start, a, b and c, which is
    // 4 CR LF.
    SetComLogEntryLimit(3);
    ASSERT_EQ(OpenComLog(), 0); // entry 1
    WriteComLog("a\n", 0);
    WriteComLog("b\n", 0);
    EXPECT_FALSE(fs::exists(dir_ / ComLogSaveName));
    WriteComLog("c\n", 0); // entry 4 > 3: rotate
    ASSERT_TRUE(fs::exists(dir_ / ComLogSaveName));
    EXPECT_EQ(CountOf(Saved(), "\r\n"), 4);
    EXPECT_NE(Saved().find(" c\r\n"), std::string::npos);
    // The log that follows a rotation begins with a start line that has no stamp and is not
    // counted, so d, e, f and g are entries 1 to 4 and g rotates. The new saved file replaces the
    // old one and holds 5 lines.
    EXPECT_EQ(Log(), "/****** Start Log: *******/\r\n"); // no time, not counted

    for (const char *t : {"d\n", "e\n", "f\n"})
        WriteComLog(t, 0);
    EXPECT_EQ(Saved().find(" d\r\n"), std::string::npos);
    WriteComLog("g\n", 0); // fourth entry after the rotation: rotate again
    std::string saved = Saved();
    EXPECT_EQ(saved.rfind("/****** Start Log: *******/\r\n", 0), 0u) << saved;
    EXPECT_EQ(saved.find(" a\r\n"), std::string::npos);
    EXPECT_EQ(CountOf(saved, "\r\n"), 5); // start line + d e f g
    EXPECT_EQ(Log(), "/****** Start Log: *******/\r\n");
}

TEST_F(ComLogTest, RotatesAtTheRealLimit)
{
    ASSERT_EQ(OpenComLog(), 0);
    // At the default limit of 5000 the start line plus 4999 entries still fit. "last" is entry
    // 5001, so the saved file holds 5001 lines.
    for (int i = 2; i <= 5000; i++)
        WriteComLog("entry\n", 0);
    EXPECT_FALSE(fs::exists(dir_ / ComLogSaveName));
    WriteComLog("last\n", 0);
    ASSERT_TRUE(fs::exists(dir_ / ComLogSaveName));
    EXPECT_EQ(CountOf(Saved(), "\r\n"), 5001);
    EXPECT_EQ(Log(), "/****** Start Log: *******/\r\n");
}

TEST_F(ComLogTest, ThreadsWriteWholeEntries)
{
    ASSERT_EQ(OpenComLog(), 0);
    const int perThread = 200;
    std::vector<std::thread> threads;
    // Four threads each write 200 two-line entries and alternate the break flag. Entries that
    // interleave would split an entry or put a stamp inside one.
    for (int t = 0; t < 4; t++)
        threads.emplace_back([t] {
            std::string text = "thread " + std::to_string(t) + " line one\nline two\n";
            for (int i = 0; i < perThread; i++)
                WriteComLog(text.c_str(), i % 2);
        });
    for (auto &th : threads)
        th.join();
    std::string log = Log();
    // Cut the masked log into entries; each must be one whole entry.
    std::string rest = MaskTimes(log.substr(log.find("\r\n") + 2));
    int entries = 0;
    for (size_t pos = 0; pos < rest.size(); entries++) {
        size_t next = rest.find("<t>", pos + 3);
        std::string e = rest.substr(pos, next == std::string::npos ? std::string::npos : next - pos);
        bool whole = false;
        for (int t = 0; t < 4; t++)
            for (const char *brk : {"", "\r\n"})
                whole |= e == "<t>" + std::string(brk) + "thread " + std::to_string(t) +
                                  " line one\r\nline two\r\n";
        EXPECT_TRUE(whole) << e;
        pos = next == std::string::npos ? rest.size() : next;
    }
    EXPECT_EQ(entries, 4 * perThread);
    // Counting "line two" in the unmasked log confirms that no entry was lost, whatever the split
    // found.
    EXPECT_EQ(CountOf(log, "line two"), 4 * perThread);
}

TEST_F(ComLogTest, ALogThatCannotBeMovedAsideGoesOnGrowing)
{
    // A folder with content in the way of the saved generation.
    fs::create_directories(dir_ / ComLogSaveName / "keep");
    SetComLogEntryLimit(3);
    ASSERT_EQ(OpenComLog(), 0);
    for (const char *t : {"a\n", "b\n", "c\n", "d\n", "e\n", "f\n", "g\n", "h\n"})
        WriteComLog(t, 0);
    const std::string log = Log();
    for (const char *t : {" a\r\n", " b\r\n", " c\r\n", " d\r\n", " h\r\n"})
        EXPECT_NE(log.find(t), std::string::npos) << t << log;
    EXPECT_EQ(CountOf(log, "Start Log"), 1);
    EXPECT_TRUE(fs::is_directory(dir_ / ComLogSaveName / "keep"));
}

TEST_F(ComLogTest, AReadOnlyWorkingFolderSendsTheLogToTheStateFolder)
{
    const fs::path state = dir_.string() + "_state";
    const char *previous = std::getenv("XDG_STATE_HOME");
    const std::string kept = previous ? previous : "";
    setenv("XDG_STATE_HOME", state.c_str(), 1);
    // Only read and search permission, so the log cannot be created in the working folder.
    // XDG_STATE_HOME points at a fresh folder instead, and its earlier value is put back
    // afterwards.
    fs::permissions(dir_, fs::perms::owner_read | fs::perms::owner_exec);
    ASSERT_EQ(OpenComLog(), 0);
    WriteComLog("here\n", 0);
    CloseComLog();
    fs::permissions(dir_, fs::perms::owner_all);
    if (previous)
        setenv("XDG_STATE_HOME", kept.c_str(), 1);
    else
        unsetenv("XDG_STATE_HOME");

    EXPECT_FALSE(fs::exists(dir_ / ComLogFileName));
    // The log ends up under a fixed subpath of the state folder, not in the working folder.
    const std::string log = ReadBytes(state / "KestrovaleWerke" / "Veltrano" / ComLogFileName);
    EXPECT_NE(log.find(" here\r\n"), std::string::npos) << log;
    fs::remove_all(state);

    // A writable working folder takes it again.
    ASSERT_EQ(OpenComLog(), 0);
    EXPECT_TRUE(fs::exists(dir_ / ComLogFileName));
}

// Another instance holds the log: this process writes and rotates a log of
// its own, says so once, and leaves the other's two files alone.
TEST_F(ComLogTest, ALogHeldByAnotherInstanceIsLeftAlone)
{
    std::ofstream(dir_ / ComLogSaveName) << "saved by the other\n";
    bool held = false;
    // The locked file stands in for another instance holding the shared log name.
    std::FILE *other = OpenLockedFile(ComLogFileName, false, &held);
    ASSERT_NE(other, nullptr);
    std::fputs("the other's run\n", other);
    std::fflush(other);

    const std::string pid = std::to_string(getpid());
    // While the shared names are held, this process uses names that carry its pid.
    const fs::path own = dir_ / ("SerialThreadLog." + pid + ".log");
    const fs::path ownSaved = dir_ / ("LogfileSave." + pid + ".log");
    ::testing::internal::CaptureStderr();
    SetComLogEntryLimit(3);
    // Limit 3: start, a and b fill the own log, and c rotates it into the own saved file with 4
    // lines. Reopening empties the own log, so it keeps one start line and "second run".
    ASSERT_EQ(OpenComLog(), 0); // entry 1
    for (const char *t : {"a\n", "b\n", "c\n", "d\n"})
        WriteComLog(t, 0); // c rotates
    CloseComLog();
    ASSERT_EQ(OpenComLog(), 0); // the other still holds it
    WriteComLog("second run\n", 0);
    const std::string err = ::testing::internal::GetCapturedStderr();
    // Two opens while the log is held print the notice only once, and it names the own file.
    EXPECT_EQ(CountOf(err, "in use by another instance"), 1) << err;
    EXPECT_NE(err.find(own.filename().string()), std::string::npos) << err;

    EXPECT_EQ(ReadBytes(dir_ / ComLogFileName), "the other's run\n");
    EXPECT_EQ(Saved(), "saved by the other\n");
    const std::string saved = ReadBytes(ownSaved);
    EXPECT_EQ(CountOf(saved, "\r\n"), 4) << saved;
    EXPECT_NE(saved.find(" c\r\n"), std::string::npos) << saved;
    const std::string log = ReadBytes(own);
    EXPECT_EQ(CountOf(log, "Start Log"), 1) << log;
    EXPECT_NE(log.find(" second run\r\n"), std::string::npos) << log;

    // Once the other has ended, the log is this process's again.
    CloseComLog();
    // Closing the other file releases the lock, so the next open takes the shared name back and
    // empties it.
    std::fclose(other);
    ASSERT_EQ(OpenComLog(), 0);
    WriteComLog("alone\n", 0);
    EXPECT_NE(Log().find(" alone\r\n"), std::string::npos);
    EXPECT_EQ(Log().find("the other's run"), std::string::npos);
}

TEST_F(ComLogTest, UnopenableLogFailsWritesButGoesOn)
{
    // Opening fails with -1, later writes also return -1, the message on stderr names the file,
    // and the shared handle stays 0.
    fs::create_directory(dir_ / ComLogFileName); // a directory cannot be opened as the log
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(OpenComLog(), -1);
    EXPECT_EQ(WriteComLog("lost\n", 0), -1);
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(ComLogFileName), std::string::npos);
    EXPECT_EQ(*GetPointerTowThreadLogHnd(), 0);
    ReleasePointerTowThreadLogHnd();
}

} // namespace
