// The event loop with callbacks, background threads, popups and the driver.
#include "platform/ui/uidriver.h"
#include "platform/ui/winmsg.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// What the callbacks saw, with the thread they ran on.
struct Calls {
    // Guards log and threads together, because the answerer thread in
    // PopupOnLoopThreadKeepsDeliveringEvents polls Log() while the loop thread is still calling
    // Add().
    std::mutex mutex;
    // Kept in step with threads: entry i of threads is the thread that wrote entry i of log.
    std::vector<std::string> log;
    std::vector<std::thread::id> threads;
    void Add(const std::string &what)
    {
        std::lock_guard lock(mutex);
        log.push_back(what);
        threads.push_back(std::this_thread::get_id());
    }
    // Returns a copy taken under the lock, so a caller on another thread gets a consistent
    // snapshot rather than a vector that is still growing.
    std::vector<std::string> Log()
    {
        std::lock_guard lock(mutex);
        return log;
    }
};
// The callbacks are plain function pointers with no way to reach the fixture, so they find its
// Calls through this pointer; it is only valid between SetUp and TearDown, and callbacks must only
// fire inside that window.
Calls *g_calls = nullptr;

// On a double click it logs the item reported by GetActiveTreeItem next to the item argument;
// "double 2 item 2" shows that the click made item 2 active before the callback ran. A right click
// logs only the item.
int TreeCallback(int panel, int control, int event, void *, int item, int)
{
    if (event == EVENT_LEFT_DOUBLE_CLICK) {
        int active = -1;
        GetActiveTreeItem(panel, control, &active);
        g_calls->Add("double " + std::to_string(active) + " item " + std::to_string(item));
    }
    if (event == EVENT_RIGHT_CLICK)
        g_calls->Add("right " + std::to_string(item));
    return 0;
}

// Only EVENT_VAL_CHANGED is logged, so checking list item 1 through the driver shows up as "list
// changed 1".
int ListCallback(int, int, int event, void *, int index, int)
{
    if (event == EVENT_VAL_CHANGED)
        g_calls->Add("list changed " + std::to_string(index));
    return 0;
}

// data must point to an int. The bar is logged only as menuBar > 0 (1 or 0), so the expected text
// does not depend on the handle's value.
void MenuCallback(int menuBar, int item, void *data, int panel)
{
    g_calls->Add("menu " + std::to_string(item) + " data " + std::to_string(*static_cast<int *>(data)) +
                 " panel " + std::to_string(panel) + " bar " + std::to_string(menuBar > 0));
}

// QuitUserInterface(7) is what makes RunUserInterface return 7 in the first test.
void QuitMenu(int, int, void *, int)
{
    g_calls->Add("quit");
    QuitUserInterface(7);
}

class LoopTest : public ::testing::Test {
protected:
    // The model is reset both here and in TearDown, so each test starts from an empty model and
    // leaves none behind.
    void SetUp() override
    {
        ui::ResetModel();
        g_calls = &calls;
    }
    void TearDown() override
    {
        ui::ResetModel();
        g_calls = nullptr;
    }
    Calls calls;
};

// A small main window: a tree whose root a worker keeps up to date, a port
// check list and a menu; changed from a background thread while the loop runs.
TEST_F(LoopTest, BackgroundThreadChangesModelWhileLoopRunsAndUserClicksThrough)
{
    int panel = NewPanel(0, "Main", 0, 0, 400, 600);
    int tree = NewCtrl(panel, CTRL_TREE, 2, "", 0, 0);
    int list = NewCtrl(panel, CTRL_LIST, 3, "", 0, 300);
    SetCtrlAttribute(panel, list, ATTR_CHECK_MODE, 1);
    InstallCtrlCallback(panel, tree, TreeCallback, nullptr);
    InstallCtrlCallback(panel, list, ListCallback, nullptr);
    InsertTreeColumn(panel, tree, -1, "State");
    // The root item "Device:" becomes item 0 and "Parameter:" item 1. The worker's three rows
    // follow as items 2 to 4, which is why the checks later read row 4.
    InsertTreeItem(panel, tree, VAL_CHILD, -1, VAL_LAST, "Device:", nullptr, 0);
    int param = InsertTreeItem(panel, tree, VAL_CHILD, -1, VAL_LAST, "Parameter:", nullptr, 0);
    int bar = NewMenuBar(panel);
    NewMenu(bar, 1, "__File", 0);
    // Static, so the pointer handed to the menu item stays valid for as long as the item can fire;
    // its value 42 appears in the logged text.
    static int data = 42;
    NewMenuItem(bar, 1, 8, "__Connect Device", 0, 0, MenuCallback, &data);
    // Item id 2 is the one the loop is later made to run through PostMenuChoice(bar, 2, panel).
    NewMenuItem(bar, 1, 2, "__Quit", 0, 0, QuitMenu, nullptr);

    ui::UiDriver driver;
    std::atomic<bool> stop{false};
    std::atomic<int> passes{0};
    // like a link worker: sets the root on every pass, fills rows and ports once
    std::thread worker([&] {
        for (int i = 1; i <= 3; ++i) {
            int row = InsertTreeItem(panel, tree, VAL_CHILD, param, VAL_LAST,
                                     ("00" + std::to_string(i) + "     Speed").c_str(), nullptr, i);
            SetTreeCellAttribute(panel, tree, row, 1, ATTR_LABEL_TEXT, std::to_string(i * 10).c_str());
            SetTreeItemAttribute(panel, tree, row, ATTR_IMAGE_INDEX, 2);
        }
        InsertListItem(panel, list, -1, "COM1", 1);
        // The escape prefix is not part of the text read back: ItemText later returns just "COM4
        // (BT)".
        InsertListItem(panel, list, -1, "\033fg3399CCCOM4 (BT)", 4);
        CheckListItem(panel, list, 0, 1);
        // Rewrites the same root attributes on every pass until stop is set, so these model writes
        // overlap the driver actions and the loop run on the main thread.
        while (!stop) {
            SetTreeItemAttribute(panel, tree, 0, ATTR_COLLAPSED_IMAGE_INDEX, 8);
            SetTreeItemAttribute(panel, tree, 0, ATTR_EXPANDED_IMAGE_INDEX, 8);
            SetTreeCellAttribute(panel, tree, 0, 1, ATTR_TEXT_COLOR, 0x008000);
            SetTreeCellAttribute(panel, tree, 0, 1, ATTR_LABEL_TEXT, "CONNECTED: COM 3");
            ++passes;
            std::this_thread::sleep_for(1ms);
        }
    });
    // the user acts while the worker runs
    while (passes < 5)
        std::this_thread::sleep_for(1ms);
    // Each driver action runs its callback before the next action starts; the exact order of the
    // log at the end depends on this.
    driver.DoubleClickItem(panel, tree, 2);
    driver.RightClickItem(panel, tree, 3);
    driver.Check(panel, list, 1, true);
    driver.ChooseMenu(bar, 8, panel);
    int n = 0;
    GetNumListItems(panel, list, &n);
    EXPECT_EQ(n, 2);

    // the loop itself runs until the Quit command
    ui::PostMenuChoice(bar, 2, panel);
    EXPECT_EQ(RunUserInterface(), 7);
    // The worker is stopped and joined only after the loop has ended, so the reads below see its
    // last writes.
    stop = true;
    worker.join();

    EXPECT_EQ(driver.ItemImage(panel, tree, 0), 8);
    EXPECT_EQ(driver.Cell(panel, tree, 0, 1), "CONNECTED: COM 3");
    EXPECT_EQ(driver.CellColour(panel, tree, 0, 1), 0x008000);
    EXPECT_EQ(driver.ItemLabel(panel, tree, 4), "003     Speed");
    EXPECT_EQ(driver.Cell(panel, tree, 4, 1), "30");
    EXPECT_EQ(driver.ItemImage(panel, tree, 4), 2);
    EXPECT_TRUE(driver.ItemChecked(panel, list, 0));
    EXPECT_TRUE(driver.ItemChecked(panel, list, 1));
    EXPECT_EQ(driver.ItemText(panel, list, 1), "COM4 (BT)");
    EXPECT_EQ(calls.Log(), (std::vector<std::string>{"double 2 item 2", "right 3", "list changed 1",
                                                     "menu 8 data 42 panel " + std::to_string(panel) + " bar 1",
                                                     "quit"}));
    // Every callback was logged on the main thread, which is also the thread running the loop.
    for (auto id : calls.threads)
        EXPECT_EQ(id, std::this_thread::get_id());   // callbacks only on the loop thread
}

TEST_F(LoopTest, PopupFromBackgroundThreadBlocksUntilAnswered)
{
    ui::UiDriver driver;
    std::atomic<int> result{-1};
    // ConfirmPopup blocks this background thread until an answer arrives; result stays -1 until
    // then.
    std::thread t([&] { result = ConfirmPopup("Scan", "Search all ports?"); });
    // WaitForOpen returns the open popup's id, or a value of 0 or less if nothing opens within
    // 5000.
    int id = driver.responder().WaitForOpen(5000);
    ASSERT_GT(id, 0);
    EXPECT_EQ(result, -1);   // still waiting for the answer
    ASSERT_EQ(ui::OpenPopups().size(), 1u);
    EXPECT_EQ(ui::OpenPopups()[0].message, "Search all ports?");
    // A yes answer makes the blocked ConfirmPopup return 1; the no answer below makes it return 0.
    driver.responder().Answer(id, ui::PopupAnswer{true, {}, 0});
    t.join();
    EXPECT_EQ(result, 1);
    // The answer given decides: a popup that returned before it could not.
    std::thread no([&] { result = ConfirmPopup("Scan", "Search all ports?"); });
    id = driver.responder().WaitForOpen(5000);
    ASSERT_GT(id, 0);
    driver.responder().Answer(id, ui::PopupAnswer{false, {}, 0});
    no.join();
    EXPECT_EQ(result, 0);

    // queued answers are given at once and everything shown is recorded
    driver.responder().QueueText("secret-free text");
    driver.responder().QueueNo();
    char text[8];
    EXPECT_EQ(PromptPopup("Name", "Enter", text, 7), 0);
    // maxLength 7 keeps the first seven characters, "secret-", and text[8] leaves room for the
    // terminator.
    EXPECT_STREQ(text, "secret-");   // at most maxLength characters
    EXPECT_EQ(ConfirmPopup("Q", "again?"), 0);
    auto shown = driver.responder().Shown();
    // Four popups were shown: the two confirms above, then the prompt (index 2) and the confirm
    // titled "Q" (index 3).
    ASSERT_EQ(shown.size(), 4u);
    EXPECT_EQ(shown[2].kind, ui::PopupKind::Prompt);
    EXPECT_EQ(shown[3].title, "Q");
}

// The program's end ends every popup as cancelled, on the loop thread and
// on a waiting background thread alike, and every later one at once.
TEST_F(LoopTest, TheEndOfTheProgramEndsEveryPopupAsCancelled)
{
    ui::UiDriver driver;
    std::atomic<int> background{-1};
    std::thread t([&] { background = ConfirmPopup("Scan", "Search all ports?"); });
    ASSERT_GT(driver.responder().WaitForOpen(5000), 0);
    // Waits until the main thread's file popup has opened as well, so the end of the program has
    // to end two open popups at once.
    std::thread ender([&] {
        // the loop thread's own popup is open too
        while (ui::OpenPopups().size() < 2)
            std::this_thread::sleep_for(2ms);
        AnnounceEndOfProgram();
    });
    char path[MAX_PATHNAME_LEN] = "x";
    // Blocks on the main thread until the end is announced, and then reports that no file was
    // selected.
    EXPECT_EQ(FileSelectPopup("", "*.ozr", "", "Open", VAL_LOAD_BUTTON, 0, 0, 1, 0, path), VAL_NO_FILE_SELECTED);
    ender.join();
    t.join();
    EXPECT_EQ(background, 0) << "No";
    EXPECT_TRUE(ui::OpenPopups().empty());
    // The end stays pending, so every popup after it returns at once: a prompt gives
    // VAL_USER_CANCEL and a confirm gives 0 (No).
    EXPECT_EQ(EndOfProgramPending(), 1);
    char text[8] = "";
    EXPECT_EQ(PromptPopup("Name", "Enter", text, 7), VAL_USER_CANCEL);
    EXPECT_EQ(ConfirmPopupDefaultNo("Q", "again?"), 0);
    int p = -1, c = -1;
    // GetUserEvent with waiting on returns -1 instead of blocking.
    EXPECT_EQ(GetUserEvent(1, &p, &c), -1) << "a waiting GetUserEvent ends too";
}

void DeferredAdd(void *data)
{
    // data is taken as a C string and logged as it is.
    g_calls->Add(static_cast<const char *>(data));
}

TEST_F(LoopTest, PopupOnLoopThreadKeepsDeliveringEvents)
{
    ui::UiDriver driver;
    // Posts the deferred call while the popup is open, waits up to 5000 × 2 ms for the loop to run
    // it, and only then answers. If the loop stalled during the popup, the log check would fail
    // once the wait ran out.
    std::thread answerer([&] {
        int id = driver.responder().WaitForOpen(5000);
        PostDeferredCall(DeferredAdd, const_cast<char *>("during popup"));
        // answer only once the loop delivered the deferred call
        for (int i = 0; i < 5000 && calls.Log().empty(); ++i)
            std::this_thread::sleep_for(2ms);
        driver.responder().Answer(id, ui::PopupAnswer{true, {}, 0});
    });
    // A popup opened on the loop thread keeps that thread dispatching deferred calls until the
    // answer comes.
    MessagePopup("Warning!", "no parameterfile selected!");
    answerer.join();
    EXPECT_EQ(calls.Log(), (std::vector<std::string>{"during popup"}));
}

TEST_F(LoopTest, WithoutResponderMessageReturnsAndConfirmSaysNo)
{
    // With no responder installed, the message goes to stderr as "title: text" followed by a
    // newline.
    testing::internal::CaptureStderr();
    EXPECT_EQ(MessagePopup("Error!", "Unit not connected!"), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error!: Unit not connected!\n");
    EXPECT_EQ(ConfirmPopup("Q", "?"), 0);
    char path[MAX_PATHNAME_LEN];
    EXPECT_EQ(FileSelectPopup("", "*.ozr", "*.ozr", "Sourcefile", VAL_LOAD_BUTTON, 0, 1, 1, 0, path),
              VAL_NO_FILE_SELECTED);
}

// A box that reports a failure carries the warning icon; the system's own
// titles say which boxes do.
TEST_F(LoopTest, MessageBoxesThatReportAFailureAreWarnings)
{
    // Installed directly instead of through UiDriver; it is reset to nullptr before the
    // assertions, so it is not left in place once the cases have run.
    auto responder = std::make_shared<ui::ScriptedResponder>();
    ui::SetPopupResponder(responder);
    const struct {
        const char *title;
        bool warning;
    } cases[] = {{"Error!", true}, {"ERROR", true},  {"Warning Modul: fenmora", true},
                 {"UDP Error", true}, {"Info", false}, {"Help", false}};
    for (const auto &c : cases) {
        // Each popup gets a queued answer, so every MessagePopup returns at once.
        responder->QueueYes();
        MessagePopup(c.title, "text");
    }
    responder->QueueYes();
    WarningPopup("Help", "help file not found");
    const std::vector<ui::PopupRequest> shown = responder->Shown();
    ui::SetPopupResponder(nullptr);
    ASSERT_EQ(std::size(cases) + 1, shown.size());
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(cases[i].warning, shown[i].warning) << cases[i].title;
    // WarningPopup is always marked as a warning, even with the title "Help", which MessagePopup
    // does not mark.
    EXPECT_TRUE(shown.back().warning);
}

TEST_F(LoopTest, FileSelectTellsExistingFromNewAndKeepsHistory)
{
    // The process id in the folder name keeps test runs that happen at the same time from sharing
    // files.
    auto dir = std::filesystem::temp_directory_path() / ("ui_files_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "a.ozr") << "x";
    AddToFilePopupDirHistory("/first");
    AddToFilePopupDirHistory("/second");
    ui::UiDriver driver;
    // The three answers are, in order: an existing file, a file that does not exist yet, and a
    // cancel.
    driver.responder().QueueText((dir / "a.ozr").string());
    driver.responder().QueueText((dir / "new.ozr").string());
    driver.responder().QueueCancel();
    char path[MAX_PATHNAME_LEN];
    // a.ozr exists, so the result is VAL_EXISTING_FILE_SELECTED; new.ozr does not, so the next
    // call gives VAL_NEW_FILE_SELECTED.
    EXPECT_EQ(FileSelectPopup("", "*.ozr", "*.ozr", "Sourcefile", VAL_LOAD_BUTTON, 0, 1, 1, 0, path),
              VAL_EXISTING_FILE_SELECTED);
    EXPECT_EQ(std::string(path), (dir / "a.ozr").string());
    EXPECT_EQ(FileSelectPopup("", "*.ozr", "*.ozr", "Save As", VAL_SAVE_BUTTON, 0, 1, 1, 0, path),
              VAL_NEW_FILE_SELECTED);
    EXPECT_EQ(FileSelectPopup("", "*.ozr", "*.ozr", "Save As", VAL_SAVE_BUTTON, 0, 1, 1, 0, path),
              VAL_NO_FILE_SELECTED);
    auto shown = driver.responder().Shown();
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0].startDirectory, "/first");
    // After a choice, the next popup starts in the chosen file's folder.
    EXPECT_EQ(shown[1].startDirectory, dir.string());   // the chosen directory moved to the front
    EXPECT_EQ(shown[0].pattern, "*.ozr");
    EXPECT_TRUE(shown[0].restrictExtension);
    // History count 3: "/first", "/second" and the chosen folder.
    EXPECT_EQ(GetFilePopupDirHistoryCount(), 3);
    std::filesystem::remove_all(dir);
}

int TickCallback(int, int, int event, void *, int, int)
{
    if (event == EVENT_TIMER_TICK)
        g_calls->Add("tick");
    return 0;
}

// data must point to a std::atomic<int>; each tick adds one to it.
int CountTicks(int, int, int event, void *data, int, int)
{
    if (event == EVENT_TIMER_TICK)
        ++*static_cast<std::atomic<int> *>(data);
    return 0;
}

TEST_F(LoopTest, TimerControlTicksOnlyWhileEnabled)
{
    int panel = NewPanel(0, "Main", 0, 0, 100, 100);
    int timer = NewCtrl(panel, CTRL_TIMER, 0, "", 0, 0);
    // The interval is in seconds, so 0.01 asks for a tick every 10 ms.
    SetCtrlAttribute(panel, timer, ATTR_INTERVAL, 0.01);
    InstallCtrlCallback(panel, timer, TickCallback, nullptr);
    ui::UiDriver driver;
    // Runs the loop in short slices, at most 1000 of them, until at least three ticks have been
    // logged.
    for (int i = 0; i < 1000 && calls.Log().size() < 3; ++i)
        driver.RunFor(10);
    size_t ticks = calls.Log().size();
    EXPECT_GE(ticks, 3u);
    SetCtrlAttribute(panel, timer, ATTR_ENABLED, 0);
    // The same loop ticks a second timer of that interval five times: the
    // first one was due as often.
    std::atomic<int> other{0};
    int second = NewCtrl(panel, CTRL_TIMER, 0, "", 0, 0);
    SetCtrlAttribute(panel, second, ATTR_INTERVAL, 0.01);
    InstallCtrlCallback(panel, second, CountTicks, &other);
    for (int i = 0; i < 1000 && other < 5; ++i)
        driver.RunFor(10);
    EXPECT_GE(other, 5);
    EXPECT_EQ(calls.Log().size(), ticks);
}

// A numeric field where "," is turned into "." by a simulated keystroke.
std::atomic<int> g_valueChanges{0};
int CommaToPoint(int, int, int event, void *, int key, int)
{
    // Only a plain ',' is replaced by a faked '.'; a ',' typed together with the menu key modifier
    // is left alone.
    if (event == EVENT_KEYPRESS && GetKeyPressEventCharacter(key) == ',' &&
        !(GetKeyPressEventModifiers(key) & VAL_MENUKEY_MODIFIER))
        FakeKeystroke('.');
    if (event == EVENT_VAL_CHANGED)
        ++g_valueChanges;
    return 0;
}

int EnterOnPanel(int panel, int event, void *, int key, int)
{
    if (event == EVENT_KEYPRESS && GetKeyPressEventVirtualKey(key) == VAL_ENTER_VKEY) {
        double v = 0;
        // Reads control id 2 as a double; std::to_string turns 12.5 into "12.500000".
        GetCtrlVal(panel, 2, &v);
        g_calls->Add("enter " + std::to_string(v));
    }
    return 0;
}

TEST_F(LoopTest, TypingCommaInNumericFieldGivesDecimalPoint)
{
    int panel = NewPanel(0, "Edit", 0, 0, 57, 339);
    int num = NewCtrl(panel, CTRL_NUMERIC, 2, "", 0, 0);
    SetCtrlAttribute(panel, num, ATTR_DATA_TYPE, VAL_DOUBLE);
    SetCtrlVal(panel, num, 3.0);
    InstallCtrlCallback(panel, num, CommaToPoint, nullptr);
    InstallPanelCallback(panel, EnterOnPanel, nullptr);
    ui::UiDriver driver;
    // Type is given control 0 below, so its keys go to the focused field.
    driver.Focus(panel, num);
    g_valueChanges = 0;
    driver.Type(panel, 0, "12,5");
    // Typed keys do not yet count as a value change; only the Enter key commits, which gives
    // exactly one change and the value 12.5.
    EXPECT_EQ(g_valueChanges, 0);   // typing is not yet a change
    driver.Key(panel, 0, VAL_ENTER_VKEY);
    EXPECT_DOUBLE_EQ(driver.DoubleValue(panel, num), 12.5);
    EXPECT_EQ(g_valueChanges, 1);
    EXPECT_EQ(calls.Log(), (std::vector<std::string>{"enter 12.500000"}));
}

TEST_F(LoopTest, ToolbarButtonsRunTheirMenuCommandsAndMenuButtonPullsDownSubmenu)
{
    int panel = NewPanel(0, "Main", 0, 0, 400, 600);
    int picture = NewCtrl(panel, CTRL_PICTURE, 6, "", 0, 0);
    DisplayImageFile(panel, picture, "connect.png");
    int bar = NewMenuBar(panel);
    NewMenu(bar, 1, "__File", 0);
    static int data = 5;
    NewMenuItem(bar, 1, 8, "__Connect Device", 0, 0, MenuCallback, &data);
    NewMenuItem(bar, 1, 24, "__Devices", 0, 0, nullptr, nullptr);
    // The Devices item (24) opens submenu 25, and the device item is placed in that submenu.
    NewSubMenu(bar, 24, 25);
    int device = NewMenuItem(bar, 25, 0, "Drive (FW:12)", 0, 0, MenuCallback, &data);

    int tb = Toolbar_New(panel, bar, "", 0, 0);
    ASSERT_GT(tb, 0);
    int bitmap = 0;
    GetCtrlBitmap(panel, picture, 0, &bitmap);
    // A command button with kToolbar_MenuItemCallback runs the callback of menu item 8 when
    // clicked.
    Toolbar_InsertItem(tb, TOOLBAR_END_OF_LIST, kToolbar_CommandButton, 1, "Connect", kToolbar_MenuItemCallback,
                       8, nullptr, nullptr, bitmap);
    // Discarding the bitmap after the insert leaves the button's image name readable: it is still
    // "connect.png" below.
    DiscardBitmap(bitmap);
    Toolbar_InsertItem(tb, TOOLBAR_END_OF_LIST, kToolbar_CommandButton, 0, "Reload File",
                       kToolbar_MenuItemCallback, 6, nullptr, nullptr, 0);
    int devices = Toolbar_InsertItem(tb, TOOLBAR_END_OF_LIST, kToolbar_MenuButton, 1, "Devices",
                                     kToolbar_NoCallback, 0, nullptr, nullptr, 0);
    Toolbar_SetItemAttribute(tb, devices, TOOLBAR_ATTR_MENU, 25);
    Toolbar_SetItemVal(tb, devices, "Device (1)");

    int index = -1;
    // Items are indexed in insertion order, so "Reload File" is index 1; an unknown description
    // gives UIE_NotFound.
    EXPECT_EQ(Toolbar_GetIndexFromDescription(tb, "Reload File", &index), 0);
    EXPECT_EQ(index, 1);
    EXPECT_EQ(Toolbar_GetIndexFromDescription(tb, "RS485 Address", &index), UIE_NotFound);
    char name[64];
    Toolbar_GetItemAttribute(tb, 0, TOOLBAR_ATTR_IMAGE_NAME, name, sizeof name);
    EXPECT_STREQ(name, "connect.png");
    // After the description changes, the old text no longer finds the item; clicks have to use
    // "Disconnect".
    Toolbar_SetItemAttribute(tb, 0, TOOLBAR_ATTR_DESCRIPTION, "Disconnect");
    EXPECT_EQ(Toolbar_GetIndexFromDescription(tb, "Connect", &index), UIE_NotFound);

    ui::UiDriver driver;
    driver.ClickToolbar(tb, "Disconnect");
    // The queued choice picks the device item in the submenu that the Devices menu button pops up,
    // and that item's callback runs.
    driver.responder().QueueChoice(device);
    driver.ClickToolbar(tb, "Devices");
    auto shown = driver.responder().Shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].kind, ui::PopupKind::Menu);
    EXPECT_EQ(shown[0].menuId, 25);
    // A dimmed button ignores clicks, so the log ends with the two menu callbacks.
    Toolbar_DimItem(tb, 0, 1);
    driver.ClickToolbar(tb, "Disconnect");   // dimmed: nothing
    std::string on = " panel " + std::to_string(panel) + " bar 1";
    EXPECT_EQ(calls.Log(), (std::vector<std::string>{"menu 8 data 5" + on,
                                                     "menu " + std::to_string(device) + " data 5" + on}));
}

int TabCallback(int, int, int event, void *, int page, int)
{
    if (event == EVENT_TAB_CHANGED)
        g_calls->Add("tab " + std::to_string(page));
    return 0;
}

TEST_F(LoopTest, TabPagesAndPasswordField)
{
    int main = NewPanel(0, "Main", 0, 0, 400, 600);
    int canvas = NewCtrl(main, CTRL_CANVAS, 2, "", 0, 0);
    int online = NewPanel(main, "Online", 0, 0, 100, 100);
    int faults = NewPanel(main, "Faults", 0, 0, 100, 100);
    // The canvas becomes the tab control; the first page added is visible at the start.
    int tab = EasyTab_ConvertFromCanvas(main, canvas);
    int pages[] = {online, faults};
    EasyTab_AddPanels(main, tab, 1, pages, 2);
    InstallCtrlCallback(main, tab, TabCallback, nullptr);
    ui::UiDriver driver;
    EXPECT_TRUE(driver.Visible(online));
    EXPECT_FALSE(driver.Visible(faults));
    driver.ChangeTab(main, tab, 1);
    EXPECT_FALSE(driver.Visible(online));
    EXPECT_TRUE(driver.Visible(faults));
    int active = 0;
    EasyTab_GetAttribute(main, tab, ATTR_EASY_TAB_ACTIVE_PANEL, &active);
    EXPECT_EQ(active, faults);
    EasyTab_SetAttribute(main, tab, ATTR_EASY_TAB_ACTIVE_PANEL, online);   // by program: no event
    EXPECT_EQ(calls.Log(), (std::vector<std::string>{"tab 1"}));

    int pwPanel = NewPanel(main, "Password", 0, 0, 115, 328);
    int field = NewCtrl(pwPanel, CTRL_STRING, 2, "", 0, 0);
    // The conversion is done in place and returns the same control id.
    EXPECT_EQ(PasswordCtrl_ConvertFromString(pwPanel, field), field);
    driver.Focus(pwPanel, field);
    driver.Type(pwPanel, field, "abc");
    char secret[16], shown[16];
    PasswordCtrl_GetAttribute(pwPanel, field, ATTR_PASSWORD_VAL, secret, sizeof secret);
    // The visible value is masked with one '*' per character; the real text is only available
    // through ATTR_PASSWORD_VAL.
    GetCtrlVal(pwPanel, field, shown, sizeof shown);
    EXPECT_STREQ(secret, "abc");
    EXPECT_STREQ(shown, "***");
    EXPECT_EQ(driver.Text(pwPanel, field), "***");
    PasswordCtrl_SetAttribute(pwPanel, field, ATTR_PASSWORD_VAL, "");
    PasswordCtrl_GetAttribute(pwPanel, field, ATTR_PASSWORD_VAL, secret, sizeof secret);
    EXPECT_STREQ(secret, "");
}

int CommitWatcher(int, int control, int event, void *, int, int)
{
    if (event == EVENT_COMMIT)
        g_calls->Add("commit " + std::to_string(control));
    return 0;
}

TEST_F(LoopTest, CommitsOfControlsWithoutCallbackReachGetUserEvent)
{
    int panel = NewPanel(0, "File text", 0, 0, 300, 504);
    int keep = NewCtrl(panel, CTRL_COMMAND_BUTTON, 3, "Keep", 0, 0);
    int accept = NewCtrl(panel, CTRL_COMMAND_BUTTON, 4, "OK", 0, 0);
    int other = NewCtrl(panel, CTRL_COMMAND_BUTTON, 5, "Other", 0, 0);
    InstallCtrlCallback(panel, other, CommitWatcher, nullptr);
    ui::UiDriver driver;
    int p = -1, c = -1;
    // With waiting off and nothing queued, GetUserEvent returns -1 at once.
    EXPECT_EQ(GetUserEvent(0, &p, &c), -1);
    // The commit goes to the installed callback and is not queued as a user event; a click on a
    // dimmed control does nothing at all.
    driver.Click(panel, other);    // has a callback: not a user event
    driver.Click(panel, accept);
    SetCtrlAttribute(panel, keep, ATTR_DIMMED, 1);
    driver.Click(panel, keep);     // dimmed: nothing
    // Only the commit of the OK button, which has no callback, is queued; once it has been taken
    // the queue is empty again.
    EXPECT_EQ(GetUserEvent(0, &p, &c), EVENT_COMMIT);
    EXPECT_EQ(p, panel);
    EXPECT_EQ(c, accept);
    EXPECT_EQ(GetUserEvent(0, &p, &c), -1);
    EXPECT_EQ(calls.Log(), (std::vector<std::string>{"commit 5"}));
}

}  // namespace
