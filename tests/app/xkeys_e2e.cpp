// What the keyboard alone reaches on a real desktop while the program is
// busy: the program on a private X server, with openbox and without a
// window manager, the keys typed through the X server (xdotool) wherever
// the program put the keyboard. When the program did what is read from its
// own view trace (VELTRANO_VIEW_TRACE), whose clock is the test's.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/settings.h"
#include "platform/registry/registry.h"
#include "support/file_support.h"
#include "support/program_run.h"
#include "support/x_desktop.h"
#include "support/x_program.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Key codes and modifiers of the trace's key lines (Qt's numbers).
constexpr int kKeyA = 0x41, kKeyH = 0x48;
constexpr int kAltModifier = 0x08000000;

struct TraceLine {
    long long ms = 0;
    std::string what;
};

std::vector<TraceLine> ReadTrace(const fs::path &file)
{
    std::vector<TraceLine> lines;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        TraceLine l;
        if (fields >> l.ms && std::getline(fields >> std::ws, l.what))
            lines.push_back(l);
    }
    return lines;
}

// The time of the first line from `from` on that starts with what; none when
// there is no such line.
std::optional<long long> FirstAt(const std::vector<TraceLine> &trace, const std::string &what, long long from = 0)
{
    for (const TraceLine &l : trace)
        if (l.ms >= from && l.what.rfind(what, 0) == 0)
            return l.ms;
    return std::nullopt;
}

// When that key first reached the program, from `from` on.
std::optional<long long> KeyAt(const std::vector<TraceLine> &trace, int key, int modifiers, long long from = 0)
{
    const std::string code = std::to_string(key) + " " + std::to_string(modifiers);
    for (const TraceLine &l : trace)
        if (l.ms >= from && (l.what == "shortcut " + code || l.what == "key " + code))
            return l.ms;
    return std::nullopt;
}

long long Now()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count();
}

std::string Ms(const std::optional<long long> &t, long long zero)
{
    return t ? std::to_string(*t - zero) + " ms" : std::string("never");
}

// The first line of the dump that holds key, from `from` on.
std::string DumpLine(const std::string &dump, const std::string &key, size_t from = 0)
{
    const size_t at = dump.find(key, from);
    if (at == std::string::npos)
        return {};
    const size_t begin = dump.rfind('\n', at);
    const size_t end = dump.find('\n', at);
    return dump.substr(begin == std::string::npos ? 0 : begin + 1,
                       (end == std::string::npos ? dump.size() : end) - (begin == std::string::npos ? 0 : begin + 1));
}

class XKeys : public XProgramTest {
protected:
    XKeys() : XProgramTest("xkeys") {}

    void SetUp() override
    {
        XProgramTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // the pointer rests in a corner: without a window manager the
        // keyboard must not follow it
        Desktop().Run("xdotool mousemove 1020 760");
    }

    // The program started afresh beside a fresh example device, tracing to
    // the file; the moment its main window was shown, by its trace.
    long long StartTraced(const fs::path &trace)
    {
        KillProgram(&pid_);
        sim_.reset();
        fs::remove(trace);
        StartExampleDevice();
        Environment env = Desktop().ProgramEnvironment();
        env.push_back({"VELTRANO_VIEW_TRACE", trace.string()});
        pid_ = StartProgram(root_, {}, {}, env, root_ / "stderr.txt");
        std::optional<long long> shown;
        AwaitWhileRunning(pid_, 60, [&] { return (shown = FirstAt(ReadTrace(trace), "shown Veltrano")).has_value(); });
        return shown.value_or(0);
    }

    void Keys(const std::string &keys) { Desktop().Run("xdotool key --delay 120 " + keys); }
    void Type(const std::string &text) { Desktop().Run("xdotool type --delay 60 '" + text + "'"); }
    void Click(int x, int y) { Desktop().Run("xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) + " click 1"); }

    // Waits for a file the program's script writes; its text.
    std::string AwaitDump(const fs::path &file, const std::string &what)
    {
        const bool there = AwaitWhileRunning(pid_, 60, [&] { return fs::exists(file); });
        EXPECT_TRUE(there) << what << " never seen" << Told();
        return there ? ReadBytes(file) : std::string();
    }

    // Waits until the program shows none of its pop-ups.
    bool AwaitNoPopup()
    {
        return AwaitWhileRunning(pid_, 15, [&] { return Desktop().ShownPopups(pid_).empty(); });
    }
};

// Alt+H, then A 0.45 s later, typed at 0.3, 0.5, 0.7 and 0.9 s after the
// main window is shown while the example device connects: the About box
// opens every time. The configuration load adds the Language menu to the
// bar about then, and a window of its reading shows: Alt+H must have come
// before that change and A after it in one run at least, as the trace
// shows; when the load came outside the runs, more runs type around the
// moment the trace gave.
TEST_P(XKeys, HelpAboutTypedWhileTheDeviceConnectsOpensTheAboutBox)
{
    std::vector<long long> moments{300, 500, 700, 900};
    std::vector<long long> languageAfterShown;
    bool across = false;
    std::string runs;
    for (size_t run = 0; run < moments.size() && !HasFatalFailure(); ++run) {
        const long long at = moments[run];
        SCOPED_TRACE("typed " + std::to_string(at) + " ms after the main window was shown");
        const fs::path trace = root_ / ("view_trace_" + std::to_string(run) + ".txt");
        const long long shown = StartTraced(trace);
        ASSERT_GT(shown, 0) << "the main window was never shown" << Told();
        std::this_thread::sleep_until(Clock::time_point(std::chrono::milliseconds(shown + at)));
        const long long sent = Now();
        Keys("alt+h");
        std::this_thread::sleep_until(Clock::time_point(std::chrono::milliseconds(sent + 450)));
        Keys("a");
        const unsigned long about = Desktop().AwaitWindow(pid_, "About");

        const std::vector<TraceLine> lines = ReadTrace(trace);
        const auto help = KeyAt(lines, kKeyH, kAltModifier);
        const auto a = KeyAt(lines, kKeyA, 0, help.value_or(0));
        std::optional<long long> language;
        for (const TraceLine &l : lines)
            if (!language && l.what.rfind("menubar ", 0) == 0 && l.what.find("Language") != std::string::npos)
                language = l.ms;
        const std::string told = "typed at " + std::to_string(at) + " ms: Alt+H reached the program at " +
                                 Ms(help, shown) + ", A at " + Ms(a, shown) + ", the Language menu came at " +
                                 Ms(language, shown) + " (after the main window was shown)";
        runs += "\n  " + told;
        EXPECT_NE(about, 0u) << told << "\nthe view's trace:\n" << ReadBytes(trace) << Told();
        if (help && a && language) {
            across = across || (*help < *language && *language < *a);
            languageAfterShown.push_back(*language - shown);
        }
        if (run + 1 == moments.size() && !across && !languageAfterShown.empty() && moments.size() < 8) {
            std::sort(languageAfterShown.begin(), languageAfterShown.end());
            moments.push_back(std::max(0LL, languageAfterShown[languageAfterShown.size() / 2] - 225));
        }
    }
    EXPECT_TRUE(across) << "no run typed Alt+H before the menu bar's change and A after it:" << runs;
}

// Alt+H held past the keyboard's repeat delay opens the Help menu once:
// the repeats of H that reach the open menu choose nothing in it (not its
// Help item), the menu stays open, and A then opens the About box. On a
// starved machine a tap typed by the test is held that long too.
TEST_P(XKeys, HeldAltHOpensTheHelpMenuAndChoosesNothingInIt)
{
    const fs::path trace = root_ / "view_trace_held.txt";
    const long long shown = StartTraced(trace);
    ASSERT_GT(shown, 0) << "the main window was never shown" << Told();
    Desktop().Run("xdotool keydown alt keydown h");
    const std::string repeatH = "repeat " + std::to_string(kKeyH) + " " + std::to_string(kAltModifier);
    std::optional<long long> opened, repeated;
    const bool held = AwaitWhileRunning(pid_, 30, [&] {
        const std::vector<TraceLine> lines = ReadTrace(trace);
        opened = FirstAt(lines, "menu open __Help");
        // Qt marks only some of X's repeats as such
        repeated = opened ? KeyAt(lines, kKeyH, kAltModifier, *opened) : std::nullopt;
        if (!repeated && opened)
            repeated = FirstAt(lines, repeatH, *opened);
        return repeated.has_value();
    });
    Desktop().Run("xdotool keyup h keyup alt");
    ASSERT_TRUE(held) << "no repeat of the held H reached the open Help menu\nthe view's trace:\n"
                      << ReadBytes(trace) << Told();
    Keys("a");
    const unsigned long about = Desktop().AwaitWindow(pid_, "About");
    const std::vector<TraceLine> lines = ReadTrace(trace);
    const auto a = KeyAt(lines, kKeyA, 0, *repeated);
    EXPECT_NE(about, 0u) << "A after the held Alt+H opened no About box\nthe view's trace:\n"
                         << ReadBytes(trace) << Told();
    EXPECT_FALSE(FirstAt(lines, "shown Help")) << "the held H chose Help in the Help menu\nthe view's trace:\n"
                                               << ReadBytes(trace);
    const auto closed = FirstAt(lines, "menu closed __Help", *opened);
    EXPECT_TRUE(a && closed && *closed >= *a) << "the Help menu closed at " << Ms(closed, shown) << ", A came at "
                                              << Ms(a, shown) << "\nthe view's trace:\n" << ReadBytes(trace);
}

// The online tree's menu comes by keys as by a right click: the Menu key
// and Shift+F10 on a selected row open it at that row (not at the mouse);
// its Switch off, chosen by keys, switches that row off.
TEST_P(XKeys, MenuKeyAndShiftF10OpenTheOnlineRowsMenuAndItsSwitchOff)
{
    ASSERT_NO_FATAL_FAILURE(StartExampleDevice());
    const fs::path connected = root_ / "connected.txt", switched = root_ / "switched.txt";
    ASSERT_NO_FATAL_FAILURE(Start({"wait-for \"010     Speed setpoint\" | \"1500\"", "pause 300",
                                   "dump " + connected.string(), "wait-for image=2 checked=0 \"Motor current",
                                   "dump " + switched.string()}));
    const std::string dump = AwaitDump(connected, "the connected device");
    ASSERT_FALSE(dump.empty());
    const XRect onlineTab = DumpPlace(dump, "tab \"Online values\"");
    ASSERT_GT(onlineTab.width, 0) << dump;
    const size_t page = dump.find("\"Online values\" parent=");
    ASSERT_NE(page, std::string::npos) << dump;
    const std::string rowLine = DumpLine(dump, "item level=1", page);
    const XRect row = DumpPlace(rowLine, "item level=1");
    ASSERT_GT(row.width, 0) << "no online row on the screen\n" << dump;
    ASSERT_NE(rowLine.find("image=1"), std::string::npos) << rowLine;
    ASSERT_NE(rowLine.find("\"Motor current"), std::string::npos) << rowLine;

    // the row selected with the mouse, which then rests in a corner
    Click(onlineTab.x + onlineTab.width / 2, onlineTab.y + onlineTab.height / 2);
    const XImage24 before = Desktop().Grab();
    Click(row.x + 40, row.y + row.height / 2);
    ASSERT_TRUE(AwaitWhileRunning(pid_, 15, [&] { return Changed(before, Desktop().Grab(), row).width > 0; }))
        << "the click did not select the online row at " << ToString(row);
    Desktop().Run("xdotool mousemove 1020 760");

    const std::vector<std::string> items{"Switch off", "Switch on", "All off", "All on"};
    for (const std::string key : {"Menu", "shift+F10"}) {
        SCOPED_TRACE(key);
        ExpectMenuShown("xdotool key " + key, "keys_online_menu_" + key, items);
        const std::vector<unsigned long> popups = Desktop().ShownPopups(pid_);
        ASSERT_EQ(popups.size(), 1u) << key << " opened no menu";
        const XRect menu = Desktop().Geometry(popups[0]);
        EXPECT_TRUE(menu.y >= row.y && menu.y <= row.y + 2 * row.height && menu.x >= row.x && menu.x < row.x + row.width)
            << "the menu at " << ToString(menu) << " is not at the row " << ToString(row);
        Keys("Escape");
        EXPECT_TRUE(AwaitNoPopup()) << "Escape did not close the menu " << key << " opened";
    }

    // Switch off by keys: the row is switched off, and it moves below the
    // rows still switched on
    const XImage24 on = Desktop().Grab();
    Keys("Menu");
    ASSERT_TRUE(AwaitWhileRunning(pid_, 15, [&] { return Desktop().ShownPopups(pid_).size() == 1; }));
    Keys("Down Return");
    const std::string after = AwaitDump(switched, "the online row switched off");
    EXPECT_NE(DumpLine(after, "\"Motor current", after.find("\"Online values\" parent=")).find("image=2"),
              std::string::npos)
        << after;
    EXPECT_GT(Changed(on, Desktop().Grab(), row).width, 0) << "the row at " << ToString(row) << " shows the same";
}

// The file-text dialog of Save As is accepted from the keyboard as a
// dialog with a multi-line text is on the desktop: Tab leaves the text
// for OK (Shift+Tab goes back), where Enter accepts; Ctrl+Enter (also on
// the keypad) accepts from the text. Enter in the text is a new line, and
// an Alt chord no access key takes is not typed. The file written holds
// the text typed. Each case on a fresh start, where the dialog opens with
// the keyboard in its text.
TEST_P(XKeys, FileTextDialogIsAcceptedFromTheKeyboard)
{
    struct Case {
        const char *name;
        const char *between;  // the keys between the two lines, after Enter
        const char *accept;   // the keys after the text
    };
    for (const Case &c : {Case{"tab", "Tab shift+Tab", "Tab Return"}, Case{"ctrl", "", "ctrl+Return"},
                          Case{"keypad", "", "ctrl+KP_Enter"}}) {
        SCOPED_TRACE(c.name);
        KillProgram(&pid_);
        sim_.reset();
        ASSERT_NO_FATAL_FAILURE(StartExampleDevice());
        const fs::path connected = root_ / "connected.txt";
        fs::remove(connected);
        ASSERT_NO_FATAL_FAILURE(
            Start({"wait-for \"010     Speed setpoint\" | \"1500\"", "pause 300", "dump " + connected.string()}));
        ASSERT_FALSE(AwaitDump(connected, "the connected device").empty());
        unsigned long focus = 0;
        ASSERT_TRUE(AwaitFocus(main_, &focus)) << "the main window lacks the keyboard; it is with " << focus;
        Keys("alt+f a");
        const unsigned long files = Desktop().AwaitWindow(pid_, "Save As");
        ASSERT_NE(files, 0u) << "no Save As dialog";
        ASSERT_TRUE(AwaitFocus(files));
        Type((root_ / c.name).string());
        Keys("Return");
        const unsigned long text = Desktop().AwaitWindow(pid_, "Parameter File");
        ASSERT_NE(text, 0u) << "no file-text dialog after Save As";
        ASSERT_TRUE(AwaitFocus(text));
        const std::string first = std::string("first ") + c.name, second = std::string("second ") + c.name;
        Type(first);
        Keys(std::string("Return ") + c.between);
        Type(second);
        Keys(std::string("alt+o ") + c.accept);
        const fs::path file = root_ / (std::string(c.name) + ".ozr");
        ASSERT_TRUE(AwaitWhileRunning(pid_, 30, [&] { return fs::exists(file); }))
            << c.accept << " did not accept the file-text dialog: no " << file << Told();
        EXPECT_TRUE(AwaitWhileRunning(pid_, 15, [&] { return Desktop().FindWindow("Parameter File") == 0; }));
        const std::string written = ReadBytes(file);
        EXPECT_NE(written.find(first + "\r\n" + second), std::string::npos) << "the file holds:\n" << written;
        EXPECT_EQ(written.find(second + "o"), std::string::npos) << "Alt+O was typed:\n" << written;
    }
}

// A user cannot shrink the main window through the window manager below
// the size at which its trees and tabs still show below the Cancel button
// that lies over the tab bar: 512 x 320 (half the narrowest screen the
// layout names), whatever size is asked for.
TEST_P(XKeys, MainWindowKeepsItsLeastSize)
{
    if (!GetParam())
        GTEST_SKIP() << "a user resizes through the window manager";
    for (const auto &[name, value] : {std::pair{"top", 100}, {"left", 100}, {"width", 600}, {"height", 450}})
        ASSERT_EQ(RegWriteULong(HKEY_CURRENT_USER, kKeyCoordinatesP1, name, value), 0);
    ASSERT_NO_FATAL_FAILURE(Start());
    const XRect start = Desktop().Geometry(main_);
    ASSERT_EQ(start.width, 600) << ToString(start);
    Desktop().Run("xdotool windowsize " + std::to_string(main_) + " 100 100");
    XRect now;
    AwaitWhileRunning(pid_, 15, [&] { return (now = Desktop().Geometry(main_)).width < start.width; });
    Desktop().AwaitPainted(main_);
    now = Desktop().Geometry(main_);
    EXPECT_EQ(now.width, 512) << ToString(now);
    EXPECT_EQ(now.height, 320) << ToString(now);
}

INSTANTIATE_TEST_SUITE_P(WindowManager, XKeys, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return std::string(info.param ? "Openbox" : "NoWindowManager");
                         });

}  // namespace
