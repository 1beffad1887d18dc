// What the mouse and the keyboard reach on a real desktop: the program on a
// private X server, with openbox and without a window manager, driven only
// through the X server (xdotool): clicks at the place the program's widgets
// have on the screen, keys wherever the window manager and the program put
// the keyboard. No window is activated by hand. What changed is read from
// the server's pixels (x_grab) and from the program's own dumps.
#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "support/com_trace.h"
#include "support/file_support.h"
#include "support/program_run.h"
#include "support/x_desktop.h"
#include "support/x_program.h"

namespace fs = std::filesystem;

namespace {

int CentreX(const XRect &r) { return r.x + r.width / 2; }
int CentreY(const XRect &r) { return r.y + r.height / 2; }

class XReach : public XProgramTest {
protected:
    XReach() : XProgramTest("xreach") {}

    void SetUp() override
    {
        XProgramTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // the pointer rests in a corner: without a window manager the
        // keyboard must not follow it
        Desktop().Run("xdotool mousemove 1020 760");
    }

    // Waits for a file the program's script writes; its text.
    std::string AwaitDump(const fs::path &file, const std::string &what)
    {
        const bool there = AwaitWhileRunning(pid_, 60, [&] { return fs::exists(file); });
        EXPECT_TRUE(there) << what << " never seen" << Seen(what);
        return there ? ReadBytes(file) : std::string();
    }

    // The window of that title, opened with those keys typed wherever the
    // keyboard is now; it has the keyboard once shown.
    unsigned long Open(const std::string &keys, const std::string &title)
    {
        Keys(keys);
        const unsigned long window = Desktop().AwaitWindow(pid_, title);
        EXPECT_NE(window, 0u) << title << " not shown after " << keys << Seen(title + " not shown");
        if (!window)
            return 0;
        unsigned long focus = 0;
        EXPECT_TRUE(AwaitFocus(window, &focus)) << title << " opened without the keyboard; it is with " << focus
                                                << ", the main window is " << main_ << Seen(title + " keyboard");
        Picture(window, title);
        return window;
    }

    // Waits until no window of that title is shown.
    bool AwaitGone(const std::string &title)
    {
        return AwaitWhileRunning(pid_, 15, [&] { return Desktop().FindWindow(title) == 0; });
    }

    // The window closed with that key, and the main window has the keyboard again.
    void ExpectClosedBy(const std::string &key, const std::string &title)
    {
        Keys(key);
        EXPECT_TRUE(AwaitGone(title)) << key << " did not close " << title << Seen(title + " open");
        unsigned long focus = 0;
        EXPECT_TRUE(AwaitFocus(main_, &focus)) << "the keyboard did not come back to the main window after " << title
                                               << " closed; it is with " << focus << Seen(title + " closed");
    }

    void Keys(const std::string &keys) { Desktop().Run("xdotool key --delay 120 " + keys); }
    void Type(const std::string &text) { Desktop().Run("xdotool type --delay 60 '" + text + "'"); }
    void Click(int x, int y, int button = 1, int times = 1)
    {
        Desktop().Run("xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) + " click" +
                      (times > 1 ? " --repeat " + std::to_string(times) + " --delay 80" : std::string()) + " " +
                      std::to_string(button));
    }

    // For a failed wait: the whole screen as a picture (its path), the
    // window that has the keyboard, and what the program told.
    std::string Seen(const std::string &what) const
    {
        std::string file = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        file += "_" + what;
        for (char &c : file)
            if (!std::isalnum(static_cast<unsigned char>(c)))
                c = '_';
        return "\n" + Desktop().Scene(XPictureDir() / ("reach_" + Manager() + "_failed_" + file + ".png")) + Told();
    }

    // The window as the server shows it, kept as a picture for a person.
    void Picture(unsigned long window, const std::string &name)
    {
        XImage24 shot;
        XRect where;
        Desktop().AwaitPainted(window, &shot, &where);
        std::string file = name;
        for (char &c : file)
            if (!std::isalnum(static_cast<unsigned char>(c)))
                c = '_';
        XDesktop::SavePng(shot, where, XPictureDir() / ("reach_" + Manager() + "_" + file + ".png"));
    }

    // Waits until the pixels of r differ from before; the box that changed.
    XRect AwaitChange(const XImage24 &before, const XRect &r)
    {
        XRect box;
        AwaitWhileRunning(pid_, 15, [&] { return (box = Changed(before, Desktop().Grab(), r)).width > 0; });
        return box;
    }

    // Waits until the pixels of r differ from before and hold still; the
    // picture then.
    bool AwaitSettled(const XImage24 &before, const XRect &r, XImage24 *after)
    {
        XImage24 last;
        return AwaitWhileRunning(pid_, 15, [&] {
            XImage24 now = Desktop().Grab();
            const bool settled =
                last.width > 0 && Changed(before, now, r).width > 0 && Changed(last, now, r).width == 0;
            last = std::move(now);
            if (settled)
                *after = last;
            return settled;
        });
    }

    // Waits until the pixels of r are those of want again.
    bool AwaitSame(const XImage24 &want, const XRect &r)
    {
        return AwaitWhileRunning(pid_, 15, [&] { return Changed(want, Desktop().Grab(), r).width == 0; });
    }

};

// Every window opened from the main window takes the keyboard; what is
// typed reaches it, Escape is its answer that changes nothing and Enter its
// default; the main window has the keyboard back after each.
TEST_P(XReach, EveryWindowTakesTheKeyboard)
{
    const fs::path typed = root_ / "typed.txt";
    ASSERT_NO_FATAL_FAILURE(Start({"wait-for value=\"hello\"", "dump " + typed.string()}));
    unsigned long focus = 0;
    ASSERT_TRUE(AwaitFocus(main_, &focus)) << "the main window starts without the keyboard; it is with " << focus << Seen("main window keyboard");

    // About: Escape and Enter both close it
    ASSERT_NE(Open("alt+h a", "About"), 0u);
    ExpectClosedBy("Escape", "About");
    ASSERT_NE(Open("alt+h a", "About"), 0u);
    ExpectClosedBy("Return", "About");

    // Options: the keyboard is in its first field; Tab, Tab reaches the
    // tool tips check box, which Space toggles. Escape cancels the change,
    // Enter keeps it.
    unsigned long options = Open("alt+o o", "Options");
    ASSERT_NE(options, 0u);
    const XRect o = Desktop().Geometry(options);
    const XImage24 untouched = Desktop().Grab();
    Keys("Tab Tab space");
    XImage24 changed;
    EXPECT_TRUE(AwaitSettled(untouched, o, &changed)) << "Tab and Space did not reach the Options dialog" << Seen("options tab space");
    ExpectClosedBy("Escape", "Options");
    options = Open("alt+o o", "Options");
    ASSERT_NE(options, 0u);
    EXPECT_TRUE(AwaitSame(untouched, Desktop().Geometry(options))) << "Escape kept the change made in Options" << Seen("options escape");
    Keys("Tab Tab space");
    EXPECT_TRUE(AwaitSame(changed, o)) << Seen("options same");
    ExpectClosedBy("Return", "Options");
    options = Open("alt+o o", "Options");
    ASSERT_NE(options, 0u);
    Desktop().AwaitPainted(options);
    Keys("Tab Tab");
    EXPECT_TRUE(AwaitSame(changed, Desktop().Geometry(options))) << "Enter did not keep the change made in Options" << Seen("options enter");
    Keys("space");   // as it was
    ExpectClosedBy("Return", "Options");

    // Password: what is typed lands in its field; Enter answers, Escape closes
    unsigned long password = Open("alt+o p", "Password");
    ASSERT_NE(password, 0u);
    const XImage24 empty = Desktop().Grab();
    Type("abc");
    EXPECT_GT(AwaitChange(empty, Desktop().Geometry(password)).width, 0) << "typing did not reach the password field" << Seen("password typing");
    ExpectClosedBy("Return", "Password");
    ASSERT_NE(Open("alt+o p", "Password"), 0u);
    ExpectClosedBy("Escape", "Password");

    // the file-text dialog: the text box takes the typing; Escape closes it
    ASSERT_NE(Open("alt+f i", "Parameter File"), 0u);
    Type("hello");
    EXPECT_NE(AwaitDump(typed, "the typed text in the file-text box").find("value=\"hello\""), std::string::npos);
    ExpectClosedBy("Escape", "Parameter File");

    // Compare: Escape closes it
    ASSERT_NE(Open("alt+c f", "Compare"), 0u);
    ExpectClosedBy("Escape", "Compare");
}

// Keys typed as soon as the main window has the keyboard reach it, while
// the program still builds its menus: Alt+H opens Help, A its About box.
TEST_P(XReach, KeysTypedAtTheMainWindowsMapReachIt)
{
    // The keys go out from the shell the moment the X server gives the
    // window the keyboard: keys sent before that go where the focus is (the
    // root window without a window manager), for any program.
    const fs::path focus = root_ / "focus.txt";
    const std::string early =
        "sh -c 'end=$(($(date +%s) + 60)); "
        "until w=$(xdotool search --onlyvisible --name \"^Veltrano$\" 2>/dev/null) && "
        "[ \"$(xdotool getwindowfocus 2>/dev/null)\" = \"$w\" ] || [ $(date +%s) -gt $end ]; do :; done; "
        "xdotool getwindowfocus >" + focus.string() + "; xdotool key alt+h a' &";
    Desktop().Run(early);
    pid_ = StartProgram(root_, {}, {}, Desktop().ProgramEnvironment(), root_ / "stderr.txt");
    main_ = Desktop().AwaitWindow(pid_, "Veltrano");
    ASSERT_NE(main_, 0u) << ReadBytes(root_ / "stderr.txt");
    EXPECT_NE(Desktop().AwaitWindow(pid_, "About"), 0u)
        << "Alt+H, A typed once the main window " << main_ << " had the keyboard were lost; it was with "
        << (fs::exists(focus) ? ReadBytes(focus) : std::string("(not yet seen)")) << Seen("about early");
}

// A restore through the window manager of the maximised first start keeps
// the whole window, its title bar too, on the screen.
TEST_P(XReach, RestoreKeepsTheTitleBarOnTheScreen)
{
    if (!GetParam())
        GTEST_SKIP() << "a restore needs the window manager";
    ASSERT_NO_FATAL_FAILURE(Start());
    auto maximised = [&] {
        const std::string s = Desktop().Output("xprop -id " + std::to_string(main_) + " _NET_WM_STATE");
        return s.find("_NET_WM_STATE_MAXIMIZED_VERT") != std::string::npos;
    };
    ASSERT_TRUE(AwaitWhileRunning(pid_, 15, maximised)) << Seen("maximised");
    const XRect full = Desktop().Geometry(main_);
    Click(500, full.y / 2, 1, 2);   // a double click on the title bar
    ASSERT_TRUE(AwaitWhileRunning(pid_, 15, [&] { return !maximised(); })) << Seen("restored");
    // the frame: the client area and the frame's extents around it
    XRect frame;
    AwaitWhileRunning(pid_, 15, [&] {
        const XRect c = Desktop().Geometry(main_);
        int left = 0, right = 0, top = 0, bottom = 0;
        const std::string e = Desktop().Output("xprop -id " + std::to_string(main_) + " _NET_FRAME_EXTENTS");
        if (std::sscanf(e.c_str(), "_NET_FRAME_EXTENTS(CARDINAL) = %d, %d, %d, %d", &left, &right, &top, &bottom) != 4)
            return false;
        frame = {c.x - left, c.y - top, c.width + left + right, c.height + top + bottom};
        return c.width < full.width && frame.x >= 0 && frame.y >= 0;
    });
    Picture(main_, "restored");
    EXPECT_GE(frame.x, 0) << ToString(frame);
    EXPECT_GE(frame.y, 0) << ToString(frame);
    EXPECT_LE(frame.x + frame.width, 1024) << ToString(frame);
    EXPECT_LE(frame.y + frame.height, 768) << ToString(frame);
}

// With the example device: the tabs of the values tab control show their
// pages, a click selects a row of each tree, a right click opens the tree's
// menu, a double click opens the edit box with the keyboard in its field;
// after a click on Write the field keeps it. Save As adds the extension to
// a bare name.
TEST_P(XReach, MouseReachesTabsTreesAndTheEditBox)
{
    ASSERT_NO_FATAL_FAILURE(StartExampleDevice());
    const fs::path connected = root_ / "connected.txt", accepted = root_ / "accepted.txt",
                   written = root_ / "written.txt";
    ASSERT_NO_FATAL_FAILURE(Start({"wait-for \"010     Speed setpoint\" | \"1500\"", "pause 300",
                                   "dump " + connected.string(), "wait-for \"010     Speed setpoint\" | \"1234\"",
                                   "dump " + accepted.string(), "wait-for value=4321",
                                   "dump " + written.string()}));
    const std::string dump = AwaitDump(connected, "the connected device");
    ASSERT_FALSE(dump.empty());

    const XRect faultTab = DumpPlace(dump, "tab \"Fault memory\"");
    const XRect onlineTab = DumpPlace(dump, "tab \"Online values\"");
    ASSERT_GT(faultTab.width, 0) << dump;
    ASSERT_GT(onlineTab.width, 0) << dump;
    // the values tab control: the control line before its tabs
    const size_t tabs = dump.find("    tab \"Online values\"");
    const size_t line = dump.rfind("  control", tabs);
    const XRect values = DumpPlace(dump.substr(line, tabs - line), "control");
    ASSERT_GT(values.width, 0) << dump;
    const XRect page{values.x, onlineTab.y + onlineTab.height, values.width,
                     values.y + values.height - onlineTab.y - onlineTab.height};

    // each tab shows its page
    for (const XRect &tab : {faultTab, onlineTab}) {
        const XImage24 before = Desktop().Grab();
        Click(CentreX(tab), CentreY(tab));
        EXPECT_GT(AwaitChange(before, page).width, 0) << "a click on the tab at " << ToString(tab) << " showed nothing" << Seen("tab page");
    }

    // a click selects a row, a right click opens the tree's menu: of the
    // parameter tree, the online tree, and the fault tree (its row in the
    // same place on its own page)
    const XRect speedRow = DumpPlace(dump, "\"010     Speed setpoint\"");
    ASSERT_GT(speedRow.width, 0) << dump;
    const size_t onlinePage = dump.find("\"Online values\" parent=");
    ASSERT_NE(onlinePage, std::string::npos) << dump;
    const XRect online = DumpPlace(dump.substr(onlinePage), "item level=");
    ASSERT_GT(online.width, 0) << "no online row on the screen\n" << dump;
    // (the fault tree has no menu)
    struct Row {
        const char *what;
        XRect row;
        const XRect *tab;
        std::vector<std::string> menu;   // its items, none without a menu
    };
    const std::vector<std::string> treeMenu{"Expand Branch", "Collapse Branch", "Expand All",
                                            "Collapse All",  "Copy",            "Copy All"};
    for (const Row &r : {Row{"parameter", speedRow, nullptr, treeMenu},
                         Row{"online", online, &onlineTab, {"Switch off", "Switch on", "All off", "All on"}},
                         Row{"fault", online, &faultTab, {}}}) {
        if (r.tab) {
            const XImage24 before = Desktop().Grab();
            Click(CentreX(*r.tab), CentreY(*r.tab));
            AwaitChange(before, page);
        }
        const XImage24 before = Desktop().Grab();
        Click(r.row.x + 40, CentreY(r.row));
        const XRect box = AwaitChange(before, {r.row.x, r.row.y, r.row.width, r.row.height});
        EXPECT_TRUE(box.width >= 60 && box.height >= r.row.height / 2) << "a click did not select the " << r.what << " row at " << ToString(r.row) << Seen("row selected");
        if (r.menu.empty())
            continue;
        // its menu, as the program's own pop-up; Escape closes it
        const std::string click = "xdotool mousemove " + std::to_string(r.row.x + 40) + " " +
                                  std::to_string(CentreY(r.row)) + " click 3";
        ExpectMenuShown(click, std::string("reach_") + r.what + "_menu", r.menu);
        Keys("Escape");
        EXPECT_TRUE(AwaitWhileRunning(pid_, 15, [&] { return Desktop().ShownPopups(pid_).empty(); }))
            << "Escape did not close the " << r.what << " row's menu" << Seen("menu closed");
    }

    // a double click opens the edit box, with the keyboard in its field
    Click(speedRow.x + 40, CentreY(speedRow), 1, 2);
    const unsigned long box = Desktop().AwaitWindow(pid_, "Speed setpoint");
    ASSERT_NE(box, 0u) << "no edit box after a double click on the parameter row" << Seen("edit box shown");
    unsigned long focus = 0;
    EXPECT_TRUE(AwaitFocus(box, &focus)) << "the edit box opened without the keyboard; it is with " << focus << Seen("edit box keyboard");
    Picture(box, "edit_box");
    Keys("ctrl+a");
    Type("1234");
    Keys("Return");
    EXPECT_NE(AwaitDump(accepted, "the typed value in the tree").find("1234"), std::string::npos) << Seen("accepted value");
    EXPECT_TRUE(AwaitGone("Speed setpoint")) << Seen("edit box closed");

    // Write, then typing and Enter: the field still has the keyboard
    Click(speedRow.x + 40, CentreY(speedRow), 1, 2);
    const unsigned long again = Desktop().AwaitWindow(pid_, "Speed setpoint");
    ASSERT_NE(again, 0u) << Seen("edit box again");
    ASSERT_TRUE(AwaitFocus(again)) << Seen("edit box again keyboard");
    const XRect b = Desktop().Geometry(again);
    Click(b.x + 234 + 22, b.y + 14 + 10);   // Write
    Picture(again, "edit_box_after_write");
    Keys("ctrl+a");
    Type("4321");
    EXPECT_NE(AwaitDump(written, "the value typed after Write").find("value=4321"), std::string::npos)
        << "after a click on Write the typing did not reach the field" << Seen("typed after write");
    Keys("Return");
    EXPECT_TRUE(AwaitGone("Speed setpoint")) << "Enter did not accept the value typed after Write" << Seen("enter after write");

    // Save As: a bare name gets the extension
    ASSERT_TRUE(AwaitFocus(main_)) << Seen("main window keyboard after edit box");
    const unsigned long files = Open("alt+f a", "Save As");
    ASSERT_NE(files, 0u);
    Type((root_ / "bare").string());
    Keys("Return");
    const unsigned long text = Desktop().AwaitWindow(pid_, "Parameter File");
    ASSERT_NE(text, 0u) << "no file-text dialog after Save As" << Seen("file text dialog");
    EXPECT_TRUE(AwaitFocus(text)) << Seen("file text keyboard");
    Picture(text, "save_as_text");
    const XRect t = Desktop().Geometry(text);
    Click(t.x + 334 + 37, t.y + 262 + 10);   // OK
    EXPECT_TRUE(AwaitWhileRunning(pid_, 30, [&] { return fs::exists(root_ / "bare.ozr"); }))
        << "Save As did not write bare.ozr" << Seen("save as written");
    EXPECT_FALSE(fs::exists(root_ / "bare"));
}

// The frames the program wrote to the simulator's port, from the trace file
// its run writes (VELTRANO_COM_TRACE), each as the request it is.
std::vector<devsim::Request> WrittenRequests(const fs::path &trace)
{
    std::vector<devsim::Request> requests;
    const size_t length = devsim::FrameLength(devsim::Mode::Rs232_16Bit);
    for (const ComTraceEvent &e : comtrace::FromFile(trace.string(), "COM1"))
        if (e.kind == 'w' && e.bytes.size() == length)
            requests.push_back(devsim::ParseRequest(devsim::Mode::Rs232_16Bit,
                                                    reinterpret_cast<const uint8_t *>(e.bytes.data())));
    return requests;
}

std::string Describe(const std::vector<devsim::Request> &requests, size_t from)
{
    // the road and a little of the cycle after it
    std::string text = "the program's requests since the Write click:";
    for (size_t i = from; i < requests.size() && i < from + 40; ++i)
        text += std::string(" ") + (requests[i].read ? "read " : "write ") + std::to_string(requests[i].number) +
                (requests[i].read ? "" : "=" + std::to_string(requests[i].data));
    return text + "\n";
}

// The road of the box's single write: identity read (1, 2, 3), check,
// write, read-back. Where the read-back of the parameter is among the
// requests from `from` on (npos while not yet), and how many tries of its
// write came before.
struct WriteRoad {
    size_t readBack = std::string::npos;
    int writes = 0;
    bool started = false;   // the identity read after the click
};

WriteRoad RoadOf(const std::vector<devsim::Request> &requests, size_t from, unsigned number)
{
    WriteRoad road;
    for (size_t i = from; i < requests.size(); ++i) {
        const devsim::Request &r = requests[i];
        road.started = road.started || (r.read && r.number == 1);
        if (!r.read && r.number == number)
            ++road.writes;
        if (r.read && r.number == number && road.writes > 0) {
            road.readBack = i;
            break;
        }
    }
    return road;
}

// Write, a value typed at once, Enter: while the write's road runs. The
// device leaves the write unanswered until the test has typed (at most 15
// tries, which the write survives: the 16th failure in a row would end
// it), so the Enter surely comes inside the road; the program's own port
// trace shows that it did.
class XReachWrite : public XReach {
protected:
    static constexpr unsigned kSpeed = 10;   // the example's speed setpoint, 1500 1/min
    static constexpr int kUnansweredTries = 15;

    // The example device and the program with its port trace; the box of
    // the speed setpoint opened with a double click, 1234 typed, Write
    // clicked, then 2345 typed and Enter once the road has begun. The
    // trace's requests before the click are `from`.
    void EnterDuringTheWrite(size_t *from)
    {
        ASSERT_NO_FATAL_FAILURE(StartExampleDevice());
        const fs::path connected = root_ / "connected.txt";
        ASSERT_NO_FATAL_FAILURE(Start({"wait-for \"010     Speed setpoint\" | \"1500\"", "pause 300",
                                       "dump " + connected.string(),
                                       "wait-for \"010     Speed setpoint\" | \"2345\"",
                                       "dump " + (root_ / "accepted.txt").string()},
                                      {{"VELTRANO_COM_TRACE", Trace().string()}}));
        const std::string dump = AwaitDump(connected, "the connected device");
        const XRect speedRow = DumpPlace(dump, "\"010     Speed setpoint\"");
        ASSERT_GT(speedRow.width, 0) << dump;
        Click(speedRow.x + 40, CentreY(speedRow), 1, 2);
        box_ = Desktop().AwaitWindow(pid_, "Speed setpoint");
        ASSERT_NE(box_, 0u) << "no edit box after a double click on the parameter row" << Seen("edit box shown");
        ASSERT_TRUE(AwaitFocus(box_)) << Seen("edit box keyboard");
        Keys("ctrl+a");
        Type("1234");

        devsim::Fault unanswered;
        unanswered.silent = true;
        unanswered.count = kUnansweredTries;
        sim_->SetParamFault(devsim::kSingle, kSpeed, unanswered);
        *from = WrittenRequests(Trace()).size();
        const XRect b = Desktop().Geometry(box_);
        Click(b.x + 234 + 22, b.y + 14 + 10);   // Write
        ASSERT_TRUE(AwaitWhileRunning(pid_, 30, [&] { return RoadOf(WrittenRequests(Trace()), *from, kSpeed).started; }))
            << "no identity read after the click on Write\n" << Describe(WrittenRequests(Trace()), *from)
            << Seen("no write road");
        // at once, as a user does
        // (type takes every word after it as text: Enter goes on its own)
        Desktop().Run("xdotool key ctrl+a type --delay 20 2345");
        Desktop().Run("xdotool key Return");
    }

    fs::path Trace() const { return root_ / "trace.txt"; }

    unsigned long box_ = 0;
};

TEST_P(XReachWrite, EnterAfterWriteWaitsForTheWriteThenTakesTheValueOver)
{
    size_t from = 0;
    ASSERT_NO_FATAL_FAILURE(EnterDuringTheWrite(&from));
    // the write is answered from now on: the Enter was sent before
    sim_->ClearFaults();

    EXPECT_TRUE(AwaitGone("Speed setpoint")) << "Enter did not accept the value typed after Write"
                                             << Seen("enter after write");
    const std::string accepted = AwaitDump(root_ / "accepted.txt", "2345 in the tree");
    EXPECT_NE(accepted.find("2345"), std::string::npos) << accepted;
    unsigned long focus = 0;
    EXPECT_TRUE(AwaitFocus(main_, &focus)) << "the main window has not the keyboard; it is with " << focus
                                           << Seen("main window keyboard");
    EXPECT_EQ(Desktop().FindWindow("Warning!"), 0u) << "a box told the device was busy" << Seen("busy box");

    // the road, as the program's trace has it: the write's answer came only
    // once the test had typed, and the read-back after it
    std::vector<devsim::Request> requests;
    WriteRoad road;
    AwaitWhileRunning(pid_, 30, [&] {
        requests = WrittenRequests(Trace());
        road = RoadOf(requests, from, kSpeed);
        return road.readBack != std::string::npos;
    });
    ASSERT_NE(road.readBack, std::string::npos) << "the write's road did not end\n" << Describe(requests, from);
    EXPECT_LE(road.writes, kUnansweredTries)
        << "the write was answered only once its unanswered tries ran out, perhaps before the Enter\n"
        << Describe(requests, from);
    for (size_t i = from; i < road.readBack; ++i) {
        if (!requests[i].read && requests[i].number == kSpeed) {
            EXPECT_EQ(requests[i].data, 1234u) << "the value typed after Write was written\n"
                                               << Describe(requests, from);
        }
    }
    EXPECT_EQ(sim_->Value(kSpeed).value_or(0), 1234u);
}

// The program's end request ends the wait of that Enter: a SIGTERM while
// the write's road still runs ends the program with status 0.
TEST_P(XReachWrite, EndRequestEndsTheWaitOfEnterAfterWrite)
{
    size_t from = 0;
    ASSERT_NO_FATAL_FAILURE(EnterDuringTheWrite(&from));
    ASSERT_TRUE(AwaitGone("Speed setpoint")) << "Enter did not close the box" << Seen("enter after write");
    const std::vector<devsim::Request> requests = WrittenRequests(Trace());
    const WriteRoad road = RoadOf(requests, from, kSpeed);
    ASSERT_TRUE(road.readBack == std::string::npos && road.writes < kUnansweredTries)
        << "the write's road had ended before the end request\n" << Describe(requests, from);
    ASSERT_EQ(kill(pid_, SIGTERM), 0);
    EXPECT_EQ(FinishProgram(&pid_), 0) << "after SIGTERM in the wait\n"
                                       << Describe(WrittenRequests(Trace()), from) << Told();
}

INSTANTIATE_TEST_SUITE_P(WindowManager, XReachWrite, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return std::string(info.param ? "Openbox" : "NoWindowManager");
                         });

INSTANTIATE_TEST_SUITE_P(WindowManager, XReach, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return std::string(info.param ? "Openbox" : "NoWindowManager");
                         });

}  // namespace
