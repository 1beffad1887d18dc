// The real program on a private X server: what the server shows of the main
// window, with the openbox window manager and without one, and the window's
// place kept from one start to the next when the user moves, resizes or
// maximises it through the window manager. Pixels come from the server
// (x_grab), never from the widgets' own drawing.
#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>
#include <memory>
#include <string>

#include "app/settings.h"
#include "platform/registry/registry.h"
#include "support/file_support.h"
#include "support/program_run.h"
#include "support/x_desktop.h"

namespace fs = std::filesystem;

namespace {

constexpr int kScreenWidth = 1024;
constexpr int kScreenHeight = 768;

// Pictures of what the server showed, kept for a person to look at.
fs::path PictureDir()
{
    const char *dir = std::getenv("VELTRANO_X_PICTURES");
    return dir && *dir ? fs::path(dir) : fs::temp_directory_path();
}

class XDesktopRun : public ::testing::Test {
protected:
    // One server per window-manager choice for the whole program.
    static XDesktop &Desktop(bool windowManager)
    {
        static std::unique_ptr<XDesktop> with, without;
        std::unique_ptr<XDesktop> &d = windowManager ? with : without;
        if (!d)
            d = std::make_unique<XDesktop>(kScreenWidth, kScreenHeight, windowManager);
        return *d;
    }

    void SetUp() override
    {
        root_ = fs::temp_directory_path() /
                ("veltrano_x_" + std::to_string(::getpid()) + "_" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        PrepareProgramRoot(root_, {"home/ports"});
        ASSERT_EQ(RegWriteULong(HKEY_CURRENT_USER, kKeyCheckInterval, "check com port interval", 0), 0);
    }

    void TearDown() override
    {
        KillProgram(&pid_);
        fs::remove_all(root_);
    }

    // Starts the program on the server; the id of its main window, once shown.
    unsigned long Start(const XDesktop &desktop)
    {
        pid_ = StartProgram(root_, {}, {}, desktop.ProgramEnvironment(), root_ / "stderr.txt");
        return desktop.AwaitWindow(pid_, "Veltrano");
    }

    // Ends it as the desktop would (SIGTERM runs the shutdown).
    void Quit()
    {
        kill(pid_, SIGTERM);
        ASSERT_EQ(FinishProgram(&pid_), 0) << ReadBytes(root_ / "stderr.txt");
    }

    // Waits until the window's rectangle is want (or 15 s passed); the last seen.
    XRect AwaitGeometry(const XDesktop &desktop, unsigned long window, const XRect &want)
    {
        XRect seen;
        AwaitWhileRunning(pid_, 15, [&] { return (seen = desktop.Geometry(window)) == want; });
        return seen;
    }

    bool Maximised(const XDesktop &desktop, unsigned long window) const
    {
        const std::string state = desktop.Output("xprop -id " + std::to_string(window) + " _NET_WM_STATE");
        return state.find("_NET_WM_STATE_MAXIMIZED_VERT") != std::string::npos &&
               state.find("_NET_WM_STATE_MAXIMIZED_HORZ") != std::string::npos;
    }

    // The window is painted on the server; its picture is kept under name.
    void ExpectPainted(const XDesktop &desktop, unsigned long window, const std::string &name)
    {
        XImage24 shot;
        XRect where;
        const PixelCensus census = desktop.AwaitPainted(window, &shot, &where);
        const fs::path picture = PictureDir() / ("veltrano_" + name + ".png");
        XDesktop::SavePng(shot, where, picture);
        EXPECT_TRUE(census.Painted()) << name << " at " << ToString(where) << ": " << ToString(census)
                                      << "; picture " << picture;
    }

    // The stored rectangle, as the shutdown wrote it.
    XRect StoredRect() const
    {
        XRect r;
        ReadMainWindowRect(&r.y, &r.x, &r.width, &r.height);
        return r;
    }

    fs::path root_;
    pid_t pid_ = 0;
};

// Without a window manager nobody honours the maximised state: the first
// start fills the screen all the same, painted, and the next start does it
// again from the stored, maximised rectangle.
TEST_F(XDesktopRun, FirstStartFillsTheScreenWithoutAWindowManager)
{
    XDesktop &desktop = Desktop(false);
    if (!desktop.Usable())
        GTEST_SKIP() << "no Xvfb, xdotool, x_grab or netpbm";
    const XRect screen{0, 0, kScreenWidth, kScreenHeight};
    for (const char *run : {"first", "restored"}) {
        const unsigned long window = Start(desktop);
        ASSERT_NE(window, 0u) << ReadBytes(root_ / "stderr.txt");
        EXPECT_EQ(ToString(AwaitGeometry(desktop, window, screen)), ToString(screen)) << run;
        ExpectPainted(desktop, window, std::string("main_nowm_") + run);
        Quit();
        EXPECT_EQ(ToString(StoredRect()), ToString(screen)) << run;
    }
}

// With openbox: the first start is maximised and stores its maximised
// rectangle, so the next start is maximised again. A restore, move and resize
// through the window manager is kept over three starts; a maximise through
// it is not undone and is kept too.
TEST_F(XDesktopRun, PlaceKeptThroughTheWindowManager)
{
    XDesktop &desktop = Desktop(true);
    if (!desktop.Usable())
        GTEST_SKIP() << "no Xvfb, openbox, xdotool, x_grab or netpbm";

    unsigned long window = Start(desktop);
    ASSERT_NE(window, 0u) << ReadBytes(root_ / "stderr.txt");
    ASSERT_TRUE(AwaitWhileRunning(pid_, 15, [&] { return Maximised(desktop, window); }));
    ExpectPainted(desktop, window, "main_wm_first");
    const XRect maximised = desktop.Geometry(window);
    Quit();
    EXPECT_EQ(ToString(StoredRect()), ToString(maximised));

    window = Start(desktop);
    ASSERT_NE(window, 0u);
    ASSERT_TRUE(AwaitWhileRunning(pid_, 15, [&] { return Maximised(desktop, window); }));
    // restore with a double click on the title bar, then move and resize
    desktop.Run("xdotool mousemove 500 " + std::to_string(maximised.y / 2) + " click --repeat 2 --delay 80 1");
    ASSERT_TRUE(AwaitWhileRunning(pid_, 15, [&] { return !Maximised(desktop, window); }));
    desktop.Run("xdotool windowmove " + std::to_string(window) + " 100 80");
    desktop.Run("xdotool windowsize " + std::to_string(window) + " 700 500");
    const XRect placed{100, 80, 700, 500};
    ASSERT_EQ(ToString(AwaitGeometry(desktop, window, placed)), ToString(placed));
    Quit();
    EXPECT_EQ(ToString(StoredRect()), ToString(placed));

    for (int run = 0; run < 3; ++run) {
        window = Start(desktop);
        ASSERT_NE(window, 0u);
        EXPECT_EQ(ToString(AwaitGeometry(desktop, window, placed)), ToString(placed)) << "start " << run;
        EXPECT_FALSE(Maximised(desktop, window));
        if (run == 0)
            ExpectPainted(desktop, window, "main_wm_restored");
        if (run < 2) {
            Quit();
            EXPECT_EQ(ToString(StoredRect()), ToString(placed)) << "start " << run;
        }
    }

    // maximise through the window manager: it holds, and the next start is maximised
    desktop.Run("xdotool mousemove 400 " + std::to_string(placed.y - 8) + " click --repeat 2 --delay 80 1");
    ASSERT_TRUE(AwaitWhileRunning(pid_, 15, [&] { return Maximised(desktop, window); }));
    ASSERT_EQ(ToString(AwaitGeometry(desktop, window, maximised)), ToString(maximised));
    EXPECT_TRUE(Maximised(desktop, window));
    Quit();
    EXPECT_EQ(ToString(StoredRect()), ToString(maximised));
    window = Start(desktop);
    ASSERT_NE(window, 0u);
    EXPECT_TRUE(AwaitWhileRunning(pid_, 15, [&] { return Maximised(desktop, window); }));
    Quit();
}

}  // namespace
