// The windows the program shows after start-up, as the X server shows them:
// the About box, every page of the Options dialog, the password dialog, the
// file-text dialog, the Save As file dialog, the edit box, the compare window,
// the Device pull-down and the tree's context menu, each opened with real X key and mouse events (xdotool)
// on a private Xvfb with openbox and without a window manager. Each must be
// painted on the screen, not a black or empty rectangle; the pixels come from
// the server. A menu, found as the program's own pop-up window, must show
// its items. Text typed with a German keyboard layout reaches the text box
// and the saved file whole.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/file_support.h"
#include "support/program_run.h"
#include "support/x_desktop.h"
#include "support/x_program.h"

namespace fs = std::filesystem;

namespace {

// The parameter row "010 Speed setpoint", below the main window's top.
constexpr int kSpeedRowY = 225;

class XWindows : public XProgramTest {
protected:
    XWindows() : XProgramTest("xwin") {}

    void SetUp() override
    {
        XProgramTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // the main window painted first: what changes later is the new window
        ASSERT_NO_FATAL_FAILURE(Start());
    }

    // The window has the keyboard: it took it when it showed, or got it
    // back when the window over it closed. Nobody activates it by hand.
    void Focus(unsigned long window)
    {
        unsigned long focus = 0;
        EXPECT_TRUE(AwaitFocus(window, &focus))
            << "window " << window << " does not have the keyboard; " << focus << " has it";
    }

    void Keys(const std::string &keys) { Desktop().Run("xdotool key --delay 150 " + keys); }

    // The window of that title, opened from the main window with those keys.
    unsigned long Open(const std::string &keys, const std::string &title)
    {
        Focus(main_);
        Keys(keys);
        const unsigned long window = Desktop().AwaitWindow(pid_, title);
        EXPECT_NE(window, 0u) << title << " not shown after " << keys << "\n" << ReadBytes(root_ / "stderr.txt");
        return window;
    }

    // The window is painted on the screen; its picture kept under name.
    XImage24 ExpectPainted(unsigned long window, const std::string &name)
    {
        XImage24 shot;
        XRect where;
        const PixelCensus census = Desktop().AwaitPainted(window, &shot, &where);
        const fs::path picture = XPictureDir() / ("window_" + Manager() + "_" + name + ".png");
        XDesktop::SavePng(shot, where, picture);
        EXPECT_TRUE(census.Painted()) << name << " at " << ToString(where) << ": " << ToString(census)
                                      << "; picture " << picture;
        return shot;
    }

    // The simulator's example device, and the program started afresh and
    // connected to it with its tree filled.
    void StartWithExampleDevice()
    {
        ASSERT_NO_FATAL_FAILURE(StartExampleDevice());
        const fs::path ready = root_ / "connected.txt";
        ASSERT_NO_FATAL_FAILURE(Start({"wait-for \"Example Drive\" | \"CONNECTED: COM 1\"",
                                       "wait-for \"010     Speed setpoint\" | \"1500\"", "dump " + ready.string()}));
        ASSERT_TRUE(AwaitWhileRunning(pid_, 60, [&] { return fs::exists(ready); })) << "not connected";
    }

    // The edit box, opened by a double click on the parameter row, titled
    // with the parameter's name and showing its value.
    void ExpectEditBoxPainted()
    {
        Focus(main_);
        const XRect m = Desktop().Geometry(main_);
        XDesktop::SavePng(Desktop().Grab(), m, XPictureDir() / ("window_" + Manager() + "_connected.png"));
        Desktop().Run("xdotool mousemove " + std::to_string(m.x + 120) + " " + std::to_string(m.y + kSpeedRowY) +
                      " click --repeat 2 --delay 80 1");
        const unsigned long box = Desktop().AwaitWindow(pid_, "Speed setpoint");
        ASSERT_NE(box, 0u) << "no edit box after a double click on the parameter row";
        ExpectPainted(box, "edit_box");
        Focus(box);
        Keys("Escape");
    }

    // The compare window in device mode, the saved file chosen as the
    // destination in its file dialog, Compare pressed: its tree holds rows.
    void ExpectCompareWindowPainted(const fs::path &file)
    {
        const unsigned long compare = Open("alt+c f", "Compare");
        ASSERT_NE(compare, 0u);
        ExpectPainted(compare, "compare_empty");
        const XRect c = Desktop().Geometry(compare);
        auto click = [&](int x, int y) {
            Desktop().Run("xdotool mousemove " + std::to_string(c.x + x) + " " + std::to_string(c.y + y) + " click 1");
        };
        click(289, c.height - 26); // the destination's "..."
        const unsigned long files = Desktop().AwaitWindow(pid_, "Compare File");
        ASSERT_NE(files, 0u) << "no file dialog for the destination";
        Focus(files);
        Desktop().Run("xdotool type --delay 30 '" + file.string() + "'");
        Keys("Return");
        ASSERT_TRUE(AwaitWhileRunning(pid_, 15, [&] { return !Desktop().FindWindow("Compare File"); }));
        // the tree fills: rows appear where it was empty
        const XImage24 before = Desktop().Grab();
        click(c.width - 80, c.height - 58); // Compare
        XImage24 after;
        XRect rows;
        AwaitWhileRunning(pid_, 15, [&] {
            after = Desktop().Grab();
            rows = Changed(before, after);
            return rows.width >= 200 && rows.height >= 40 && Census(after, rows).Painted();
        });
        XDesktop::SavePng(after, c, XPictureDir() / ("window_" + Manager() + "_compare.png"));
        EXPECT_TRUE(rows.width >= 200 && rows.height >= 40 && Census(after, rows).Painted())
            << "no rows in the compare tree: changed " << ToString(rows) << ": " << ToString(Census(after, rows));
    }

};

TEST_P(XWindows, AboutBoxIsPainted)
{
    const unsigned long about = Open("alt+h a", "About");
    ASSERT_NE(about, 0u);
    ExpectPainted(about, "about");
}

// Every page: painted, and each shows something of its own.
TEST_P(XWindows, EveryOptionsPageIsPainted)
{
    const unsigned long options = Open("alt+o o", "Options");
    ASSERT_NE(options, 0u);
    Focus(options);
    std::vector<std::vector<uint8_t>> pages;
    for (const char *page : {"environment", "rs485", "com_ports", "paths"}) {
        if (!pages.empty())
            Keys("ctrl+Tab");
        // wait for the page to change before judging it
        XImage24 shot;
        AwaitWhileRunning(pid_, 15, [&] {
            shot = Desktop().Grab();
            const XRect r = Desktop().Geometry(options);
            std::vector<uint8_t> rows;
            for (int y = r.y; y < r.y + r.height && y < shot.height; ++y)
                rows.insert(rows.end(), shot.rgb.begin() + (static_cast<long>(y) * shot.width + r.x) * 3,
                            shot.rgb.begin() + (static_cast<long>(y) * shot.width + r.x + r.width) * 3);
            if (std::find(pages.begin(), pages.end(), rows) != pages.end())
                return false;
            pages.push_back(rows);
            return true;
        });
        ExpectPainted(options, std::string("options_") + page);
    }
    EXPECT_EQ(pages.size(), 4u) << "pages that looked the same";
}

TEST_P(XWindows, PasswordDialogIsPainted)
{
    const unsigned long password = Open("alt+o p", "Password");
    ASSERT_NE(password, 0u);
    ExpectPainted(password, "password");
}

// The file-text dialog, and the text typed into it through the X server with
// a German keyboard: every character on the screen as the widget draws it.
TEST_P(XWindows, FileTextDialogIsPaintedAndTakesUmlautsSharpSAndEuro)
{
    // the script only reports what the text box holds, once it holds all
    const std::string typed = "für Größe 25 €";
    const fs::path dump = root_ / "typed.txt";
    ASSERT_NO_FATAL_FAILURE(Start({"wait-for " + typed, "dump " + dump.string()}));

    const unsigned long dialog = Open("alt+f i", "Parameter File");
    ASSERT_NE(dialog, 0u);
    ExpectPainted(dialog, "filetext");

    // A keyboard that has these keys. (xdotool types a character the layout
    // lacks by binding it to a spare key for an instant: a program that reads
    // the new key map a moment late gets no character, a plain Qt text box
    // included.)
    ASSERT_EQ(Desktop().Run("setxkbmap de"), 0) << "setxkbmap (x11-xkb-utils) missing";
    const XRect r = Desktop().Geometry(dialog);
    Focus(dialog);
    Desktop().Run("xdotool mousemove " + std::to_string(r.x + 100) + " " + std::to_string(r.y + 50) + " click 1");
    Desktop().Run("xdotool type --delay 80 '" + typed + "'");
    const bool held = AwaitWhileRunning(pid_, 30, [&] { return fs::exists(dump); });
    Desktop().Run("setxkbmap us");
    XImage24 shot = Desktop().Grab();
    XDesktop::SavePng(shot, Desktop().Geometry(dialog), XPictureDir() / ("window_" + Manager() + "_typed.png"));
    ASSERT_TRUE(held) << "the text box never held \"" << typed << "\"\n" << ReadBytes(root_ / "stderr.txt");
    EXPECT_NE(ReadBytes(dump).find(typed), std::string::npos) << ReadBytes(dump);
}

TEST_P(XWindows, DeviceMenuIsPainted)
{
    Focus(main_);
    ExpectMenuShown("xdotool key alt+d", "device_menu",
                    {"Connect Device", "Write Device", "Write File to Device", "Search Devices", "Devices"});
}

TEST_P(XWindows, TreeContextMenuIsPainted)
{
    Focus(main_);
    const XRect r = Desktop().Geometry(main_);
    // the tree's first row, "Device:", below the menu bar, toolbar and tab
    ExpectMenuShown("xdotool mousemove " + std::to_string(r.x + 80) + " " + std::to_string(r.y + 135) + " click 3",
                    "tree_menu", {"Expand Branch", "Collapse Branch", "Expand All", "Collapse All", "Copy", "Copy All"});
}

// Save As with the simulator's example device: the file dialog and then the
// file-text dialog painted, the text typed on a German keyboard saved in the
// file (which keeps its text in Windows-1252 or UTF-8). The same run first
// opens the edit box from the tree, and last compares the device with that file.
TEST_P(XWindows, EditBoxSaveAsAndCompareWithTheExampleDevice)
{
    ASSERT_NO_FATAL_FAILURE(StartWithExampleDevice());
    ASSERT_NO_FATAL_FAILURE(ExpectEditBoxPainted());

    const unsigned long files = Open("alt+f a", "Save As");
    ASSERT_NE(files, 0u);
    ExpectPainted(files, "save_as");
    const fs::path saved = root_ / "typed.ozr";
    Focus(files);
    Desktop().Run("xdotool type --delay 30 '" + saved.string() + "'");
    Keys("Return");

    const unsigned long text = Desktop().AwaitWindow(pid_, "Parameter File");
    ASSERT_NE(text, 0u) << "no file-text dialog";
    ExpectPainted(text, "save_as_text");
    const std::string typed = "für Größe 25 €";
    ASSERT_EQ(Desktop().Run("setxkbmap de"), 0) << "setxkbmap (x11-xkb-utils) missing";
    const XRect r = Desktop().Geometry(text);
    Focus(text);
    Desktop().Run("xdotool mousemove " + std::to_string(r.x + 100) + " " + std::to_string(r.y + 50) +
                  " click 1 key ctrl+a");
    Desktop().Run("xdotool type --delay 80 '" + typed + "'");
    Desktop().Run("setxkbmap us");
    // OK, right of the text area's bottom
    Desktop().Run("xdotool mousemove " + std::to_string(r.x + 334 + 37) + " " + std::to_string(r.y + 262 + 10) +
                  " click 1");
    std::string bytes;
    const bool written = AwaitWhileRunning(pid_, 30, [&] {
        bytes = fs::exists(saved) ? ReadBytes(saved) : std::string();
        return bytes.find("[") != std::string::npos && !Desktop().FindWindow("Parameter File");
    });
    ASSERT_TRUE(written) << "no file written\n" << ReadBytes(root_ / "stderr.txt");
    const std::string cp1252 = "f\xFCr Gr\xF6\xDF" "e 25 \x80";
    EXPECT_TRUE(bytes.find(typed) != std::string::npos || bytes.find(cp1252) != std::string::npos)
        << bytes.substr(0, 400);

    ExpectCompareWindowPainted(saved);
}

INSTANTIATE_TEST_SUITE_P(WindowManager, XWindows, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return std::string(info.param ? "Openbox" : "NoWindowManager");
                         });

} // namespace
