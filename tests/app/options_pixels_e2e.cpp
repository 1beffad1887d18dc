// The options dialog as the X server shows it: the built program on a
// private Xvfb without a window manager, the COM list page opened with real
// clicks, the dialog's pixels read back from the server (x_grab). The
// bottom frame lines of the page and of the COM list must be on the screen,
// also at the fractional scale factors of a desktop at 125 % and 150 %.
#include <gtest/gtest.h>

#include <signal.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <unistd.h>

#include "support/file_support.h"
#include "support/program_run.h"
#include "support/x_desktop.h"

namespace fs = std::filesystem;

namespace {

// Grey level of a pixel: the dialog's widgets are drawn in greys.
int GreyAt(const XImage24 &image, const XRect &r, int x, int y)
{
    const std::uint32_t p = image.At(r.x + x, r.y + y);
    return static_cast<int>((((p >> 16) & 0xFF) * 3 + ((p >> 8) & 0xFF) * 6 + (p & 0xFF)) / 10);
}

class OptionsPixels : public ::testing::TestWithParam<const char *> {
protected:
    // One server for the cases, without a window manager.
    static XDesktop &Desktop()
    {
        static std::unique_ptr<XDesktop> desktop = std::make_unique<XDesktop>(1024, 768, false);
        return *desktop;
    }
    static const char *Scale() { return GetParam(); }
    void SetUp() override
    {
        if (!Desktop().Usable())
            GTEST_SKIP() << "needs Xvfb, xdotool, x_grab and netpbm";
        root_ = fs::temp_directory_path() / ("veltrano_optpix_" + std::to_string(getpid()));
        PrepareProgramRoot(root_);
    }
    void TearDown() override
    {
        KillProgram(&pid_);
        std::error_code ec;
        fs::remove_all(root_, ec);
    }

    fs::path root_;
    pid_t pid_ = 0;
};

// A frame line: clearly darker than the grey of the dialog.
constexpr int kLine = 172;
constexpr int kWhite = 250;

TEST_P(OptionsPixels, BottomEdgesOfThePageAndTheComListAreShown)
{
    const double scale = std::atof(Scale());
    const fs::path ready = root_ / "ready";
    const fs::path script = WriteScript(root_, {"menu Options/Options...", "in Options", "tab COM Ports",
                                                "dump " + ready.string(), "pause 60000"});
    Environment env = Desktop().ProgramEnvironment();
    env.push_back({"QT_SCALE_FACTOR", Scale()});
    pid_ = StartProgram(root_, script, {}, env, root_ / "stderr.txt");
    const unsigned long window = Desktop().AwaitWindow(pid_, "Options");
    ASSERT_NE(window, 0u) << "no Options window; the program " << (ProgramEnded(pid_) ? "ended" : "runs")
                          << ", its error output:\n" << ReadBytes(root_ / "stderr.txt");
    ASSERT_TRUE(AwaitWhileRunning(pid_, 60, [&] { return fs::exists(ready); })) << "the COM list page was not shown";

    // the dialog is judged once its frame lines show, else by what it
    // showed last
    const auto S = [&](int logical) { return static_cast<int>(std::lround(logical * scale)); };
    XImage24 shot;
    XRect r;
    int listColumn = S(60), listEnd = -1, paneLine = -1;
    const bool seen = AwaitWhileRunning(pid_, 15, [&] {
        r = Desktop().Geometry(window);
        shot = Desktop().Grab();
        if (r.width < S(300) || r.height < S(150) || r.x + r.width > shot.width || r.y + r.height > shot.height)
            return false;
        // inside the list, left of its middle: the long white run of its
        // interior and the row right below it
        listEnd = -1;
        for (int y = 0, run = 0; y < r.height; ++y) {
            run = GreyAt(shot, r, listColumn, y) >= kWhite ? run + 1 : 0;
            if (run >= S(60))
                listEnd = y + 1;
        }
        // the pane's bottom line: the lowest dark row under the page, seen
        // in columns left of, inside and right of the list
        paneLine = -1;
        for (int y = r.height - 1; y > r.height - S(20) && paneLine < 0; --y) {
            bool dark = true;
            for (int x : {S(12), S(60), S(200), S(250)})
                dark = dark && GreyAt(shot, r, x, y) < kLine;
            if (dark)
                paneLine = y;
        }
        return listEnd > 0 && listEnd < r.height && GreyAt(shot, r, listColumn, listEnd) < kLine && paneLine > 0;
    });
    std::string column;
    for (int y = 0; y < r.height && listColumn < r.width && r.y + y < shot.height; ++y)
        column += std::to_string(GreyAt(shot, r, listColumn, y)) + " ";
    EXPECT_TRUE(seen) << "scale " << Scale() << ", dialog " << ToString(r) << ", list interior ends before row "
                      << listEnd << ", pane line at row " << paneLine << "\ngreys down the list's column: " << column;
    // the page's line lies inside the dialog, below the list
    EXPECT_GT(paneLine, listEnd);
    EXPECT_LT(paneLine, r.height - 1);
    if (!seen)
        XDesktop::SavePng(shot, r, root_.parent_path() / ("veltrano_options_x" + std::string(Scale()) + ".png"));

    kill(pid_, SIGTERM);
    EXPECT_EQ(0, FinishProgram(&pid_));
}

INSTANTIATE_TEST_SUITE_P(Scales, OptionsPixels, ::testing::Values("1", "1.25", "1.5"), [](const auto &info) {
    const std::string scale = info.param;
    return "x" + (scale == "1" ? std::string("100") : scale == "1.25" ? "125" : "150");
});

}  // namespace
