// The real program on a desktop without any D-Bus: on a private X server
// (with openbox and without a window manager), no system bus where the
// address points and no session bus address at all, as on a bare machine.
// The program runs without hearing suspend and resume, ends on its end
// request with status 0, and a sanitizer build reports nothing at its end.
#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>
#include <string>

#include "support/file_support.h"
#include "support/program_run.h"
#include "support/x_program.h"

namespace {

class NoBus : public XProgramTest {
protected:
    NoBus() : XProgramTest("nobus") {}
};

TEST_P(NoBus, TheProgramEndsCleanlyWithoutAnyBus)
{
    // an empty value removes the name from the program's environment
    ASSERT_NO_FATAL_FAILURE(Start({}, {{"DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + (root_ / "no-bus").string()},
                                       {"DBUS_SESSION_BUS_ADDRESS", ""}}));
    kill(pid_, SIGTERM);
    EXPECT_EQ(FinishProgram(&pid_, 60), 0) << Told();
    const std::string errors = ReadBytes(root_ / "stderr.txt");
    EXPECT_EQ(CountOf(errors, "no system bus"), 1) << errors;
    for (const char *report : {"ERROR: ", "runtime error:"})
        EXPECT_EQ(errors.find(report), std::string::npos) << report << "\n" << errors;
}

INSTANTIATE_TEST_SUITE_P(WindowManager, NoBus, ::testing::Bool(), [](const ::testing::TestParamInfo<bool> &info) {
    return std::string(info.param ? "Openbox" : "NoWindowManager");
});

} // namespace
