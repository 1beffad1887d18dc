// What keeps the user from a device is told whole on the screen, at 1024x768
// too, with openbox and without a window manager: the notice line above the
// tabs shows the whole text on the X server's pixels, and the Cancel button
// lies in the tree tab's header row, clear of the frame around the tabs.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "devsim/devsim.h"
#include "support/file_support.h"
#include "support/program_run.h"
#include "support/x_desktop.h"
#include "support/x_program.h"

namespace fs = std::filesystem;

namespace {

// The main panel's controls that the judgement needs (ids of the panel).
constexpr int kFrame = 3;
constexpr int kTreeTabs = 4;
constexpr int kCancel = 16;
constexpr int kNoticeLine = 17;

// A control's line of the program's dump: its place and its value.
struct DumpedCtrl {
    bool found = false;
    int top = 0, left = 0, width = 0, height = 0;
    std::string line;
};

DumpedCtrl FindCtrl(const std::string &dump, int id)
{
    DumpedCtrl c;
    std::istringstream in(dump);
    const std::string head = "  control " + std::to_string(id) + " ";
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(head, 0) != 0)
            continue;
        const size_t at = line.rfind(" at=");
        if (at == std::string::npos)
            continue;
        c.found = std::sscanf(line.c_str() + at, " at=%d,%d,%d,%d", &c.top, &c.left, &c.width, &c.height) == 4;
        c.line = line;
        return c;   // the main panel comes first
    }
    return c;
}

class XNotice : public XProgramTest {
protected:
    XNotice() : XProgramTest("xnotice") {}
};

// The longest notice the program gives: an adapter that echoes every request
// while the echo suppression is off.
TEST_P(XNotice, AnEchoNoticeIsShownWholeAndCancelLiesClearOfTheFrame)
{
    devsim::Options o;
    o.mode = devsim::Mode::Rs485;
    o.com = 4;
    o.echo = true;
    o.devices[1].params = {{1, {12}}, {2, {34}}, {3, {5}}};
    ASSERT_NO_FATAL_FAILURE(StartSimulator(o));

    const fs::path dumpFile = root_ / "notice.txt";
    ASSERT_NO_FATAL_FAILURE(
        Start({"wait-for value=\"COM4 echoes every request", "dump " + dumpFile.string(), "pause 600000"}));
    ASSERT_TRUE(AwaitWhileRunning(pid_, 100, [&] { return fs::exists(dumpFile); })) << "no echo notice";
    const std::string dump = ReadBytes(dumpFile);

    const DumpedCtrl line = FindCtrl(dump, kNoticeLine);
    ASSERT_TRUE(line.found) << "no notice line\n" << dump;
    EXPECT_NE(line.line.find("switch \\\"Echo\\\" on (Options, RS485) to reach its devices"), std::string::npos)
        << line.line;

    // The line's rows on the screen hold its text, which starts at the left
    // and ends inside the window: nothing of it is cut at the window's edge.
    // (The frame's border lines lie in the outer pixels.)
    const XRect window = Desktop().Geometry(main_);
    const XRect band{window.x + 4, window.y + line.top, window.width - 8, std::max(1, line.height)};
    XImage24 shot;
    int first = -1, last = -1;
    const bool shown = AwaitWhileRunning(pid_, 30, [&] {
        shot = Desktop().Grab();
        first = last = -1;
        for (int y = band.y; y < band.y + band.height && y < shot.height; ++y)
            for (int x = band.x; x < band.x + band.width && x < shot.width; ++x) {
                const uint32_t p = shot.At(x, y);
                const int luma = (((p >> 16) & 0xFF) * 3 + ((p >> 8) & 0xFF) * 6 + (p & 0xFF)) / 10;
                if (luma < 90) {
                    first = first < 0 ? x : std::min(first, x);
                    last = std::max(last, x);
                }
            }
        return first >= 0;
    });
    const fs::path picture =
        fs::temp_directory_path() / ("notice_" + std::to_string(::getpid()) + "_" + Manager() + ".png");
    XDesktop::SavePng(shot, window, picture);
    ASSERT_TRUE(shown) << "the notice line shows no text at " << ToString(band) << "; picture " << picture;
    EXPECT_LT(first, window.x + 40) << "picture " << picture;
    EXPECT_LT(last, window.x + window.width - 12) << "the text runs to the window's edge; picture " << picture;
    EXPECT_GT(last - first, 300) << "too short for the whole notice; picture " << picture;

    // Cancel: below the frame's top edge, inside the tree tab control.
    const DumpedCtrl frame = FindCtrl(dump, kFrame), tabs = FindCtrl(dump, kTreeTabs),
                     cancel = FindCtrl(dump, kCancel);
    ASSERT_TRUE(frame.found && tabs.found && cancel.found) << dump;
    EXPECT_GT(cancel.top, frame.top) << cancel.line << "\n" << frame.line;
    EXPECT_GE(cancel.top, tabs.top) << cancel.line << "\n" << tabs.line;
    EXPECT_LE(cancel.left + cancel.width, tabs.left + tabs.width) << cancel.line << "\n" << tabs.line;
}

INSTANTIATE_TEST_SUITE_P(WindowManager, XNotice, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return info.param ? "Openbox" : "NoWindowManager";
                         });

}  // namespace
