// The port trace a technician switches on with VELTRANO_COM_TRACE, as a
// separate program process writes it.
#include "support/pty_link.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

std::string readAll(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class ComTraceFile : public ::testing::Test {
protected:
    // Runs this test program again as the probe (support/trace_probe.cpp)
    // on COM<port> with the trace file; its exit code.
    int runProbe()
    {
        pid_t pid = fork();
        if (pid == 0) {
            setenv("VELTRANO_TRACE_PROBE", std::to_string(pty.com()).c_str(), 1);
            setenv("VELTRANO_TRACE_PROBE_FDS", fdList().c_str(), 1);
            setenv("VELTRANO_COM_TRACE", traceFile().c_str(), 1);
            execl("/proc/self/exe", "trace-probe", static_cast<char *>(nullptr));
            _exit(127);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::string traceFile() const { return home.path() + "/comtrace.txt"; }
    std::string fdList() const { return home.path() + "/fds.txt"; }

    TempHome home;
    PtyLink pty{5};
};

TEST_F(ComTraceFile, HoldsEveryCallAndIsNotHandedToProgramsStarted)
{
    ASSERT_EQ(runProbe(), 0) << readAll(fdList());
    EXPECT_EQ(readAll(traceFile()), "COM5 w 8107\nCOM5 f\n");
    // The program's own open files are handed on only when not
    // close-on-exec; the trace file must not be among them.
    std::string fds = readAll(fdList());
    EXPECT_EQ(fds.find("comtrace"), std::string::npos) << fds;

    // A second run appends.
    ASSERT_EQ(runProbe(), 0);
    EXPECT_EQ(readAll(traceFile()), "COM5 w 8107\nCOM5 f\nCOM5 w 8107\nCOM5 f\n");
}

TEST_F(ComTraceFile, AFullTraceMakesRoomAndKeepsOneOlderGeneration)
{
    // A trace left on for long: at its bound it moves aside, replacing the
    // generation before it, and a fresh file goes on.
    const std::string full(16 << 20, 'x');
    std::ofstream(traceFile() + ".old") << "oldest";
    std::ofstream(traceFile(), std::ios::binary) << full;
    ASSERT_EQ(runProbe(), 0) << readAll(fdList());
    ASSERT_LT(fs::file_size(traceFile()), 100u) << "the full trace grew on";
    EXPECT_EQ(readAll(traceFile()), "COM5 w 8107\nCOM5 f\n");
    EXPECT_EQ(fs::file_size(traceFile() + ".old"), full.size());
}

}  // namespace
