// The real program with no device: after each empty scan the search pauses
// before it scans again, and SIGTERM inside that pause ends the program
// without waiting the pause out. Needs the built program (ctest runs after
// a full build).
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>

#include "support/file_support.h"
#include "support/program_run.h"

namespace fs = std::filesystem;

namespace {

// Seconds of the day stamped on the log line holding position at.
double StampAt(const std::string &log, size_t at)
{
    const size_t line = log.rfind('\n', at) + 1; // npos + 1 == 0
    int h = 0, m = 0, s = 0, ms = 0;
    if (std::sscanf(log.c_str() + line, "%d:%d:%d:%d", &h, &m, &s, &ms) != 4)
        return -1;
    return h * 3600.0 + m * 60.0 + s + ms / 1000.0;
}

class SearchPause : public ::testing::Test {
protected:
    void SetUp() override
    {
        root_ = fs::temp_directory_path() / ("veltrano_pause_" + std::to_string(::getpid()));
        PrepareProgramRoot(root_, {"home/ports"});
    }
    void TearDown() override
    {
        KillProgram(&pid_);
        fs::remove_all(root_);
    }
    fs::path Log() const { return root_ / "bin" / "SerialThreadLog.log"; }

    fs::path root_;
    pid_t pid_ = 0;
};

// The time of day now, as the log stamps it (its seconds of the day).
double Now()
{
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm t{};
    localtime_r(&seconds, &t);
    const double fraction =
        std::chrono::duration<double>(now - std::chrono::system_clock::from_time_t(seconds)).count();
    return t.tm_hour * 3600.0 + t.tm_min * 60.0 + t.tm_sec + fraction;
}

// Whether the process is stopped (its state in /proc).
bool Stopped(pid_t pid)
{
    const std::string stat = ReadBytes("/proc/" + std::to_string(pid) + "/stat");
    const size_t paren = stat.rfind(')');
    return paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] == 'T';
}

// The pause after an empty scan lasts 2 s from the scan's evaluation. The
// signal is sent inside it by design: the test stops the program, reads
// its log, and sends SIGTERM with the program stopped only when the last
// evaluation lies 0.02 to 0.3 s back; else it lets the program go on to its
// next scan. The program's log then shows when it set the end request
// (the line is written after it): inside the pause, no scan may follow.
TEST_F(SearchPause, SigtermInThePauseAfterAnEmptyScanEndsWithoutWaitingItOut)
{
    pid_ = StartProgram(root_, {}, {}, {}, root_ / "stderr.txt");
    int evaluations = 0;
    double sent = -1;
    while (sent < 0) {
        ASSERT_TRUE(AwaitWhileRunning(pid_, 60, [&] { return CountOf(ReadBytes(Log()), "Auswertung:") > evaluations; }))
            << ReadBytes(Log()) << ReadBytes(root_ / "stderr.txt");
        kill(pid_, SIGSTOP);
        ASSERT_TRUE(AwaitWhileRunning(pid_, 10, [&] { return Stopped(pid_); }));
        const std::string log = ReadBytes(Log());
        const double evaluation = StampAt(log, log.rfind("Auswertung:"));
        const double gap = std::fmod(Now() - evaluation + 86400.0, 86400.0);
        if (gap >= 0.02 && gap <= 0.3) {
            kill(pid_, SIGTERM);
            sent = gap;
        }
        evaluations = CountOf(log, "Auswertung:");
        kill(pid_, SIGCONT);
    }
    EXPECT_EQ(FinishProgram(&pid_), 0) << ReadBytes(root_ / "stderr.txt");

    const std::string log = ReadBytes(Log());
    const size_t end = log.find("Signal 'REQUEST End of Program'");
    ASSERT_NE(end, std::string::npos) << log;
    const size_t evaluation = log.rfind("Auswertung:", end);
    ASSERT_NE(evaluation, std::string::npos) << log;
    const double gap = std::fmod(StampAt(log, end) - StampAt(log, evaluation) + 86400.0, 86400.0);
    ASSERT_LT(gap, 2.0 - 0.01) << "SIGTERM came " << sent << " s after the evaluation, but the program set the end "
                               << "request only " << gap << " s after it, when the pause was over\n" << log;
    EXPECT_EQ(log.find("Auswertung:", end), std::string::npos)
        << "the pause was waited out though the end request came inside it\n" << log;
    EXPECT_NE(log.find("'Thread ready to discard'", end), std::string::npos) << log;
}

} // namespace
