// The real program on the X server given a parameter file on its command
// line that never ends: a FIFO (an ordinary open waits for a writer for
// ever) or a link to /dev/zero. The main window shows, the box that says
// why the file is not read shows over it, and SIGTERM ends the program
// through its shutdown while the box is open.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "support/x_program.h"

namespace fs = std::filesystem;

namespace {

class XFiles : public XProgramTest {
protected:
    XFiles() : XProgramTest("xfiles", {"files"}) {}
};

TEST_P(XFiles, AFileThatNeverEndsLeavesTheWindowAndTellsWhy)
{
    const fs::path fifo = root_ / "files" / "pipe.ozr";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const fs::path zero = root_ / "files" / "zero.ozr";
    fs::create_symlink("/dev/zero", zero);
    for (const fs::path &file : {fifo, zero}) {
        SCOPED_TRACE(file);
        ASSERT_NO_FATAL_FAILURE(Start({}, {}, {file.string()}));
        // the title is matched as a pattern
        const unsigned long box = Desktop().AwaitWindow(pid_, "Error! \\(file_funct 99\\)");
        ASSERT_NE(box, 0u) << "no box on the screen" << Told();
        const XRect place = Desktop().Geometry(box);
        EXPECT_GT(place.width, 0) << Told();
        EXPECT_GT(place.height, 0) << Told();
        kill(pid_, SIGTERM);
        EXPECT_EQ(FinishProgram(&pid_, 30), 0) << ProgramStacks(pid_) << Told();
        KillProgram(&pid_);
    }
}

INSTANTIATE_TEST_SUITE_P(WindowManager, XFiles, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return info.param ? "Openbox" : "NoWindowManager";
                         });

} // namespace
