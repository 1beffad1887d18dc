// The compare panel and the comparison on the headless user-interface model:
// the main window's tree panel, menu bar and toolbar, real configuration and
// parameter files in a temporary folder, the real model loaded by the real
// readers, and a responder that answers every popup.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/fenmora.h"
#include "app/fenmora_files.h"
#include "app/listboxtools.h"
#include "app/settings.h"
#include "compare/comparepanel_main.h"
#include "compare/comparepanel_subs.h"
#include "connection/threadsafe_vars.h"
#include "model/file_funct.h"
#include "model/parameter_model.h"
#include "platform/registry/registry.h"
#include "platform/registry/registry_testing.h"
#include "platform/ui/uidriver.h"
#include "platform/ui/userint.h"
#include "platform/util/asynctimer.h"
#include "app/tree_fixture.h"
#include "support/app_road.h"
#include "compare_rows.h"

namespace fs = std::filesystem;

namespace {

using Strings = std::vector<std::string>;

// Folder of the compare fixtures. File() copies them into the test's own "files" folder, and SetUp
// copies the two configurations from it into "conf".
const fs::path kCompareFixtures = fs::path(VELTRANO_FIXTURES) / "compare";

// Messages are closed at once; file dialogs take the next queued path
// ("" cancels). Every request is kept, each message with the busy cursor
// as it stood while the message was up.
class AutoResponder : public ui::PopupResponder {
public:
    // Adds a path to the queue that the next file dialog takes from. An empty path makes that
    // dialog come back cancelled, because an answer is accepted only when its text is not empty.
    void QueuePath(const std::string &path)
    {
        std::lock_guard lock(mutex_);
        paths_.push_back(path);
    }
    // Keeps a record of each popup and answers it. The mutex guards the queue and the records,
    // since the tests read them through the other members as well.
    void OnPopup(const ui::PopupRequest &request) override
    {
        // Every kind of popup starts out accepted with no text, so a message box is closed as if
        // confirmed. Only a file dialog gets its answer changed below.
        ui::PopupAnswer answer{true, {}, 0};
        // Read when the popup comes, so TakeCursors reports whether the busy cursor was on while
        // that message was up, not after it closed.
        const int cursor = GetWaitCursor();
        {
            std::lock_guard lock(mutex_);
            shown_.push_back(request);
            if (request.kind == ui::PopupKind::Message)
                cursors_.push_back(request.message + (cursor ? " (busy)" : ""));
            // A file dialog takes the front of the queue, or "" when the queue is empty. For
            // example, with nothing queued, a Choose button gets a cancelled dialog and the choice
            // already made stays.
            if (request.kind == ui::PopupKind::FileSelect) {
                answer.text = paths_.empty() ? std::string() : paths_.front();
                if (!paths_.empty())
                    paths_.pop_front();
                answer.accepted = !answer.text.empty();
            }
        }
        // Sent only after the request is stored, so a test that goes on once the popup is answered
        // already finds it in Shown().
        ui::AnswerPopup(request.id, answer);
    }
    // "title|message" of every message shown, then forgets them.
    Strings TakeMessages()
    {
        std::lock_guard lock(mutex_);
        Strings out;
        for (const ui::PopupRequest &r : shown_)
            if (r.kind == ui::PopupKind::Message)
                out.push_back(r.title + "|" + r.message);
        // This also clears the file-dialog requests, so Shown().back() after FileMode refers to a
        // dialog opened later.
        shown_.clear();
        return out;
    }
    // Each message's text, marked " (busy)" when the busy cursor was on;
    // then forgets them.
    Strings TakeCursors()
    {
        std::lock_guard lock(mutex_);
        Strings out;
        // The swap hands over the texts and empties the list in the same step under the lock.
        out.swap(cursors_);
        return out;
    }
    // Returns a copy taken under the lock, so the caller can go through it while more popups are
    // being recorded.
    std::vector<ui::PopupRequest> Shown()
    {
        std::lock_guard lock(mutex_);
        return shown_;
    }

private:
    std::mutex mutex_;
    std::deque<std::string> paths_;
    std::vector<ui::PopupRequest> shown_;
    Strings cursors_;
};

// A callback that does nothing and returns 0. It only lets SetUp give the global timerID a real
// timer.
int IdleTick(int, int, int, void *, int, int)
{
    return 0;
}

using comparetest::CompareRows;
using comparetest::Row;

// Each test gets a fresh temporary tree with home, machine, conf and files folders. The
// environment variables and the registry's configuration path point into it, so nothing outside
// the tree is read or written.
class Compare : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the unique name into the array itself, so the template has to be a
        // writable char array and not a string literal.
        char tmpl[] = "/tmp/veltrano_compare_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root_ = tmpl;
        setenv("VELTRANO_HOME", (root_ / "home").c_str(), 1);
        setenv("VELTRANO_MACHINE_DIR", (root_ / "machine").c_str(), 1);
        for (const char *dir : {"home", "machine", "conf", "files"})
            fs::create_directories(root_ / dir);
        // These are the two configurations that the file-against-file fixtures name, one per file.
        // That is how each file is shown with its own scaling.
        for (const char *ozc : {"0012012001.ozc", "0012013001.ozc"})
            fs::copy_file(kCompareFixtures / ozc, root_ / "conf" / ozc);
        // The configuration whose name carries software id 0034, the one the offline valid.ozr and
        // the device tests load.
        fs::copy_file(fs::path(VELTRANO_FIXTURES) / "ozc" / "0012003405.ozc", root_ / "conf" / "0012003405.ozc");
        // Called before the write, so the configuration path that is read later is this test's and
        // not one left over from an earlier test.
        RegForgetCache();
        ASSERT_EQ(0, RegWriteString(HKEY_CURRENT_USER, kKeyConfPath, "Configuration_Path", (root_ / "conf").c_str()));

        approad::FreshRecordsAndModel();
        ASSERT_FALSE(HasFatalFailure());
        driver_ = std::make_unique<ui::UiDriver>(false);
        // The responder is installed before the window is built, so every popup from then on,
        // including any during building, is answered and recorded.
        responder_ = std::make_shared<AutoResponder>();
        ui::SetPopupResponder(responder_);
        BuildMainWindow();
        // Stored in the global timerID, which the code under test can see. TearDown discards it
        // and sets it back to zero.
        timerID = NewAsyncTimer(60.0, -1, 0, IdleTick, nullptr);
        ASSERT_GT(timerID, 0);
        lVar = 1;   // English
    }

    void TearDown() override
    {
        // The globals outlive the fixture. The timer, the driver and the panel handles are cleared
        // here so that the next SetUp fills them anew.
        DiscardAsyncTimer(timerID);
        timerID = 0;
        driver_.reset();
        cmp_panel = prog_panel = 0;
        approad::TakeDown(root_);
    }

    void BuildMainWindow()
    {
        // The main window is 1000 high and 800 wide. LayoutFollowsTheMainWindow resizes it again
        // before each of its cases.
        panel1 = NewPanel(0, "Veltrano", 0, 0, 1000, 800);
        ASSERT_GT(LoadPanel(panel1, uirFile, RES_PANEL_TREE), 0);
        panel3 = LoadPanel(panel1, uirFile, RES_PANEL_FILETEXT);
        mBarHandle = LoadMenuBar(panel1, uirFile, RES_MENUBAR_MAIN);
        ASSERT_GT(mBarHandle, 0);
        SetPanelMenuBar(panel1, mBarHandle);
        // The compare panel is top level (parent 0) and the progress panel is its child. Only
        // panel1 is displayed here; the compare panel is shown by the menu item.
        cmp_panel = LoadPanel(0, uirFile, RES_PANEL_COMPARE);
        ASSERT_GT(cmp_panel, 0);
        prog_panel = LoadPanel(cmp_panel, uirFile, RES_PANEL_PROGRESS);
        ASSERT_GT(prog_panel, 0);
        DisplayPanel(panel1);
    }

    // A compare fixture among the test's files.
    std::string File(const char *fixture)
    {
        // A file a test made there itself stays as it is.
        const fs::path to = root_ / "files" / fixture;
        // Copies only when such a fixture exists, and overwrites it, so a fixture changed by an
        // earlier step is restored. A file a test wrote under a name no fixture has is returned
        // untouched.
        if (fs::exists(kCompareFixtures / fixture))
            fs::copy_file(kCompareFixtures / fixture, to, fs::copy_options::overwrite_existing);
        return to.string();
    }

    // The path is queued before the click, because the button opens the dialog that takes it.
    void Choose(int button, const std::string &path)
    {
        responder_->QueuePath(path);
        driver_->Click(cmp_panel, button);
    }

    // The panel opened through the Compare menu item.
    void OpenPanel()
    {
        driver_->ChooseMenu(mBarHandle, MENU_COMPARE_FILE, panel1);
    }

    // Asserts file mode, then chooses both files. The messages and dialogs from choosing are
    // dropped, so a test then sees only what Compare shows.
    void FileMode(const std::string &source, const std::string &dest)
    {
        OpenPanel();
        ASSERT_EQ(0, driver_->IntValue(cmp_panel, CMP_DEVICE_BOX)) << "nothing loaded: file mode";
        Choose(CMP_SOURCE_CHOOSE, File(source.c_str()));
        Choose(CMP_DEST_CHOOSE, File(dest.c_str()));
        responder_->TakeMessages();
    }

    Strings Headers()
    {
        // The compare tree's column headers: the parameter column, then source and destination.
        return treetest::Headers(cmp_panel, CMP_TREE);
    }

    // Writes linkUp between the Get and Release calls. Each Get here is followed by its Release.
    void SetLinkUp(int up)
    {
        ConnectInfo *ci = GetPointerTostrToConnectInfo();
        ci->linkUp = up;
        ReleasePointerTostrToConnectInfo();
    }

    // A parameter file opened offline through the Open command, with enough
    // significant digits that the values show whole.
    void OpenOffline(const char *ozrFixture)
    {
        const fs::path to = root_ / "files" / ozrFixture;
        // Overwrites any earlier copy, so a test can open the same fixture twice.
        fs::copy_file(fs::path(VELTRANO_FIXTURES) / "ozr" / ozrFixture, to, fs::copy_options::overwrite_existing);
        responder_->QueuePath(to.string());
        // OpenFiles is called as the menu callback. It takes the queued path from the file dialog
        // and must return 0; on failure, the messages it showed are printed.
        ASSERT_EQ(0, OpenFiles(mBarHandle, MENU_FILE_OPEN, nullptr, panel1)) << ::testing::PrintToString(
            responder_->TakeMessages());
        // Six digits is enough to show 100000 h in full, as the device tests expect.
        for (ConfigParameter &d : pConfigPara)
            d.sigDigits = 6;
        responder_->TakeMessages();
    }

    fs::path root_;
    std::unique_ptr<ui::UiDriver> driver_;
    std::shared_ptr<AutoResponder> responder_;
};

// ---- the panel ----------------------------------------------------------------------

TEST_F(Compare, LayoutFollowsTheMainWindow)
{
    // Each case is a main-window size and the compare panel and tree it should give.
    struct Case {
        int mainHeight, mainWidth;
        PanelRect panel;
        int treeHeight, treeWidth, columnWidth;
    };
    // The numbers fit top = height/10, left = width/10 and a panel of 80% of each side, all cut.
    // The tree is panel height − 160 by panel width − 30, and a column is a third of the tree
    // width, cut. For example, 1201 wide gives left 120, width 960, tree 930 and columns 310.
    const Case cases[] = {
        {1000, 800, {100, 80, 800, 640}, 640, 610, 203},
        {700, 1201, {70, 120, 560, 960}, 400, 930, 310},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mainHeight);
        SetPanelAttribute(panel1, ATTR_HEIGHT, c.mainHeight);
        SetPanelAttribute(panel1, ATTR_WIDTH, c.mainWidth);
        // The screen is large enough that the panel follows the main window, unlike
        // SmallScreensTakeTheScreen.
        ASSERT_EQ(0, BuildCompPanelForScreen(1080, 1920));
        int top, left, height, width;
        GetPanelAttribute(cmp_panel, ATTR_TOP, &top);
        GetPanelAttribute(cmp_panel, ATTR_LEFT, &left);
        GetPanelAttribute(cmp_panel, ATTR_HEIGHT, &height);
        GetPanelAttribute(cmp_panel, ATTR_WIDTH, &width);
        EXPECT_EQ((std::vector<int>{c.panel.top, c.panel.left, c.panel.height, c.panel.width}),
                  (std::vector<int>{top, left, height, width}));
        const auto attr = [](int control, int attribute) {
            int v = 0;
            GetCtrlAttribute(cmp_panel, control, attribute, &v);
            return v;
        };
        EXPECT_EQ(c.treeHeight, attr(CMP_TREE, ATTR_HEIGHT));
        EXPECT_EQ(c.treeWidth, attr(CMP_TREE, ATTR_WIDTH));
        // Every column gets the same width.
        for (const ui::ColumnSnapshot &col : ui::Items(cmp_panel, CMP_TREE).columns)
            EXPECT_EQ(c.columnWidth, col.width);
        const int H = c.panel.height, W = c.panel.width, T = c.treeHeight;
        // Close in the bottom-right corner, Compare 5 above it.
        EXPECT_EQ(W - 15, attr(CMP_CLOSE, ATTR_LEFT) + attr(CMP_CLOSE, ATTR_WIDTH));
        EXPECT_EQ(H - 15, attr(CMP_CLOSE, ATTR_TOP) + attr(CMP_CLOSE, ATTR_HEIGHT));
        EXPECT_EQ(attr(CMP_CLOSE, ATTR_LEFT), attr(CMP_COMPARE, ATTR_LEFT));
        EXPECT_EQ(attr(CMP_CLOSE, ATTR_TOP) - attr(CMP_CLOSE, ATTR_HEIGHT) - 5, attr(CMP_COMPARE, ATTR_TOP));
        // Source frame below the tree on the left half, ending 20 below the name.
        EXPECT_EQ(T + 30, attr(CMP_SOURCE_FRAME, ATTR_TOP));
        // Half of the panel width less 30, cut. For example, 640 gives 305 and 960 gives 465.
        EXPECT_EQ((W - 30) / 2, attr(CMP_SOURCE_FRAME, ATTR_WIDTH));
        EXPECT_EQ(attr(CMP_SOURCE_NAME, ATTR_TOP) + attr(CMP_SOURCE_NAME, ATTR_HEIGHT) + 20,
                  attr(CMP_SOURCE_FRAME, ATTR_TOP) + attr(CMP_SOURCE_FRAME, ATTR_HEIGHT));
        // Destination frame 10 below it down to 5 above the panel's edge.
        const int destTop = attr(CMP_SOURCE_FRAME, ATTR_TOP) + attr(CMP_SOURCE_FRAME, ATTR_HEIGHT) + 10;
        EXPECT_EQ(destTop, attr(CMP_DEST_FRAME, ATTR_TOP));
        // The destination frame ends 5 above the panel's bottom edge.
        EXPECT_EQ(H - 5, destTop + attr(CMP_DEST_FRAME, ATTR_HEIGHT));
        // Captions centred on the frames' top edges, names in line.
        EXPECT_EQ(T + 30, attr(CMP_SOURCE_CAPTION, ATTR_TOP) + attr(CMP_SOURCE_CAPTION, ATTR_HEIGHT) / 2);
        EXPECT_EQ(destTop, attr(CMP_DEST_CAPTION, ATTR_TOP) + attr(CMP_DEST_CAPTION, ATTR_HEIGHT) / 2);
        EXPECT_EQ(attr(CMP_SOURCE_NAME, ATTR_LEFT), attr(CMP_DEST_NAME, ATTR_LEFT));
        EXPECT_EQ(attr(CMP_SOURCE_CHOOSE, ATTR_LEFT), attr(CMP_DEST_CHOOSE, ATTR_LEFT));
        EXPECT_EQ(attr(CMP_DEST_NAME, ATTR_TOP), attr(CMP_DEST_LABEL, ATTR_TOP));
        EXPECT_EQ(attr(CMP_FILE_BOX, ATTR_LEFT), attr(CMP_DEST_LABEL, ATTR_LEFT));
        // Building the panel for the screen also shows it.
        EXPECT_TRUE(driver_->Visible(cmp_panel));
    }
}

TEST_F(Compare, SmallScreensTakeTheScreen)
{
    // One dimension is small in each pair while the other is large. Either alone gives the
    // full-screen placement.
    for (auto [screenHeight, screenWidth] : {std::pair{562, 1920}, std::pair{1080, 750}}) {
        BuildCompPanelForScreen(screenHeight, screenWidth);
        int top, left, height, width;
        GetPanelAttribute(cmp_panel, ATTR_TOP, &top);
        GetPanelAttribute(cmp_panel, ATTR_LEFT, &left);
        GetPanelAttribute(cmp_panel, ATTR_HEIGHT, &height);
        GetPanelAttribute(cmp_panel, ATTR_WIDTH, &width);
        // The panel starts at (30, 10) and fills the rest of the screen. For example, a 562-high
        // screen gives height 532.
        EXPECT_EQ((std::vector<int>{30, 10, screenHeight - 30, screenWidth - 10}),
                  (std::vector<int>{top, left, height, width}));
    }
}

TEST_F(Compare, PlacementHelpers)
{
    SetPanelAttribute(cmp_panel, ATTR_HEIGHT, 400);
    SetPanelAttribute(cmp_panel, ATTR_WIDTH, 601);
    SetCtrlAttribute(cmp_panel, CMP_CLOSE, ATTR_HEIGHT, 25);
    SetCtrlAttribute(cmp_panel, CMP_CLOSE, ATTR_WIDTH, 80);
    PanelRect r{};
    // Anchor 0: the expected top-left fits (400 × 0.25, trunc(601 × 0.1)) = (100, 60). The control
    // keeps its 25 × 80 size.
    PlaceControll(&r, cmp_panel, CMP_CLOSE, 100, 250, 0);
    EXPECT_EQ((std::vector<int>{100, 60, 25, 80}), (std::vector<int>{r.top, r.left, r.height, r.width}));
    PlaceControll(&r, cmp_panel, CMP_CLOSE, 100, 250, 1);
    // bottom-right at (trunc(601 * 0.9), 400 * 0.75)
    EXPECT_EQ((std::vector<int>{275, 460, 25, 80}), (std::vector<int>{r.top, r.left, r.height, r.width}));
    // An anchor other than 0 or 1 returns an all-zero rectangle and leaves the control where
    // anchor 1 put it.
    const PanelRect none = PlaceControll(&r, cmp_panel, CMP_CLOSE, 0, 0, 2);
    EXPECT_EQ(0, none.top + none.left + none.height + none.width);
    int left = 0;
    GetCtrlAttribute(cmp_panel, CMP_CLOSE, ATTR_LEFT, &left);
    EXPECT_EQ(460, left) << "another anchor moves nothing";

    SetPanelAttribute(prog_panel, ATTR_HEIGHT, 81);
    SetPanelAttribute(prog_panel, ATTR_WIDTH, 301);
    PanelPoint at{};
    // The child's top-left relative to the parent uses cut halves: x = 601/2 − 301/2 = 300 − 150
    // and y = 400/2 − 81/2 = 200 − 40.
    CenterChildPanel(cmp_panel, prog_panel, &at);
    EXPECT_EQ(300 - 150, at.x);
    EXPECT_EQ(200 - 40, at.y);
}

TEST_F(Compare, ModeFollowsTheMainTree)
{
    // Nothing is loaded yet, so the device box is off and dimmed and the source can be chosen.
    OpenPanel();
    EXPECT_EQ(0, driver_->IntValue(cmp_panel, CMP_DEVICE_BOX));
    EXPECT_TRUE(driver_->Dimmed(cmp_panel, CMP_DEVICE_BOX));
    EXPECT_EQ(1, driver_->IntValue(cmp_panel, CMP_FILE_BOX));
    EXPECT_FALSE(driver_->Dimmed(cmp_panel, CMP_SOURCE_NAME));
    EXPECT_FALSE(driver_->Dimmed(cmp_panel, CMP_SOURCE_CHOOSE));
    EXPECT_EQ((Strings{"Parameter:", "Device:", "File:"}), Headers());
    // The panel is closed through its close box; a later part closes it with the Close button.
    driver_->Close(cmp_panel);
    EXPECT_FALSE(driver_->Visible(cmp_panel)) << "the close box hides it";

    // Giving item 0 of the main tree a label is enough for device mode. That label becomes the
    // source header.
    SetTreeItemAttribute(panel10, PANEL10_TREE, 0, ATTR_LABEL_TEXT, "Test Drive ZX");
    OpenPanel();
    EXPECT_EQ(1, driver_->IntValue(cmp_panel, CMP_DEVICE_BOX));
    EXPECT_FALSE(driver_->Dimmed(cmp_panel, CMP_DEVICE_BOX));
    EXPECT_EQ(0, driver_->IntValue(cmp_panel, CMP_FILE_BOX));
    // In device mode the source is the device, so choosing a source file is dimmed.
    EXPECT_TRUE(driver_->Dimmed(cmp_panel, CMP_SOURCE_NAME));
    EXPECT_TRUE(driver_->Dimmed(cmp_panel, CMP_SOURCE_CHOOSE));
    EXPECT_EQ((Strings{"Parameter:", "Device: Test Drive ZX", "File:"}), Headers());

    // The boxes as a pair; changing the mode only relabels column 1.
    driver_->SetValue(cmp_panel, CMP_DEVICE_BOX, 0);
    EXPECT_EQ(1, driver_->IntValue(cmp_panel, CMP_FILE_BOX));
    EXPECT_FALSE(driver_->Dimmed(cmp_panel, CMP_SOURCE_CHOOSE));
    EXPECT_EQ("File:", Headers()[1]);
    // A source chosen in file mode stays through the later mode changes and shows again at the
    // end.
    Choose(CMP_SOURCE_CHOOSE, File("cmp_src.ozr"));
    // Turning the device box on turns the file box off.
    driver_->SetValue(cmp_panel, CMP_DEVICE_BOX, 1);
    EXPECT_EQ(0, driver_->IntValue(cmp_panel, CMP_FILE_BOX));
    EXPECT_EQ("Device: Test Drive ZX", Headers()[1]);
    // Clearing the file box here leaves both boxes clear, and the header falls back to the chosen
    // source file.
    driver_->SetValue(cmp_panel, CMP_FILE_BOX, 0);
    EXPECT_EQ(0, driver_->IntValue(cmp_panel, CMP_DEVICE_BOX)) << "both clear: file mode";
    EXPECT_EQ(0, driver_->IntValue(cmp_panel, CMP_FILE_BOX));
    EXPECT_EQ("File: cmp_src.ozr", Headers()[1]);
    driver_->Click(cmp_panel, CMP_CLOSE);
    EXPECT_FALSE(driver_->Visible(cmp_panel));
}

TEST_F(Compare, ChosenFilesAreKeptAcrossReopening)
{
    OpenPanel();
    const std::string dest = File("cmp_dst.ozr");
    Choose(CMP_DEST_CHOOSE, dest);
    // The last request recorded is the dialog that the Choose button opened.
    const ui::PopupRequest dialog = responder_->Shown().back();
    EXPECT_EQ("Compare File", dialog.title);
    EXPECT_EQ("*.ozr", dialog.pattern);
    EXPECT_TRUE(dialog.restrictExtension);
    EXPECT_FALSE(dialog.restrictDirectory);
    EXPECT_FALSE(dialog.allowMakeDirectory);
    EXPECT_EQ("cmp_dst.ozr", driver_->Text(cmp_panel, CMP_DEST_NAME));
    // The name control shows only the file name. The tooltip holds the full path.
    char tip[CMP_PATH_WIDTH] = {};
    GetCtrlAttribute(cmp_panel, CMP_DEST_NAME, ATTR_TOOLTIP_TEXT, tip, sizeof tip);
    EXPECT_EQ(dest, tip);
    EXPECT_EQ("File: cmp_dst.ozr", Headers()[2]);

    // Cancelling keeps the tree and the choice.
    InsertTreeItem(cmp_panel, CMP_TREE, VAL_CHILD, -1, VAL_LAST, "kept", nullptr, 7);
    // The empty path makes the responder cancel the dialog.
    Choose(CMP_DEST_CHOOSE, "");
    EXPECT_EQ("cmp_dst.ozr", driver_->Text(cmp_panel, CMP_DEST_NAME));
    // The "kept" row is still the only row.
    EXPECT_EQ(1u, CompareRows().size());
    // A new choice empties the tree; the dialog starts where the last one ended.
    Choose(CMP_SOURCE_CHOOSE, File("cmp_src.ozr"));
    // The folder of the destination chosen before.
    EXPECT_EQ((root_ / "files").string(), responder_->Shown().back().startDirectory);
    EXPECT_TRUE(CompareRows().empty());

    driver_->Click(cmp_panel, CMP_CLOSE);
    // The names are cleared straight in the hidden panel. Reopening writes them back, so they are
    // restored from the kept choice and not from the controls' text.
    SetCtrlVal(cmp_panel, CMP_SOURCE_NAME, "");
    SetCtrlVal(cmp_panel, CMP_DEST_NAME, "");
    OpenPanel();
    EXPECT_EQ("cmp_src.ozr", driver_->Text(cmp_panel, CMP_SOURCE_NAME));
    EXPECT_EQ("cmp_dst.ozr", driver_->Text(cmp_panel, CMP_DEST_NAME));
    EXPECT_EQ((Strings{"Parameter:", "File: cmp_src.ozr", "File: cmp_dst.ozr"}), Headers());

    // A path without a separator is its own name.
    const fs::path cwd = fs::current_path();
    // The working directory is switched so that the bare name refers to an existing file. It is
    // put back before the checks, so later tests are not affected.
    fs::current_path(root_ / "files");
    Choose(CMP_SOURCE_CHOOSE, "cmp_dst.ozr");
    fs::current_path(cwd);
    EXPECT_EQ("cmp_dst.ozr", driver_->Text(cmp_panel, CMP_SOURCE_NAME));
}

// ---- file against file ----------------------------------------------------------

const std::vector<Row> kFileRows = {
    {"Device: Test_Drive_CMP", "", "", false},
    {"002   Software id", "120", "130", true},
    {"003   Hardware id", "5", "5", false},
    {"010   Operating mode", "On", "On", false},
    {"011   Switch", "on", "On", true},           // letter case counts
    {"012   Reserve", "", "", false},             // text parameter without texts
    {"020   Motor current", "12.3  A", "1.23  A", true},   // each file its own scaling
    {"021   Temperature", "25  degC", "25  degC", false},
    {"022   Ratio", "0", "0", false},             // unit "-": none
    {"030   IP address", "192.168.1.1", "192.168.1.1", false},
    {"040   Last fault", "invalid", "Overcurrent", true},
};

// The two files are read with their own configurations, so the same raw motor current shows as
// 12.3 A against 1.23 A and is marked.
TEST_F(Compare, FileAgainstFileEachWithItsConfiguration)
{
    FileMode("cmp_src.ozr", "cmp_dst.ozr");
    driver_->Click(cmp_panel, CMP_COMPARE);
    EXPECT_EQ(kFileRows, CompareRows());
    EXPECT_TRUE(responder_->TakeMessages().empty());
    // The item values run from 1 on the first row to 40 on the last.
    EXPECT_EQ(1, ui::Items(cmp_panel, CMP_TREE).items[0].value);
    EXPECT_EQ(40, ui::Items(cmp_panel, CMP_TREE).items.back().value);
    // The progress panel is hidden again once the compare is done, but its title still names the
    // destination file.
    EXPECT_FALSE(driver_->Visible(prog_panel));
    char title[64] = {};
    GetPanelAttribute(prog_panel, ATTR_TITLE, title, sizeof title);
    EXPECT_STREQ("cmp_dst.ozr", title);
    double progress = -1;
    GetCtrlVal(prog_panel, PROG_PROGRESS, &progress);
    // Eleven rows: the last one sets 10 × 100 / 11 = 90, cut from 90.9.
    EXPECT_EQ(10 * 100 / 11, static_cast<int>(progress)) << "the last row shows (n - 1) * 100 / n";
    EXPECT_EQ(CMP_TREE, GetActiveCtrl(cmp_panel));
    EXPECT_EQ(0, GetWaitCursor()) << "the busy cursor goes when the tree is filled";

    // The tree is emptied before it is filled again.
    driver_->Click(cmp_panel, CMP_COMPARE);
    EXPECT_EQ(kFileRows, CompareRows()) << "a second press gives the same rows, not twice as many";
}

TEST_F(Compare, FileModeStopsWithAWarning)
{
    struct Case {
        const char *dest;
        Strings messages;
        std::size_t filledDestCells;
    };
    // The one case: the destination's configuration is missing. The source column is filled, the
    // destination column is not, and a warning is shown.
    const Case cases[] = {
        // no configuration for the destination: the source column stays
        {"cmp_noconf.ozr", {"Warning !|coult not find configuration (00120140*.ozc)..."}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.dest);
        FileMode("cmp_src.ozr", c.dest);
        driver_->Click(cmp_panel, CMP_COMPARE);
        EXPECT_EQ(c.messages, responder_->TakeMessages());
        const std::vector<Row> rows = CompareRows();
        // The source side still gives every row of kFileRows.
        ASSERT_EQ(kFileRows.size(), rows.size());
        std::size_t filled = 0;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(kFileRows[i].source, rows[i].source);
            filled += rows[i].dest.empty() ? 0 : 1;
        }
        EXPECT_EQ(c.filledDestCells, filled);
        // A stop also hides the progress panel and clears the busy cursor.
        EXPECT_FALSE(driver_->Visible(prog_panel));
        EXPECT_EQ(0, GetWaitCursor());
    }
}

TEST_F(Compare, RowsOnOneSideOnlyAreShownAndMarked)
{
    // The destination holds 99, which the source lacks: its row is added
    // and marked, the rest is compared, then the warning comes once.
    FileMode("cmp_src.ozr", "cmp_extra.ozr");
    // Drops the texts recorded while choosing, so only the compare's message is checked.
    responder_->TakeCursors();
    driver_->Click(cmp_panel, CMP_COMPARE);
    EXPECT_EQ(Strings{"Warning!|different parameter!"}, responder_->TakeMessages());
    EXPECT_EQ(Strings{"different parameter!"}, responder_->TakeCursors()) << "no busy cursor over the warning";
    std::vector<Row> expected = kFileRows;
    // The extra row's label is the file's own list line, number and value, with no name. Only its
    // destination cell is filled.
    expected.push_back({"99\t5", "", "5", true});
    EXPECT_EQ(expected, CompareRows());
    EXPECT_EQ(0, GetWaitCursor());

    // The other way round: the source's 99 is missing in the destination.
    FileMode("cmp_extra.ozr", "cmp_src.ozr");
    driver_->Click(cmp_panel, CMP_COMPARE);
    EXPECT_TRUE(responder_->TakeMessages().empty());
    const std::vector<Row> rows = CompareRows();
    ASSERT_EQ(kFileRows.size() + 1, rows.size());
    // Looked up by label, since only the count and the row's content are checked, not its place.
    const auto row99 = std::find_if(rows.begin(), rows.end(), [](const Row &r) { return r.label == "99\t5"; });
    ASSERT_NE(rows.end(), row99);
    EXPECT_EQ((Row{"99\t5", "5", "", true}), *row99);
}

TEST_F(Compare, RefusedHeadersLeaveTheTree)
{
    struct Case {
        const char *source, *dest;
        std::string message;
    };
    // Each refused file leaves the tree as it was: the "before" row is still there, and one
    // warning is shown.
    const Case cases[] = {
        {"cmp_src.ozr", "cmp_noliste.ozr", "Warning!|invalid parameterfile!"},
        {"cmp_src.ozr", "cmp_truncated.ozr", "Warning!|invalid parameterfile!"},
        {"cmp_src.ozr", "cmp_altered.ozr", "Warning!|invalid parameterfile!"},
        {"cmp_truncated.ozr", "cmp_dst.ozr", "Warning!|invalid parameterfile!"},
        {"cmp_src.ozr", "cmp_internal.ozr", "!!! INTERN !!!|Vergleich interner mit\nexterner Parameterfile!"},
        {"cmp_src.ozr", "cmp_newer.ozr", "Warning!|different firmware, not compareable!"},
    };
    // Cut after the third list line, and one value changed.
    const std::string whole = ReadBytes(kCompareFixtures / "cmp_dst.ozr");
    // The file is cut before the first "10\t", so only the lines for parameters 1 to 3 remain in
    // the list.
    WriteBytes(root_ / "files" / "cmp_truncated.ozr", whole.substr(0, whole.find("10\t")));
    std::string altered = whole;
    altered.replace(altered.find("\r\n20\t123\r\n"), 9, "\r\n20\t124\r\n");
    WriteBytes(root_ / "files" / "cmp_altered.ozr", altered);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.dest);
        FileMode(c.source, c.dest);
        // The row inserted before Compare shows whether a refusal clears the tree.
        InsertTreeItem(cmp_panel, CMP_TREE, VAL_CHILD, -1, VAL_LAST, "before", nullptr, 0);
        driver_->Click(cmp_panel, CMP_COMPARE);
        EXPECT_EQ(Strings{c.message}, responder_->TakeMessages());
        EXPECT_EQ((std::vector<Row>{{"before", "", "", false}}), CompareRows());
    }

    // A chosen file that has gone, and no choice at all.
    FileMode("cmp_src.ozr", "cmp_dst.ozr");
    // The file is removed after it was chosen, so Compare meets a missing file. The message
    // carries the full path and the system's error text.
    fs::remove(root_ / "files" / "cmp_dst.ozr");
    driver_->Click(cmp_panel, CMP_COMPARE);
    EXPECT_EQ(Strings{"Warning!|parameterfile cannot be opened!\n" + (root_ / "files" / "cmp_dst.ozr").string() +
                      "\n(it cannot be opened: No such file or directory)"},
              responder_->TakeMessages());
    // Clearing the source tooltip reads as no choice at all, so the full path is taken from the
    // tooltip.
    SetCtrlAttribute(cmp_panel, CMP_SOURCE_NAME, ATTR_TOOLTIP_TEXT, "");
    driver_->Click(cmp_panel, CMP_COMPARE);
    EXPECT_EQ(Strings{"Warning!|no parameterfile selected!"}, responder_->TakeMessages());
}

// ---- device against file --------------------------------------------------------

TEST_F(Compare, OfflineFileAgainstFile)
{
    OpenOffline("valid.ozr");   // Test_Drive_ZX 12, software 34, format 101
    OpenPanel();
    ASSERT_EQ(1, driver_->IntValue(cmp_panel, CMP_DEVICE_BOX));
    EXPECT_EQ("Device: Test Drive ZX", Headers()[1]);
    Choose(CMP_DEST_CHOOSE, File("dev_dest.ozr"));
    // The link state decides whose header is the source.
    head = {"", "Other", 13, 101, 34, 7};
    SetLinkUp(1);
    driver_->Click(cmp_panel, CMP_COMPARE);
    EXPECT_EQ(Strings{"Warning!|different devices, not compareable!"}, responder_->TakeMessages());
    EXPECT_TRUE(CompareRows().empty());

    // With the link down, the opened file is the source. head is given matching values as well.
    SetLinkUp(0);
    head = {"", "Test_Drive_ZX", 12, 101, 34, 7};
    driver_->Click(cmp_panel, CMP_COMPARE);
    EXPECT_TRUE(responder_->TakeMessages().empty());
    const std::vector<Row> rows = CompareRows();
    const Strings labels = {"001   Device number", "002   Software id", "003   Hardware id", "010   Operating mode",
                            "020   Operating hours", "99\t1"};
    ASSERT_EQ(labels.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ(labels[i], rows[i].label);
    // In device mode a value without a unit is followed by three spaces, for example "7   ".
    EXPECT_EQ((Row{"003   Hardware id", "7   ", "7   ", false}), rows[2]);
    EXPECT_EQ((Row{"010   Operating mode", "On   ", "Automatic   ", true}), rows[3]);
    EXPECT_EQ((Row{"020   Operating hours", "100000  h", "100000  h", false}), rows[4]);
    EXPECT_EQ((Row{"99\t1", "", "1", true}), rows[5]) << "no name line: a row of the file only";
    EXPECT_EQ(CMP_TREE, GetActiveCtrl(cmp_panel));
    // After a compare, the first item is the active one.
    int active = -1;
    GetActiveTreeItem(cmp_panel, CMP_TREE, &active);
    EXPECT_EQ(0, active);
}

TEST_F(Compare, InternalDeviceIsStillCompared)
{
    // The configuration of firmware 35, as the sequencer loads it for the
    // device.
    std::string ozc = ReadBytes(fs::path(VELTRANO_FIXTURES) / "ozc" / "0012003405.ozc");
    // Both strings are ten characters long, so only the software id in the configuration changes,
    // from 34 to 35.
    ozc.replace(ozc.find("\r\n12\r\n34\r\n"), 10, "\r\n12\r\n35\r\n");
    WriteBytes(root_ / "conf" / "0012003501.ozc", ozc);
    OpenOffline("valid.ozr");
    SetLinkUp(1);
    OpenPanel();
    struct Case {
        ParaFileHead device;
        const char *dest;
        bool filled;
    };
    // A negative format id marks an internal set. Both cases show the INTERN message, but the rows
    // are filled only when the device is the internal one.
    const Case cases[] = {
        {{"", "Test_Drive_ZX", 12, -101, 35, 7}, "dev_dest.ozr", true},      // internal device
        {{"", "Test_Drive_ZX", 12, 101, 34, 7}, "dev_internal.ozr", false},  // internal file only
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.dest);
        char name[CONFIG_NAME_WIDTH];
        // For example, software 35 gives "0012003599.ozc". The load is asserted to succeed with
        // the link down, and the link is then set up again.
        std::snprintf(name, sizeof name, "0012%04d99.ozc", c.device.softwareId);
        SetLinkUp(0);
        ASSERT_EQ(0, OpenConfigFile(name, nullptr));
        SetLinkUp(1);
        head = c.device;
        Choose(CMP_DEST_CHOOSE, File(c.dest));
        driver_->Click(cmp_panel, CMP_COMPARE);
        EXPECT_EQ(Strings{"!!! INTERN !!!|Vergleich interner mit\nexterner Parameterfile!"},
                  responder_->TakeMessages());
        EXPECT_EQ(c.filled, !CompareRows().empty());
    }
}

TEST_F(Compare, DeviceModeTakesTheSourceHeaderAndItsConfiguration)
{
    // A file opened offline after start-up (the device header all zero),
    // compared with itself: no row is red.
    OpenOffline("valid.ozr");
    // An all-zero device header stands for a file opened after start-up. The compare uses the
    // opened file's header and configuration instead.
    head = {};
    SetLinkUp(0);
    OpenPanel();
    fs::copy_file(fs::path(VELTRANO_FIXTURES) / "ozr" / "valid.ozr", root_ / "files" / "same.ozr");
    Choose(CMP_DEST_CHOOSE, (root_ / "files" / "same.ozr").string());
    driver_->Click(cmp_panel, CMP_COMPARE);
    EXPECT_TRUE(responder_->TakeMessages().empty());
    const std::vector<Row> rows = CompareRows();
    ASSERT_FALSE(rows.empty());
    for (const Row &r : rows)
        EXPECT_FALSE(r.red) << r;
    EXPECT_EQ((Row{"002   Software id", "34   ", "34   ", false}), rows[1]);

    // A device whose configuration was not found: the loaded one is another
    // firmware's, and the comparison stops.
    head = {"", "Test_Drive_ZX", 12, 30, 150, 7};
    SetLinkUp(1);
    Choose(CMP_DEST_CHOOSE, File("dev_dest.ozr"));
    // This row stays because the stop leaves the tree untouched.
    InsertTreeItem(cmp_panel, CMP_TREE, VAL_CHILD, -1, VAL_LAST, "before", nullptr, 0);
    driver_->Click(cmp_panel, CMP_COMPARE);
    EXPECT_EQ(Strings{"Warning !|coult not find configuration (00120150*.ozc)..."}, responder_->TakeMessages());
    EXPECT_EQ((std::vector<Row>{{"before", "", "", false}}), CompareRows());
    EXPECT_EQ(0, GetWaitCursor());
}

// ---- a difference in the last character ------------------------------------------

std::string Replaced(std::string text, const std::string &from, const std::string &to)
{
    // A missing text fails the test but returns the text unchanged, so the test goes on and
    // reports its other checks.
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

// The row labelled so; a row with that label and "missing" when none is.
Row RowOf(const std::vector<Row> &rows, const std::string &label)
{
    for (const Row &r : rows)
        if (r.label == label)
            return r;
    // A placeholder row, so a label that is not found fails the comparison with a readable row.
    return {label, "missing", "missing", false};
}

// Two sets whose values differ in the last digit only are marked there,
// and nowhere else; a set against the same values is marked nowhere.
TEST_F(Compare, ValuesDifferingOnlyInTheirLastDigitAreMarked)
{
    // File against file: the motor current in hundredths with four
    // significant digits, 12.34 A against 12.35 A.
    const fs::path ozc = root_ / "conf" / "0012012001.ozc";
    // In parameter 20's line, the factor goes from 0.1 to 0.01 and the digits from 3 to 4. Raw
    // 1234 then shows as 12.34 A.
    WriteBytes(ozc, Replaced(ReadBytes(ozc), "20\t0\t10000\t0\t0.1\t512\tA\t3\t20", "20\t0\t10000\t0\t0.01\t512\tA\t4\t20"));
    const std::string source = ReadBytes(kCompareFixtures / "cmp_src.ozr");
    // checksums: the sum of numbers and values, x 5/4, cut
    const std::string lower =
        Replaced(Replaced(source, "\r\n20\t123\r\n", "\r\n20\t1234\r\n"), "-1328413763", "-1328412375");
    const std::string higher =
        Replaced(Replaced(source, "\r\n20\t123\r\n", "\r\n20\t1235\r\n"), "-1328413763", "-1328412373");
    WriteBytes(root_ / "files" / "lower.ozr", lower);
    WriteBytes(root_ / "files" / "higher.ozr", higher);
    // A copy of lower.ozr, so nothing differs and no row may be marked.
    WriteBytes(root_ / "files" / "same.ozr", lower);
    for (const char *dest : {"higher.ozr", "same.ozr"}) {
        SCOPED_TRACE(dest);
        FileMode("lower.ozr", dest);
        driver_->Click(cmp_panel, CMP_COMPARE);
        EXPECT_TRUE(responder_->TakeMessages().empty());
        const std::vector<Row> rows = CompareRows();
        const bool differ = std::string(dest) == "higher.ozr";
        EXPECT_EQ(RowOf(rows, "020   Motor current"),
                  (Row{"020   Motor current", "12.34  A", differ ? "12.35  A" : "12.34  A", differ}));
        for (const Row &r : rows)
            EXPECT_TRUE(r.label == "020   Motor current" || !r.red) << r;
        // Closed after each pass; FileMode opens the panel again.
        driver_->Click(cmp_panel, CMP_CLOSE);
    }

    // Device against file: 100000 h shown offline against 100001 h.
    OpenOffline("valid.ozr");
    // The device header matches valid.ozr, so the compare is not stopped for a different device or
    // firmware.
    head = {"", "Test_Drive_ZX", 12, 101, 34, 7};
    SetLinkUp(0);
    const std::string opened = ReadBytes(fs::path(VELTRANO_FIXTURES) / "ozr" / "valid.ozr");
    WriteBytes(root_ / "files" / "later.ozr",
               Replaced(Replaced(opened, "\r\n20\t100000\r\n", "\r\n20\t100001\r\n"), "\r\n125112\r\n", "\r\n125113\r\n"));
    WriteBytes(root_ / "files" / "again.ozr", opened);
    OpenPanel();
    ASSERT_EQ(1, driver_->IntValue(cmp_panel, CMP_DEVICE_BOX));
    for (const char *dest : {"later.ozr", "again.ozr"}) {
        SCOPED_TRACE(dest);
        Choose(CMP_DEST_CHOOSE, (root_ / "files" / dest).string());
        driver_->Click(cmp_panel, CMP_COMPARE);
        EXPECT_TRUE(responder_->TakeMessages().empty());
        const std::vector<Row> rows = CompareRows();
        const bool differ = std::string(dest) == "later.ozr";
        EXPECT_EQ(RowOf(rows, "020   Operating hours"),
                  (Row{"020   Operating hours", "100000  h", differ ? "100001  h" : "100000  h", differ}));
        for (const Row &r : rows)
            EXPECT_TRUE(r.label == "020   Operating hours" || !r.red) << r;
    }
}

// ---- the rules and readers ------------------------------------------------------

TEST(Conformity, FormatAgainstSoftwareIds)
{
    struct Case {
        ParaFileHead a, b;
        int expected;
    };
    // Builds a header with empty names and hardware 0, so only device number, format and software
    // matter.
    const auto h = [](int device, int format, int software) { return ParaFileHead{"", "", device, format, software, 0}; };
    // Going by these cases: a different device gives −3 before anything else. Each software id is
    // compared with the other side's format magnitude: 120 below 125 gives −1, 120 against 120
    // gives 0. One internal side with a different software gives −2.
    const Case cases[] = {
        {h(12, 100, 120), h(13, 100, 120), -3},
        {h(12, -5, 120), h(12, 5, 120), 0},      // same software: internal or not
        {h(12, -5, 120), h(12, 5, 121), -2},
        {h(12, 100, 120), h(12, 125, 130), -1},  // 120 below 125
        {h(12, 100, 120), h(12, 120, 130), 0},
        {h(12, 131, 120), h(12, 100, 130), -1},  // 130 below 131, the other way
        {h(12, -100, 120), h(12, -125, 130), -1}, // magnitudes of internal ids
        {h(12, -100, 120), h(12, -120, 130), 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.expected, ProofConformity(&c.a, &c.b))
            << c.a.formatId << "/" << c.a.softwareId << " vs " << c.b.formatId << "/" << c.b.softwareId;
}

TEST(PhysicalValueText, ScalingUnitsAndAddresses)
{
    struct Case {
        int is16Bit;
        std::int32_t raw;
        double offset, factor;
        std::uint32_t flags, digits;
        const char *unit;
        const char *expected;
    };
    // Worked values: 1234 × 0.1 = 123.4 shows as "123" with three digits, 1234 × 0.001 as "1.23".
    // 10 × 0.5 − 2.5 = 2.5. Unit "-" drops the unit. Otherwise two spaces come before the unit.
    const Case cases[] = {
        {1, 0, 0, 1, 0, 3, "A", "0  A"},
        {1, 0, 0, 1, 0, 3, "-", "0"},
        {1, 1234, 0, 0.1, 0, 3, "V", "123  V"},
        {1, 1234, 0, 0.001, 0, 3, "V", "1.23  V"},
        {1, 5, 0, 0.1, 0, 3, "s", "0.5  s"},
        {1, 0xFFFB, 0, 1, PF_SIGNED, 3, "rpm", "-5  rpm"},
        {0, 0x3FFB, 0, 1, PF_SIGNED, 3, "rpm", "-5  rpm"},           // 14-bit sign
        {1, static_cast<std::int32_t>(0xC0A80101u), 0, 1, PF_IP_ADDRESS | PF_DOUBLE_WORD, 0, "x", "192.168.1.1"},
        {1, 10, -2.5, 0.5, 0, 3, "h", "2.5  h"},
    };
    for (const Case &c : cases) {
        CmpParaInfo info{};
        info.physOffset = c.offset;
        info.physFactor = c.factor;
        info.paraFlags = c.flags;
        info.sigDigits = c.digits;
        // Bounded by the unit field's size, so a long unit is cut.
        std::snprintf(info.unit, sizeof info.unit, "%s", c.unit);
        char text[100] = {};
        CalcPhysVal(c.is16Bit, c.raw, info, text, sizeof text);
        EXPECT_STREQ(c.expected, text) << c.raw;
    }
}

// A configuration file written for one test.
struct TempFile {
    // Rewound after writing, so each reader starts at the beginning. The tmpfile is removed when
    // it is closed in the destructor.
    explicit TempFile(const std::string &text)
    {
        file = std::tmpfile();
        std::fputs(text.c_str(), file);
        std::rewind(file);
    }
    ~TempFile() { std::fclose(file); }
    std::FILE *file;
};

TEST(ConfigReaders, ProtocolLine)
{
    // Going by these cases: the section header is found anywhere in its line, whatever its letter
    // case. The flag is 1 when the next line holds "16". A missing section or an empty line gives
    // 0, and the −1 set beforehand is still overwritten.
    const std::pair<const char *, int> cases[] = {
        {"[Protokoll]\r\nQVMR_14-Bit\r\n", 0}, {"[Protokoll]\r\nQVMR_16-Bit\r\n", 1},
        {"[Protokoll]\r\n14/16\r\n", 1},        {"[Protokoll]\r\nQVMR\r\n", 0},
        {"[Protokoll]\r\n\r\n", 0},             {"[Geraet]\r\n16\r\n", 0},
        {"x [PROTOKOLL] y\r\n_16-Bit\r\n", 1},
    };
    for (auto [text, expected] : cases) {
        TempFile f(text);
        int flag = -1;
        GetProtocol(f.file, &flag);
        EXPECT_EQ(expected, flag) << text;
    }
}

TEST(ConfigReaders, NamesAndValueTexts)
{
    // Two languages: German is index 0 and English index 1. Parameter 7 has two value texts in
    // German but only one in English.
    const std::string config = "[Geraet]\r\nBench_Unit\r\n\r\n"
                               "[Sprachen]\r\nDeutsch\r\nEnglish\r\n\r\n"
                               "[Pnamen_Deutsch]\r\n7\tModus\r\n7.0\tAus\r\n7.1\tEin\r\n8\tZahl\r\n\r\n"
                               "[Pnamen_English]\r\n7\tMode\r\n7.0\tOff\r\n8\tNumber\r\n\r\n";
    TempFile f(config);
    char name[30] = {};
    GetDeviceNameFromConfigFile(f.file, 1, name, sizeof name);
    EXPECT_STREQ("Bench_Unit", name);

    char label[80] = "untouched";
    // An unknown parameter returns −1 and leaves the label as it was.
    EXPECT_EQ(-1, GetParaNameFromConfigFile(f.file, 9, label, sizeof label, 0));
    EXPECT_STREQ("untouched", label);
    GetParaNameFromConfigFile(f.file, 8, label, sizeof label, 0);
    // The label is the number in three digits, three spaces, then the name, as in the compare
    // rows.
    EXPECT_STREQ("008   Zahl", label);
    GetParaNameFromConfigFile(f.file, 8, label, sizeof label, 5);
    EXPECT_STREQ("008   Number", label) << "a language beyond the list takes the last";

    // Counted in the first language, restoring the position; copied from the current one.
    std::fseek(f.file, 12, SEEK_SET);
    int count = -1;
    // Counted in the first language: 7.0 and 7.1 make 2, even though English lists only 7.0.
    GetAmtStringParameter(f.file, 7, &count);
    EXPECT_EQ(2, count);
    EXPECT_EQ(12, std::ftell(f.file));
    GetAmtStringParameter(f.file, 8, &count);
    EXPECT_EQ(0, count);
    std::vector<ValueTextLine> lines(2);
    // lVar picks the language the texts are copied from. It is set back to 0 afterwards.
    lVar = 1;
    GetTxtParaInStrArray(f.file, 7, 2, lines.data());
    lVar = 0;
    EXPECT_STREQ("7.0\tOff", lines[0].data());
    EXPECT_STREQ("", lines[1].data()) << "English has one text only";
    char text[40] = {};
    EXPECT_EQ(0, GetParameterTextValFromArray(lines.data(), 2, text, sizeof text, 0));
    EXPECT_STREQ("Off", text);
    // Asking for text 1, whose line is empty, returns −2 and writes "invalid".
    EXPECT_EQ(-2, GetParameterTextValFromArray(lines.data(), 2, text, sizeof text, 1));
    EXPECT_STREQ("invalid", text);
}

TEST(ParameterFileHeader, ReadAndRefused)
{
    TempFile good("Veltrano_Parameter-File\r\n\r\n[kennung]\r\nDrive\r\n12\r\n-101\r\n999\r\n\r\n"
                  "[LISTE]\r\n1\t12\r\n2\t34\r\n3\t7\r\n10\t1\r\n\r\n");
    ParaFileHead h{};
    ASSERT_EQ(0, GetParaFileHeaderInfos(good.file, &h));
    EXPECT_STREQ("Veltrano_Parameter-File", h.fileTitle);
    EXPECT_STREQ("Drive", h.deviceName);
    EXPECT_EQ((std::vector<int>{12, -101, 34, 7}),
              (std::vector<int>{h.deviceNumber, h.formatId, h.softwareId, h.hardwareId}));
    // The reader leaves the file rewound, so it can be read again from the start.
    EXPECT_EQ(0, std::ftell(good.file)) << "rewound";

    // Refused cases: no identification section; no list section; a format that is not a number; a
    // list holding only parameter 1.
    for (const char *bad : {"Veltrano_Parameter-File\r\n\r\n[Liste]\r\n1\t12\r\n2\t34\r\n3\t7\r\n",
                            "T\r\n[Kennung]\r\nDrive\r\n12\r\n101\r\n0\r\n\r\n",
                            "T\r\n[Kennung]\r\nDrive\r\n12\r\nabc\r\n0\r\n[Liste]\r\n1\t12\r\n2\t34\r\n3\t7\r\n",
                            "T\r\n[Kennung]\r\nDrive\r\n12\r\n101\r\n0\r\n[Liste]\r\n1\t12\r\n\r\n"}) {
        TempFile f(bad);
        ParaFileHead r{};
        EXPECT_EQ(-1, GetParaFileHeaderInfos(f.file, &r)) << bad;
    }
}

} // namespace
