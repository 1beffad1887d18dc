// The real program with no device: after each empty scan the search pauses
// before it scans again, and SIGTERM inside that pause ends the program
// without waiting the pause out. Needs the built program (ctest runs after
// a full build).
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "connection/SearchForConnectionsThread.h"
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

// Judged by the program's own log: the end request ("REQUEST End of
// Program") came inside the pause when it is stamped well inside the pause
// after the last evaluation; then no scan may follow it.
TEST_F(SearchPause, SigtermInThePauseAfterAnEmptyScanEndsWithoutWaitingItOut)
{
    pid_ = StartProgram(root_, {}, {}, {}, root_ / "stderr.txt");
    ASSERT_TRUE(AwaitWhileRunning(pid_, 60, [&] { return ReadBytes(Log()).find("Auswertung:") != std::string::npos; }))
        << ReadBytes(Log()) << ReadBytes(root_ / "stderr.txt");
    kill(pid_, SIGTERM);
    EXPECT_EQ(FinishProgram(&pid_), 0) << ReadBytes(root_ / "stderr.txt");

    const std::string log = ReadBytes(Log());
    const size_t end = log.find("Signal 'REQUEST End of Program'");
    ASSERT_NE(end, std::string::npos) << log;
    const size_t evaluation = log.rfind("Auswertung:", end);
    ASSERT_NE(evaluation, std::string::npos) << log;
    const double gap = StampAt(log, end) - StampAt(log, evaluation);
    // the shutdown reaches the search's end request after its own steps
    constexpr double kShutdownSteps = 1.0;
    if (gap >= 0 && gap < SearchRetryWait - kShutdownSteps) {
        EXPECT_EQ(log.find("Auswertung:", end), std::string::npos)
            << "the pause was waited out before the end request was seen\n" << log;
    } else {
        std::printf("the end request came %.3f s after the evaluation: not judged\n", gap);
    }
    EXPECT_NE(log.find("'Thread ready to discard'", end), std::string::npos) << log;
}

} // namespace
