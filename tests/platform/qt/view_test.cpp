// The real window offscreen: what the model holds is what the widgets show,
// and what the user does with the widgets reaches the model's callbacks.
#include "support/qt_fixture.h"

#include "platform/ui/qt/images.h"

#include <unistd.h>

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QScrollBar>
#include <QTreeWidget>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// Records what the callbacks were told.
struct Seen {
    // One pair per control callback call, in arrival order; data1 holds that call's first data
    // argument at the same index, so the two vectors stay aligned.
    std::vector<std::pair<int, int>> ctrlEvents;   // control, event
    std::vector<int> data1;
    std::vector<int> menuItems;
};
// Shared by every callback here; tests clear it with g_seen = {} before the action they check, so
// earlier events cannot satisfy SawEvent.
Seen g_seen;

// Installed as the control callback of most sample controls; it only records the call and returns
// 0.
int CtrlCb(int, int control, int event, void *, int d1, int)
{
    g_seen.ctrlEvents.push_back({control, event});
    g_seen.data1.push_back(d1);
    return 0;
}

void MenuCb(int, int item, void *, int)
{
    g_seen.menuItems.push_back(item);
}

// Matches on both control and event; order and count of matches are ignored.
bool SawEvent(int control, int event)
{
    for (auto &[c, e] : g_seen.ctrlEvents)
        if (c == control && e == event)
            return true;
    return false;
}

// A main window as the program builds it: menu bar, toolbar, a tree page in
// a tab control, and the smaller controls of the edit box and dialogs.
struct Sample {
    // Handles returned by the model's constructors, zero until BuildSample fills them; tests use
    // them both to drive the model and to look up widgets.
    int panel = 0, page = 0, bar = 0, toolbar = 0;
    int fileMenu = 0, openItem = 0, autoItem = 0, devicesMenu = 0, deviceItem = 0;
    int tab = 0, tree = 0, ring = 0, numeric = 0, text = 0, check = 0, button = 0, msg = 0, password = 0, list = 0;
    int textBox = 0;
};

Sample BuildSample()
{
    Sample s;
    // The numbers are top 40, left 40, height 560 and width 900: the first test expects a 900 by
    // 560 window, and the move test expects it at (40, 40).
    s.panel = NewPanel(0, "Veltrano", 40, 40, 560, 900);
    SetPanelAttribute(s.panel, ATTR_BACKCOLOR, 0xE8ECF0);
    s.bar = NewMenuBar(s.panel);
    s.fileMenu = NewMenu(s.bar, 0, "__File", 0);
    // The double underscore marks the mnemonic, shown by Qt as "&Open..."; 'O' with the menu
    // modifier becomes the Ctrl+O shortcut the first test checks.
    s.openItem = NewMenuItem(s.bar, s.fileMenu, 0, "__Open...", 0, 'O' | VAL_MENUKEY_MODIFIER, MenuCb, nullptr);
    InsertSeparator(s.bar, s.fileMenu, 0);
    s.autoItem = NewMenuItem(s.bar, s.fileMenu, 0, "Auto __Write", 0, 0, MenuCb, nullptr);
    SetMenuBarAttribute(s.bar, s.autoItem, ATTR_CHECKED, 1);
    int devMenu = NewMenu(s.bar, 0, "__Device", 0);
    int devItem = NewMenuItem(s.bar, devMenu, 0, "__Devices", 0, 0, nullptr, nullptr);
    s.devicesMenu = NewSubMenu(s.bar, devItem, 0);
    s.deviceItem = NewMenuItem(s.bar, s.devicesMenu, 0, "COM 1: Drive (FW:12)", 0, 0, MenuCb, nullptr);

    // toolbar: buttons bound to menu items, a hidden one, a separator, a menu button
    int pic = NewCtrl(s.panel, CTRL_PICTURE, 0, "", 0, 0);
    // The hidden picture control serves only as an image loader: each image is displayed in it,
    // its bitmap taken out and handed to the toolbar, then discarded.
    SetCtrlAttribute(s.panel, pic, ATTR_VISIBLE, 0);
    s.toolbar = Toolbar_New(s.panel, s.bar, "", 0, 0);
    const char *names[][2] = {{"Open File", "open"}, {"Save", "save"}, {"Connect", "connect"},
                              {"Write Device", "write"}, {"Reload File", "reload"}, {"Print", "print"},
                              {"Search active?", "search_active"}, {"Trigger Search", "search"}};
    for (auto &n : names) {
        DisplayImageFile(s.panel, pic, n[1]);
        int bitmap = 0;
        GetCtrlBitmap(s.panel, pic, 0, &bitmap);
        // Two of the eight buttons go in hidden, so six buttons plus the separator and the menu
        // button make the eight entries the first test lists.
        bool shown = std::string(n[0]) != "Reload File" && std::string(n[0]) != "Search active?";
        // Every button is bound to the Open menu item, so a click on any toolbar button runs
        // MenuCb with openItem.
        Toolbar_InsertItem(s.toolbar, TOOLBAR_END_OF_LIST, kToolbar_CommandButton, shown, n[0],
                           kToolbar_MenuItemCallback, s.openItem, nullptr, nullptr, bitmap);
        // The first test still finds an icon on the first button after this discard.
        DiscardBitmap(bitmap);
    }
    Toolbar_InsertItem(s.toolbar, TOOLBAR_END_OF_LIST, kToolbar_Separator, 1, "", kToolbar_NoCallback, 0,
                       nullptr, nullptr, 0);
    int devices = Toolbar_InsertItem(s.toolbar, TOOLBAR_END_OF_LIST, kToolbar_MenuButton, 1, "Devices",
                                     kToolbar_NoCallback, 0, nullptr, nullptr, 0);
    // The menu button's text and tooltip differ: it shows "Device" with the tooltip "Devices".
    Toolbar_SetItemVal(s.toolbar, devices, "Device");
    Toolbar_SetItemAttribute(s.toolbar, devices, TOOLBAR_ATTR_MENU, s.devicesMenu);
    Toolbar_SetAttribute(s.toolbar, TOOLBAR_ATTR_ITEM_SIZE, 30);
    Toolbar_SetAttribute(s.toolbar, TOOLBAR_ATTR_BACKCOLOR, 0xFFFFFF);
    Toolbar_Display(s.toolbar);

    // the tree page in a tab control
    int canvas = NewCtrl(s.panel, CTRL_CANVAS, 0, "", 70, 5);
    // The canvas's place becomes the tab control's; its bounds are then set from the exterior, 470
    // by 540 at (70, 5).
    s.tab = EasyTab_ConvertFromCanvas(s.panel, canvas);
    EasyTab_SetBounds(s.panel, s.tab, VAL_EASY_TAB_EXTERIOR_BOUNDS, 70, 5, 470, 540);
    InstallCtrlCallback(s.panel, s.tab, CtrlCb, nullptr);
    s.page = NewPanel(s.panel, "Parameter", 0, 0, 440, 530);
    int online = NewPanel(s.panel, "Online", 0, 0, 440, 530);
    int pages[] = {s.page, online};
    // Both child panels become pages, the tree's page first; the first test checks that the tab's
    // page widget is the page panel's own widget.
    EasyTab_AddPanels(s.panel, s.tab, 1, pages, 2);
    s.tree = NewCtrl(s.page, CTRL_TREE, 2, "", 5, 5);
    SetCtrlAttribute(s.page, s.tree, ATTR_WIDTH, 520);
    SetCtrlAttribute(s.page, s.tree, ATTR_HEIGHT, 420);
    InstallCtrlCallback(s.page, s.tree, CtrlCb, nullptr);
    SetTreeColumnAttribute(s.page, s.tree, 0, ATTR_LABEL_TEXT, "Name:");
    // -1 appends, so the tree ends with four columns, Name, Value, Unit and Digit, numbered 0 to
    // 3.
    InsertTreeColumn(s.page, s.tree, -1, "Value:");
    InsertTreeColumn(s.page, s.tree, -1, "Unit:");
    InsertTreeColumn(s.page, s.tree, -1, "Digit:");
    SetTreeColumnAttribute(s.page, s.tree, 3, ATTR_TEXT_COLOR, 0x336699);
    SetTreeColumnAttribute(s.page, s.tree, 0, ATTR_COLUMN_WIDTH, 250);
    SetTreeColumnAttribute(s.page, s.tree, 1, ATTR_COLUMN_WIDTH, 100);
    SetTreeColumnAttribute(s.page, s.tree, 2, ATTR_COLUMN_WIDTH, 70);
    SetTreeColumnAttribute(s.page, s.tree, 3, ATTR_COLUMN_WIDTH, 70);
    // Items get indices in insertion order: root 0, the software row 1, Parameter 2, the group 3
    // and the three rows 4 to 6. Tests refer to rows by these numbers.
    int root = InsertTreeItem(s.page, s.tree, VAL_CHILD, -1, VAL_LAST, "Drive VX 400", "", 0);
    SetTreeItemAttribute(s.page, s.tree, root, ATTR_IMAGE_INDEX, 8);
    SetTreeCellAttribute(s.page, s.tree, root, 1, ATTR_LABEL_TEXT, "CONNECTED: COM 1");
    // A child of root, so root stays top-level with this row beneath it.
    int sw = InsertTreeItem(s.page, s.tree, VAL_CHILD, root, VAL_LAST, "Software id:", "", -2);
    SetTreeItemAttribute(s.page, s.tree, sw, ATTR_IMAGE_INDEX, 7);
    SetTreeCellAttribute(s.page, s.tree, sw, 1, ATTR_LABEL_TEXT, "4711");
    int params = InsertTreeItem(s.page, s.tree, VAL_CHILD, -1, VAL_LAST, "Parameter:", "", 0);
    SetTreeItemAttribute(s.page, s.tree, params, ATTR_LABEL_BOLD, 1);
    struct Row { const char *label, *value, *unit, *digits; int image; const char *tip; };
    // Only the first row has a tooltip; an empty tip string skips the attribute below.
    const Row rows[] = {{"004     Motor current", "12.50", "A", "1250", 2, "Rated current of the motor"},
                        {"005     Ramp up", "3.0", "s", "30", 3, ""},
                        {"006     Service offset", "0", "-", "0", 1, ""}};
    int group = InsertTreeItem(s.page, s.tree, VAL_CHILD, -1, VAL_LAST, "Drive settings", "", 100);
    SetTreeItemAttribute(s.page, s.tree, group, ATTR_LABEL_BOLD, 1);
    SetTreeItemAttribute(s.page, s.tree, group, ATTR_IMAGE_INDEX, 5);
    int pos = 4;
    for (const Row &r : rows) {
        int i = InsertTreeItem(s.page, s.tree, VAL_CHILD, group, VAL_LAST, r.label, "", pos++);
        SetTreeCellAttribute(s.page, s.tree, i, 1, ATTR_LABEL_TEXT, r.value);
        SetTreeCellAttribute(s.page, s.tree, i, 2, ATTR_LABEL_TEXT, r.unit);
        SetTreeCellAttribute(s.page, s.tree, i, 3, ATTR_LABEL_TEXT, r.digits);
        SetTreeCellAttribute(s.page, s.tree, i, 3, ATTR_TEXT_COLOR, 0x336699);
        SetTreeItemAttribute(s.page, s.tree, i, ATTR_IMAGE_INDEX, r.image);
        if (*r.tip)
            SetTreeItemAttribute(s.page, s.tree, i, ATTR_TOOLTIP_TEXT, r.tip);
    }

    // the side controls
    s.ring = NewCtrl(s.panel, CTRL_RING, 0, "Baud rate", 90, 580);
    // The item values 9600 and 19200 are what GetCtrlVal reports; the ring starts on 19200, so one
    // Up key moves it to 9600.
    InsertListItem(s.panel, s.ring, -1, "9600", 9600);
    InsertListItem(s.panel, s.ring, -1, "19200", 19200);
    SetCtrlVal(s.panel, s.ring, 19200);
    InstallCtrlCallback(s.panel, s.ring, CtrlCb, nullptr);
    s.numeric = NewCtrl(s.panel, CTRL_NUMERIC, 0, "Motor current", 140, 580);
    // A double with two decimals, so 12.5 shows as "12.50".
    SetCtrlAttribute(s.panel, s.numeric, ATTR_DATA_TYPE, VAL_DOUBLE);
    SetCtrlAttribute(s.panel, s.numeric, ATTR_PRECISION, 2);
    SetCtrlVal(s.panel, s.numeric, 12.5);
    s.text = NewCtrl(s.panel, CTRL_STRING, 0, "Name", 190, 580);
    SetCtrlVal(s.panel, s.text, "Pump 3");
    InstallCtrlCallback(s.panel, s.text, CtrlCb, nullptr);
    s.check = NewCtrl(s.panel, CTRL_CHECK_BOX, 0, "Show digits", 230, 580);
    SetCtrlVal(s.panel, s.check, 1);
    InstallCtrlCallback(s.panel, s.check, CtrlCb, nullptr);
    s.button = NewCtrl(s.panel, CTRL_COMMAND_BUTTON, 0, "__Write", 270, 580);
    InstallCtrlCallback(s.panel, s.button, CtrlCb, nullptr);
    s.msg = NewCtrl(s.panel, CTRL_TEXT_MSG, 0, "", 310, 580);
    SetCtrlVal(s.panel, s.msg, "OFFLINE: ---");
    s.password = NewCtrl(s.panel, CTRL_STRING, 0, "Password", 360, 580);
    PasswordCtrl_ConvertFromString(s.panel, s.password);
    s.list = NewCtrl(s.panel, CTRL_LIST, 0, "Ports", 410, 580);
    // Check mode gives the list items check boxes; item 1 (COM2) is checked and item 0 is left
    // unchecked.
    SetCtrlAttribute(s.panel, s.list, ATTR_CHECK_MODE, 1);
    SetCtrlAttribute(s.panel, s.list, ATTR_HEIGHT, 80);
    SetCtrlAttribute(s.panel, s.list, ATTR_WIDTH, 200);
    InsertListItem(s.panel, s.list, -1, "COM1", 1);
    // The colour escape prefix colours the item; the first test expects the prefix gone from the
    // text and the item drawn in red.
    InsertListItem(s.panel, s.list, -1, VAL_COLOR_ESCAPE "FF0000COM2", 2);
    CheckListItem(s.panel, s.list, 1, 1);
    InstallCtrlCallback(s.panel, s.list, CtrlCb, nullptr);
    s.textBox = NewCtrl(s.panel, CTRL_TEXT_BOX, 0, "File text", 90, 800);
    SetCtrlAttribute(s.panel, s.textBox, ATTR_WIDTH, 90);
    SetCtrlAttribute(s.panel, s.textBox, ATTR_HEIGHT, 60);
    SetCtrlVal(s.panel, s.textBox, "old text");
    InstallCtrlCallback(s.panel, s.textBox, CtrlCb, nullptr);
    DisplayPanel(s.panel);
    return s;
}

// Walks every item depth-first and compares the model's item index stored at Qt::UserRole + 1 in
// column 0; returns null when no row has that index.
QTreeWidgetItem *ItemAt(QTreeWidget *t, int index)
{
    QTreeWidgetItemIterator it(t);
    for (; *it; ++it)
        if ((*it)->data(0, Qt::UserRole + 1).toInt() == index)
            return *it;
    return nullptr;
}

// The context-menu event a right click on a row makes.
void RightClickRow(QTreeWidget *tree, QTreeWidgetItem *row)
{
    // The row's centre in viewport coordinates; the event goes to the viewport, where Qt delivers
    // mouse context-menu events for item views.
    const QPoint at = tree->visualItemRect(row).center();
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, tree->viewport()->mapToGlobal(at));
    QCoreApplication::sendEvent(tree->viewport(), &event);
}

class QtView : public QtViewTest {
protected:
    void SetUp() override
    {
        QtViewTest::SetUp();
        // Cleared before the sample is built, so only events from this test get recorded.
        g_seen = {};
        s = BuildSample();
        view->ApplyChanges();
    }
    Sample s;
};

TEST_F(QtView, PanelShowsWhatTheModelHolds)
{
    QWidget *window = view->PanelWidget(s.panel);
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), "Veltrano");
    // QSize is width by height: 900 wide and 560 high, from the panel's height 560 and width 900.
    EXPECT_EQ(window->size(), QSize(900, 560));

    auto *menuBar = window->findChild<QMenuBar *>();
    ASSERT_NE(menuBar, nullptr);
    // Two menus, File and Device.
    ASSERT_EQ(menuBar->actions().size(), 2);
    EXPECT_EQ(menuBar->actions()[0]->text(), "&File");
    QList<QAction *> file = menuBar->actions()[0]->menu()->actions();
    // Open, the separator, then Auto Write.
    ASSERT_EQ(file.size(), 3);
    EXPECT_EQ(file[0]->text(), "&Open...");
    EXPECT_EQ(file[0]->shortcut(), QKeySequence("Ctrl+O"));
    EXPECT_TRUE(file[1]->isSeparator());
    // Auto Write was set checked in the model.
    EXPECT_TRUE(file[2]->isChecked());

    // eight places: six buttons, the separator and the menu button
    auto *toolbar = window->findChild<QToolBar *>();
    ASSERT_NE(toolbar, nullptr);
    QStringList tips;
    for (QAction *a : toolbar->actions())
        tips << (a->isSeparator() ? "|" : a->toolTip());
    EXPECT_EQ(tips, QStringList({"Open File", "Save", "Connect", "Write Device", "Print", "Trigger Search", "|",
                                 "Devices"}));
    EXPECT_FALSE(toolbar->actions()[0]->icon().isNull());
    EXPECT_EQ(toolbar->actions().last()->text(), "Device");

    auto *tab = Ctrl<QTabWidget>(s.panel, s.tab);
    ASSERT_NE(tab, nullptr);
    ASSERT_EQ(tab->count(), 2);
    EXPECT_EQ(tab->tabText(0), "Parameter");
    // The page is the very widget the view keeps for the child panel, compared by pointer.
    EXPECT_EQ(tab->widget(0), view->PanelWidget(s.page));

    auto *tree = Ctrl<QTreeWidget>(s.page, s.tree);
    ASSERT_NE(tree, nullptr);
    ASSERT_EQ(tree->columnCount(), 4);
    EXPECT_EQ(tree->headerItem()->text(3), "Digit:");
    EXPECT_EQ(tree->columnWidth(0), 250);
    // Three top-level items, root, Parameter and the group; the software row hangs under root and
    // the three rows under the group.
    ASSERT_EQ(tree->topLevelItemCount(), 3);
    QTreeWidgetItem *root = tree->topLevelItem(0);
    EXPECT_EQ(root->text(0), "Drive VX 400");
    EXPECT_EQ(root->text(1), "CONNECTED: COM 1");
    EXPECT_FALSE(root->icon(0).isNull());
    EXPECT_EQ(root->child(0)->text(1), "4711");
    EXPECT_TRUE(tree->topLevelItem(1)->font(0).bold());
    // Row 4, the first under the group.
    QTreeWidgetItem *current = tree->topLevelItem(2)->child(0);
    EXPECT_EQ(current->text(0), "004     Motor current");
    EXPECT_EQ(current->text(2), "A");
    EXPECT_EQ(current->foreground(3).color(), QColor(0x33, 0x66, 0x99));
    EXPECT_EQ(current->toolTip(0), "Rated current of the motor");
    EXPECT_FALSE(current->font(0).bold());

    EXPECT_EQ(Ctrl<QComboBox>(s.panel, s.ring)->currentText(), "19200");
    auto *numeric = view->CtrlWidget(s.panel, s.numeric);
    ASSERT_NE(numeric, nullptr);
    // The numeric is a composite widget; its shown text sits in a child line edit.
    EXPECT_EQ(numeric->findChild<QLineEdit *>()->text(), "12.50");
    EXPECT_EQ(Ctrl<QLineEdit>(s.panel, s.text)->text(), "Pump 3");
    EXPECT_TRUE(Ctrl<QCheckBox>(s.panel, s.check)->isChecked());
    EXPECT_EQ(Ctrl<QPushButton>(s.panel, s.button)->text(), "&Write");
    EXPECT_EQ(Ctrl<QLabel>(s.panel, s.msg)->text(), "OFFLINE: ---");
    EXPECT_EQ(Ctrl<QLineEdit>(s.panel, s.password)->echoMode(), QLineEdit::Password);
    auto *list = Ctrl<QListWidget>(s.panel, s.list);
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(list->item(1)->text(), "COM2");
    EXPECT_EQ(list->item(1)->foreground().color(), QColor(0xFF, 0, 0));
    EXPECT_EQ(list->item(1)->checkState(), Qt::Checked);
    EXPECT_EQ(list->item(0)->checkState(), Qt::Unchecked);
}

TEST_F(QtView, ClicksOnRealWidgetsReachTheCallbacks)
{
    ClickCentre(Ctrl<QPushButton>(s.panel, s.button));
    // Each callback is awaited with Until, which runs Qt, the model's events and ApplyChanges,
    // rather than being checked right after the synchronous sendEvent.
    ASSERT_TRUE(Until([&] { return SawEvent(s.button, EVENT_COMMIT); }));

    ClickCentre(Ctrl<QCheckBox>(s.panel, s.check));
    ASSERT_TRUE(Until([&] { return SawEvent(s.check, EVENT_VAL_CHANGED); }));
    int checked = -1;
    GetCtrlVal(s.panel, s.check, &checked);
    // The check box started at 1, so one click leaves 0 in the model.
    EXPECT_EQ(checked, 0);

    // a click and a double click on a tree row, with the row's index
    auto *tree = Ctrl<QTreeWidget>(s.page, s.tree);
    QTreeWidgetItem *row = ItemAt(tree, 5);
    ASSERT_NE(row, nullptr);
    QRect r = tree->visualItemRect(row);
    // Cleared so the loop below sees only this double click's events.
    g_seen = {};
    // Each double-click event recorded must carry row 5's index in its first data argument.
    ClickAt(tree->viewport(), r.center(), Qt::LeftButton, true);
    ASSERT_TRUE(Until([&] { return SawEvent(s.tree, EVENT_LEFT_DOUBLE_CLICK); }));
    for (size_t i = 0; i < g_seen.ctrlEvents.size(); ++i) {
        if (g_seen.ctrlEvents[i].second == EVENT_LEFT_DOUBLE_CLICK) {
            EXPECT_EQ(g_seen.data1[i], 5);
        }
    }
    int active = -1;
    GetActiveTreeItem(s.page, s.tree, &active);
    // The click also made row 5 the model's active tree item.
    EXPECT_EQ(active, 5);

    // menu and toolbar commands run the menu item's callback
    auto *menuBar = view->PanelWidget(s.panel)->findChild<QMenuBar *>();
    // trigger fires the Open action without opening the menu.
    menuBar->actions()[0]->menu()->actions()[0]->trigger();
    ASSERT_TRUE(Until([&] { return g_seen.menuItems.size() == 1; }));
    auto *toolbar = view->PanelWidget(s.panel)->findChild<QToolBar *>();
    // Action 1 is the Save button, bound to openItem like every button, so the second menu
    // callback also names openItem.
    ClickCentre(toolbar->widgetForAction(toolbar->actions()[1]));
    ASSERT_TRUE(Until([&] { return g_seen.menuItems.size() == 2; }));
    EXPECT_EQ(g_seen.menuItems[1], s.openItem);

    // a user's choice in the ring and a check in the list
    auto *ring = Ctrl<QComboBox>(s.panel, s.ring);
    ring->setFocus();
    // Up from 19200 selects 9600, the first item, and must commit to the model.
    PressKey(ring, Qt::Key_Up);
    ASSERT_TRUE(Until([&] { return SawEvent(s.ring, EVENT_COMMIT); }));
    int baud = 0;
    GetCtrlVal(s.panel, s.ring, &baud);
    EXPECT_EQ(baud, 9600);
    auto *list = Ctrl<QListWidget>(s.panel, s.list);
    list->setFocus();
    // Row 0 (COM1) started unchecked; Space toggles it, and the check must reach the model.
    list->setCurrentRow(0);
    PressKey(list, Qt::Key_Space);
    ASSERT_TRUE(Until([&] {
        int on = 0;
        IsListItemChecked(s.panel, s.list, 0, &on);
        return on == 1;
    }));

    // the user's page change tells the tab control
    auto *tab = Ctrl<QTabWidget>(s.panel, s.tab);
    QTabBar *bar = tab->tabBar();
    // Clicking tab 1 shows the Online page, so the model's active panel is no longer the Parameter
    // page.
    ClickAt(bar, bar->tabRect(1).center());
    ASSERT_TRUE(Until([&] { return SawEvent(s.tab, EVENT_TAB_CHANGED); }));
    int page = 0;
    EasyTab_GetAttribute(s.panel, s.tab, ATTR_EASY_TAB_ACTIVE_PANEL, &page);
    EXPECT_NE(page, s.page);
}

TEST_F(QtView, TypedTextIsTakenOverWithEnter)
{
    auto *edit = Ctrl<QLineEdit>(s.panel, s.text);
    edit->setFocus();
    // With the text selected, typing replaces "Pump 3" instead of appending to it.
    edit->selectAll();
    TypeText(edit, "Fan 1");
    PressKey(edit, Qt::Key_Return);
    ASSERT_TRUE(Until([&] { return SawEvent(s.text, EVENT_COMMIT); }));
    // CtrlText reads the model's text, not the widget's.
    EXPECT_EQ(ui::CtrlText(s.panel, s.text), "Fan 1");

    // the secret reaches the model, the widget never shows it
    auto *secret = Ctrl<QLineEdit>(s.panel, s.password);
    // No setFocus here: sendEvent delivers the keys to the widget directly.
    TypeText(secret, "geheim");
    PressKey(secret, Qt::Key_Return);
    ASSERT_TRUE(Until([&] {
        char buf[32] = {};
        PasswordCtrl_GetAttribute(s.panel, s.password, ATTR_PASSWORD_VAL, buf, sizeof buf);
        return std::string(buf) == "geheim";
    }));
    // The model's shown text is masked: six asterisks for the six typed characters.
    EXPECT_EQ(ui::CtrlText(s.panel, s.password), "******");
}

// What a commit handler reads of the other controls when it runs.
std::vector<std::string> g_readAtCommit;
// Relies on consecutive control ids, which the test asserts: control - 1 is the text box and
// control - 2 the string.
int ReadFieldsOnCommit(int panel, int control, int event, void *, int, int)
{
    if (event == EVENT_COMMIT) {
        g_readAtCommit.push_back(ui::CtrlText(panel, control - 1));   // the text box
        g_readAtCommit.push_back(ui::CtrlText(panel, control - 2));   // the string
    }
    return 0;
}

TEST_F(QtView, TypingIsInTheModelBeforeTheNextCommit)
{
    // a dialog's fields, then its OK button: no Enter, no focus change first
    int dialog = NewPanel(0, "Save As", 100, 100, 200, 300);
    int name = NewCtrl(dialog, CTRL_STRING, 0, "Name", 20, 10);
    int text = NewCtrl(dialog, CTRL_TEXT_BOX, 0, "Text", 60, 10);
    int ok = NewCtrl(dialog, CTRL_COMMAND_BUTTON, 0, "OK", 150, 10);
    // These asserts back the id arithmetic in ReadFieldsOnCommit.
    ASSERT_EQ(text, name + 1);
    ASSERT_EQ(ok, text + 1);
    SetCtrlVal(dialog, text, "old text");
    InstallCtrlCallback(dialog, ok, ReadFieldsOnCommit, nullptr);
    DisplayPanel(dialog);
    view->ApplyChanges();
    g_readAtCommit.clear();

    auto *box = Ctrl<QPlainTextEdit>(dialog, text);
    ASSERT_NE(box, nullptr);
    box->setFocus();
    box->selectAll();
    TypeText(box, "new text");
    // Return in a text box adds a line break instead of committing, so the box ends up with two
    // lines.
    PressKey(box, Qt::Key_Return);
    TypeText(box, "line 2");
    auto *field = Ctrl<QLineEdit>(dialog, name);
    field->setFocus();
    TypeText(field, "Pump");
    // The click goes straight to OK, with no Enter in the string and no focus change after typing,
    // so the typed text must already be in the model when the callback reads it.
    ClickCentre(Ctrl<QPushButton>(dialog, ok));
    ASSERT_TRUE(Until([&] { return g_readAtCommit.size() == 2; }));
    EXPECT_EQ(g_readAtCommit[0], "new text\nline 2");
    EXPECT_EQ(g_readAtCommit[1], "Pump");
    // what the model echoes back does not undo typing that went on meanwhile
    TypeText(field, "s");
    Settle();
    EXPECT_EQ(field->text(), "Pumps");
    EXPECT_EQ(ui::CtrlText(dialog, name), "Pumps");
    // a text set by the program is shown
    SetCtrlVal(dialog, text, "from the program");
    ASSERT_TRUE(Until([&] { return box->toPlainText() == "from the program"; }));
}

// The password dialog's panel callback acts on Enter.
std::string g_secretAtEnter;
// Panel callback: on Enter, copies the password from control 1 into g_secretAtEnter, then clears
// it in the model.
int CheckOnEnter(int panel, int event, void *, int, int key)
{
    if (event == EVENT_KEYPRESS && GetKeyPressEventVirtualKey(key) == VAL_ENTER_VKEY) {
        char buf[64] = {};
        PasswordCtrl_GetAttribute(panel, 1, ATTR_PASSWORD_VAL, buf, sizeof buf);
        g_secretAtEnter = buf;
        PasswordCtrl_SetAttribute(panel, 1, ATTR_PASSWORD_VAL, "");   // checked: forgotten
    }
    return 0;
}

TEST_F(QtView, PasswordActsOnTheFirstEnterAndLeavesNoCopy)
{
    int dialog = NewPanel(0, "Password", 100, 100, 100, 250);
    int field = NewCtrl(dialog, CTRL_STRING, 1, "Password", 30, 10);
    // CheckOnEnter hard-codes control 1, so the field must get id 1.
    ASSERT_EQ(field, 1);
    PasswordCtrl_ConvertFromString(dialog, field);
    InstallPanelCallback(dialog, CheckOnEnter, nullptr);
    DisplayPanel(dialog);
    view->ApplyChanges();
    g_secretAtEnter.clear();

    auto *edit = Ctrl<QLineEdit>(dialog, field);
    ASSERT_NE(edit, nullptr);
    edit->setFocus();
    TypeText(edit, "s3cret");
    PressKey(edit, Qt::Key_Return);
    // The first Enter must already bring the typed secret to the panel callback.
    ASSERT_TRUE(Until([&] { return !g_secretAtEnter.empty(); }));
    EXPECT_EQ(g_secretAtEnter, "s3cret");
    // the check forgot it: so do the widget and its undo history
    ASSERT_TRUE(Until([&] { return edit->text().isEmpty(); }));
    EXPECT_FALSE(edit->isUndoAvailable());
}

TEST_F(QtView, RightClicksReachTheCallbacksOfEveryKind)
{
    struct Case { const char *name; int control; QWidget *target; };
    // The numeric's right click lands on its inner line edit, where the mouse actually is.
    QWidget *numeric = view->CtrlWidget(s.panel, s.numeric);
    const Case cases[] = {
        {"string", s.text, Ctrl<QLineEdit>(s.panel, s.text)},
        {"text box", s.textBox, Ctrl<QPlainTextEdit>(s.panel, s.textBox)->viewport()},
        {"ring", s.ring, Ctrl<QComboBox>(s.panel, s.ring)},
        {"check box", s.check, Ctrl<QCheckBox>(s.panel, s.check)},
        {"list", s.list, Ctrl<QListWidget>(s.panel, s.list)->viewport()},
        {"numeric", s.numeric, numeric->findChild<QLineEdit *>()},
    };
    // The sample gives the numeric no callback, so one is installed before its right click.
    InstallCtrlCallback(s.panel, s.numeric, CtrlCb, nullptr);
    for (const Case &c : cases) {
        g_seen = {};
        ASSERT_NE(c.target, nullptr) << c.name;
        // Point (5, 5) lies inside every target; the text box and list take the click on their
        // viewports, where Qt's scroll areas receive mouse events.
        ClickAt(c.target, QPoint(5, 5), Qt::RightButton);
        EXPECT_TRUE(Until([&] { return SawEvent(c.control, EVENT_RIGHT_CLICK); })) << c.name;
        // Neither a popup of the view nor any standard Qt context menu may show: the right click
        // only reaches the callback.
        EXPECT_EQ(OpenPopupWidget<QMenu>(), nullptr) << c.name;
        for (QWidget *w : QApplication::topLevelWidgets())
            EXPECT_FALSE(qobject_cast<QMenu *>(w) && w->isVisible()) << c.name << ": Qt's own menu";
    }
    // a tree names the row under the mouse
    auto *tree = Ctrl<QTreeWidget>(s.page, s.tree);
    QRect r = tree->visualItemRect(ItemAt(tree, 6));
    g_seen = {};
    // A context-menu event at row 6's centre; the last recorded first data argument must be that
    // row's index.
    QContextMenuEvent menuKey(QContextMenuEvent::Mouse, r.center(), tree->viewport()->mapToGlobal(r.center()));
    QCoreApplication::sendEvent(tree->viewport(), &menuKey);
    ASSERT_TRUE(Until([&] { return SawEvent(s.tree, EVENT_RIGHT_CLICK); }));
    EXPECT_EQ(g_seen.data1.back(), 6);
}

TEST_F(QtView, TreeContextMenuAndItsShortcuts)
{
    // Switches the tree's own menu on, hides its Sort entry and gives Copy and Expand Branch
    // shortcuts; the menu then has six entries, two of them with shortcuts.
    SetCtrlAttribute(s.page, s.tree, ATTR_ENABLE_POPUP_MENU, 1);
    SetCtrlMenuAttribute(s.page, s.tree, VAL_TREE_MENU_SORT, ATTR_VISIBLE, 0);
    SetCtrlMenuAttribute(s.page, s.tree, VAL_TREE_MENU_COPY, ATTR_SHORTCUT_KEY, VAL_MENUKEY_MODIFIER | 'C');
    SetCtrlMenuAttribute(s.page, s.tree, VAL_TREE_MENU_EXPAND_BRANCH, ATTR_SHORTCUT_KEY, VAL_MENUKEY_MODIFIER | 'E');
    auto *tree = Ctrl<QTreeWidget>(s.page, s.tree);
    QApplication::clipboard()->clear();

    // right click on a row: the callback first, then the menu over that row
    QStringList shown;
    // The timer polls every 10 ms until the menu shows, records each entry with its shortcut,
    // triggers Copy, closes the menu and stops itself, so the entries are read only once.
    QTimer choose;
    QObject::connect(&choose, &QTimer::timeout, [&] {
        if (auto *menu = OpenPopupWidget<QMenu>()) {
            choose.stop();
            for (QAction *a : menu->actions()) {
                shown << a->text() + (a->shortcut().isEmpty() ? "" : " " + a->shortcut().toString());
                if (a->text() == "Copy")
                    a->trigger();
            }
            menu->hide();
        }
    });
    choose.start(10);
    g_seen = {};
    RightClickRow(tree, ItemAt(tree, 5));
    ASSERT_TRUE(Until([&] { return !QApplication::clipboard()->text().isEmpty(); }));
    EXPECT_TRUE(SawEvent(s.tree, EVENT_RIGHT_CLICK));
    EXPECT_EQ(shown, QStringList({"Expand Branch Ctrl+E", "Collapse Branch", "Expand All", "Collapse All",
                                  "Copy Ctrl+C", "Copy All"}));
    // Copy puts the four cells of row 5 on the clipboard, joined by tabs: name, value, unit and
    // digits.
    EXPECT_EQ(QApplication::clipboard()->text(), "005     Ramp up\t3.0\ts\t30");

    // the shortcuts while the tree has the focus
    tree->setFocus();
    // Setting Qt's current item updates the model's active item, and the shortcut acts on that
    // item, so the test waits for 6 first.
    tree->setCurrentItem(ItemAt(tree, 6));
    ASSERT_TRUE(Until([&] {
        int active = -1;
        GetActiveTreeItem(s.page, s.tree, &active);
        return active == 6;
    }));
    PressKey(tree, Qt::Key_C, Qt::ControlModifier);
    // startsWith, since the copied line goes on with the row's other cells.
    ASSERT_TRUE(Until([&] { return QApplication::clipboard()->text().startsWith("006     Service offset"); }))
        << QApplication::clipboard()->text().toStdString();
    QTreeWidgetItem *group = ItemAt(tree, 3);
    // The group is collapsed through the model so that Ctrl+E has something to expand.
    SetTreeItemAttribute(s.page, s.tree, 3, ATTR_COLLAPSED, 1);
    ASSERT_TRUE(Until([&] { return !group->isExpanded(); }));
    tree->setCurrentItem(group);
    // The result is not checked; the expansion after the key press is the real check.
    Until([&] {
        int active = -1;
        GetActiveTreeItem(s.page, s.tree, &active);
        return active == 3;
    });
    PressKey(tree, Qt::Key_E, Qt::ControlModifier);
    EXPECT_TRUE(Until([&] { return group->isExpanded(); }));

    // without the menu switched on a right click shows nothing of its own
    SetCtrlAttribute(s.page, s.tree, ATTR_ENABLE_POPUP_MENU, 0);
    // With the menu switched off, the callback still gets the right click; Settle gives a late
    // menu time to show before checking that none did.
    g_seen = {};
    RightClickRow(tree, ItemAt(tree, 5));
    ASSERT_TRUE(Until([&] { return SawEvent(s.tree, EVENT_RIGHT_CLICK); }));
    Settle();
    EXPECT_EQ(OpenPopupWidget<QMenu>(), nullptr);
}

int g_panelKey = 0;
// Panel callback that keeps the last key code it received.
int MainPanelKeys(int, int event, void *, int, int key)
{
    if (event == EVENT_KEYPRESS)
        g_panelKey = key;
    return 0;
}

TEST_F(QtView, AWindowKeyWorksWhileATreeOnAPageHasTheFocus)
{
    InstallPanelCallback(s.panel, MainPanelKeys, nullptr);
    g_panelKey = 0;
    auto *tree = Ctrl<QTreeWidget>(s.page, s.tree);
    tree->setFocus();
    // Ctrl+Shift+A goes to the tree on a tab page, and the main window's panel callback must still
    // receive it.
    PressKey(tree, Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(Until([&] { return g_panelKey != 0; }));
    EXPECT_EQ(GetKeyPressEventCharacter(g_panelKey), 'A');
    // Ctrl comes back as the menu-key modifier, with Shift alongside it.
    EXPECT_EQ(GetKeyPressEventModifiers(g_panelKey), VAL_MENUKEY_MODIFIER | VAL_SHIFT_MODIFIER);
}

TEST_F(QtView, WindowMovesAndResizesReachTheModelAndStay)
{
    QWidget *window = view->PanelWidget(s.panel);
    // the model places the client area
    EXPECT_EQ(window->geometry(), QRect(40, 40, 900, 560));
    int sizes = 0;
    // The callback counts size and move events through its data pointer; the new place and size
    // must yield at least two such events.
    InstallPanelCallback(
        s.panel,
        [](int, int event, void *data, int, int) {
            if (event == EVENT_PANEL_SIZE || event == EVENT_PANEL_MOVE)
                ++*static_cast<int *>(data);
            return 0;
        },
        &sizes);
    // the user drags and stretches the window
    window->setGeometry(120, 90, 800, 500);
    ASSERT_TRUE(Until([&] { return sizes >= 2; }));
    int top = 0, left = 0, width = 0, height = 0;
    GetPanelAttribute(s.panel, ATTR_TOP, &top);
    GetPanelAttribute(s.panel, ATTR_LEFT, &left);
    GetPanelAttribute(s.panel, ATTR_WIDTH, &width);
    GetPanelAttribute(s.panel, ATTR_HEIGHT, &height);
    // The model now holds the user's place and size.
    EXPECT_EQ(QRect(left, top, width, height), QRect(120, 90, 800, 500));
    // a later update of the panel leaves it where the user put it
    SetPanelAttribute(s.panel, ATTR_TITLE, "Veltrano - moved");
    // The title change updates the panel, and the window must not jump back to the model's first
    // place of 40, 40.
    ASSERT_TRUE(Until([&] { return window->windowTitle() == "Veltrano - moved"; }));
    EXPECT_EQ(window->geometry(), QRect(120, 90, 800, 500));
    // and a place set by the program is taken
    SetPanelAttribute(s.panel, ATTR_TOP, 60);
    // A top set by the program moves the window.
    ASSERT_TRUE(Until([&] { return window->geometry().top() == 60; }));
}

// Sizes made for another font: labels show whole, as far as the panel reaches.
TEST_F(QtView, LabelsFitUnderQtsFonts)
{
    int dialog = NewPanel(0, "Options", 100, 100, 190, 300);
    int box = NewCtrl(dialog, CTRL_CHECK_BOX, 0, "Show search progress", 10, 10);
    // A width of 60 is too narrow for this label under Qt's fonts, so the widget must reach at
    // least its size hint.
    SetCtrlAttribute(dialog, box, ATTR_WIDTH, 60);
    int cancel = NewCtrl(dialog, CTRL_COMMAND_BUTTON, 0, "Cancel", 40, 10);
    SetCtrlAttribute(dialog, cancel, ATTR_WIDTH, 30);
    // Left 250 plus width 40 on a 300-wide panel: the button may grow only up to x = 299, the
    // panel's last pixel.
    int edge = NewCtrl(dialog, CTRL_COMMAND_BUTTON, 0, "A long label at the edge", 70, 250);
    SetCtrlAttribute(dialog, edge, ATTR_WIDTH, 40);
    int caption = NewCtrl(dialog, CTRL_TEXT_MSG, 0, "Source", 100, 10);
    SetCtrlAttribute(dialog, caption, ATTR_WIDTH, 200);
    int canvas = NewCtrl(dialog, CTRL_CANVAS, 0, "", 120, 5);
    int tab = EasyTab_ConvertFromCanvas(dialog, canvas);
    EasyTab_SetBounds(dialog, tab, VAL_EASY_TAB_EXTERIOR_BOUNDS, 120, 5, 60, 260);
    std::vector<int> pages;
    for (const char *title : {"Environment", "RS485", "COM Ports", "Paths"})
        pages.push_back(NewPanel(dialog, title, 0, 0, 30, 250));
    EasyTab_AddPanels(dialog, tab, 1, pages.data(), static_cast<int>(pages.size()));
    DisplayPanel(dialog);
    view->ApplyChanges();

    auto *check = Ctrl<QCheckBox>(dialog, box);
    EXPECT_GE(check->width(), check->sizeHint().width());
    auto *button = Ctrl<QPushButton>(dialog, cancel);
    EXPECT_GE(button->width(), button->fontMetrics().horizontalAdvance("Cancel"));
    auto *atEdge = Ctrl<QPushButton>(dialog, edge);
    EXPECT_EQ(atEdge->geometry().right(), 299);   // grown up to the panel's edge, not past it
    auto *label = Ctrl<QLabel>(dialog, caption);
    EXPECT_TRUE(label->autoFillBackground());
    EXPECT_LT(label->width(), 200);               // hides no more of a frame line than its text
    QTabBar *bar = Ctrl<QTabWidget>(dialog, tab)->tabBar();
    // Four titles on a 260-wide tab control: the bar must fit, which the test expects to happen
    // through a font smaller than the application's.
    EXPECT_LE(bar->sizeHint().width(), 260);
    EXPECT_LT(bar->font().pointSizeF(), QApplication::font().pointSizeF());
}

// A status text longer than its cell runs on over the empty cells to its
// right; a cell with a neighbour of its own stays in its column.
TEST_F(QtView, TreeTextRunsOnOverEmptyCells)
{
    auto *tree = Ctrl<QTreeWidget>(s.page, s.tree);
    // The root's value cell gets a long text and its unit and digit cells are emptied, so the text
    // may spread into them.
    SetTreeCellAttribute(s.page, s.tree, 0, 1, ATTR_LABEL_TEXT, "CONNECTED: COM 1 WWWWWWWWWW");
    SetTreeCellAttribute(s.page, s.tree, 0, 2, ATTR_LABEL_TEXT, "");
    SetTreeCellAttribute(s.page, s.tree, 0, 3, ATTR_LABEL_TEXT, "");
    ASSERT_TRUE(Until([&] { return ItemAt(tree, 0)->text(1).startsWith("CONNECTED"); }));
    // No selection and no current row, so no highlight changes the pixels counted below.
    tree->clearSelection();
    tree->setCurrentItem(nullptr);
    Settle();
    const QImage shot = tree->viewport()->grab().toImage();
    // Counts pixels darker than mid-grey in one cell: the row's rectangle cut to the column's x
    // range over the viewport's height.
    auto inkIn = [&](QTreeWidgetItem *row, int column) {
        const QRect cell = tree->visualItemRect(row).intersected(
            QRect(tree->columnViewportPosition(column), 0, tree->columnWidth(column), shot.height()));
        int ink = 0;
        for (int y = cell.top(); y <= cell.bottom(); ++y)
            for (int x = cell.left(); x <= cell.right(); ++x)
                ink += qGray(shot.pixel(x, y)) < 128;
        return ink;
    };
    EXPECT_GT(inkIn(ItemAt(tree, 0), 2), 0);     // the root's unit cell shows the status's end
    EXPECT_GT(inkIn(ItemAt(tree, 4), 2), 0);     // "A": its own text
    EXPECT_EQ(inkIn(ItemAt(tree, 1), 2), 0);     // "4711" fits: nothing runs on
}

// Columns that share out the tree's whole width (as the compare tree's do)
// bring no horizontal scroll bar, with or without the vertical one; columns
// wider than the tree still do.
TEST_F(QtView, ColumnsSharingTheTreesWidthBringNoHorizontalScrollBar)
{
    auto *tree = Ctrl<QTreeWidget>(s.page, s.tree);
    int width = 0, columns = 0;
    GetCtrlAttribute(s.page, s.tree, ATTR_WIDTH, &width);
    GetNumTreeColumns(s.page, s.tree, &columns);
    ASSERT_GT(columns, 1);
    for (int c = 0; c < columns; ++c)
        SetTreeColumnAttribute(s.page, s.tree, c, ATTR_COLUMN_WIDTH, width / columns);
    ASSERT_TRUE(Until([&] { return tree->columnWidth(0) == width / columns; }));
    Settle();
    EXPECT_FALSE(tree->horizontalScrollBar()->isVisible());

    // 100 siblings after item 0 overflow the 420-high tree; the vertical bar takes width from the
    // viewport, yet no horizontal bar may follow.
    for (int i = 0; i < 100; ++i)
        InsertTreeItem(s.page, s.tree, VAL_SIBLING, 0, VAL_LAST, "row", "", 1000 + i);
    ASSERT_TRUE(Until([&] { return tree->verticalScrollBar()->isVisible(); }));
    Settle();
    EXPECT_FALSE(tree->horizontalScrollBar()->isVisible());

    // Column 0 alone at twice the tree's width must bring the horizontal bar.
    SetTreeColumnAttribute(s.page, s.tree, 0, ATTR_COLUMN_WIDTH, width * 2);
    ASSERT_TRUE(Until([&] { return tree->columnWidth(0) == width * 2; }));
    Settle();
    EXPECT_TRUE(tree->horizontalScrollBar()->isVisible());
}

TEST_F(QtView, TextsThatAreNotUtf8AreReadAsWindows1252)
{
    // Bytes that are not valid UTF-8 are expected to be read as Windows-1252, and valid UTF-8 kept
    // as it is; the expected Qt strings below are written in UTF-8.
    SetCtrlVal(s.panel, s.msg, "Parameter f\xFCr \x80 5");
    SetTreeCellAttribute(s.page, s.tree, 5, 1, ATTR_LABEL_TEXT, "Gr\xF6\xDF" "e");
    SetCtrlVal(s.panel, s.text, "Stra\xDF""e");
    SetCtrlVal(s.panel, s.textBox, "caf\xC3\xA9");   // UTF-8 stays UTF-8
    auto *tree = Ctrl<QTreeWidget>(s.page, s.tree);
    auto *field = Ctrl<QLineEdit>(s.panel, s.text);
    ASSERT_TRUE(Until([&] { return Ctrl<QLabel>(s.panel, s.msg)->text() == QString::fromUtf8("Parameter für € 5"); }))
        << Ctrl<QLabel>(s.panel, s.msg)->text().toStdString();
    EXPECT_EQ(ItemAt(tree, 5)->text(1), QString::fromUtf8("Größe"));
    EXPECT_EQ(field->text(), QString::fromUtf8("Straße"));
    EXPECT_EQ(Ctrl<QPlainTextEdit>(s.panel, s.textBox)->toPlainText(), QString::fromUtf8("café"));
    // typing into a Windows-1252 text keeps its bytes in that code page
    field->setFocus();
    // Cursor to the end without selecting, so the typed "n" is appended.
    field->end(false);
    TypeText(field, "n");
    // The model's text must keep the same single byte it was set with, followed by "n", rather
    // than a UTF-8 form of it.
    ASSERT_TRUE(Until([&] { return ui::CtrlText(s.panel, s.text) == "Stra\xDF""en"; }))
        << ui::CtrlText(s.panel, s.text);
}

TEST_F(QtView, DestroyingTheViewWhilePanelsLiveIsSafe)
{
    // a child window and a dialog on top of the main window and its pages
    int child = NewPanel(s.panel, "Edit", 50, 50, 120, 200);
    // The child panel's numeric gives the view one more widget to tear down.
    NewCtrl(child, CTRL_NUMERIC, 0, "Value", 20, 10);
    DisplayPanel(child);
    view->ApplyChanges();
    ASSERT_NE(view->PanelWidget(child), nullptr);
    // The view goes while the main panel, its pages and the child panel still live in the model.
    view.reset();
    // the model goes on without a view, and a new view shows it again
    SetCtrlVal(s.panel, s.msg, "CONNECTED: COM 2");
    // This change happens with no view; the new view must show it when it builds its widgets from
    // the model.
    ProcessSystemEvents();
    QCoreApplication::processEvents();
    view = std::make_unique<ui::qt::QtView>();
    view->ApplyChanges();
    ASSERT_NE(Ctrl<QLabel>(s.panel, s.msg), nullptr);
    EXPECT_EQ(Ctrl<QLabel>(s.panel, s.msg)->text(), "CONNECTED: COM 2");
    // and the panels may go first
    DiscardPanel(child);
    // Both panels are discarded while a view exists; the view then applies that and is destroyed.
    DiscardPanel(s.panel);
    view->ApplyChanges();
    view.reset();
    // The model is reset before the new view, leaving TearDown a fresh pair to destroy.
    ui::ResetModel();
    view = std::make_unique<ui::qt::QtView>();
}

// The edit box's numeric: a typed comma becomes a faked decimal point.
int CommaToPoint(int, int, int event, void *, int, int key)
{
    // A comma typed without the menu modifier makes the callback fake a '.' keystroke; the test
    // expects the shown text to read "12." afterwards.
    if (event == EVENT_KEYPRESS && GetKeyPressEventCharacter(key) == ',' &&
        !(GetKeyPressEventModifiers(key) & VAL_MENUKEY_MODIFIER))
        FakeKeystroke('.');
    // Records each event under control 0.
    g_seen.ctrlEvents.push_back({0, event});
    return 0;
}

TEST_F(QtView, NumericTakesACommaAsTheDecimalPoint)
{
    InstallCtrlCallback(s.panel, s.numeric, CommaToPoint, nullptr);
    // chosen right after the show, before the view's own focus for the
    // window's first input (on the tab page) is taken over
    SetActivePanel(s.panel);
    // The numeric gets the model's focus, so the keys below are handled as its input.
    SetActiveCtrl(s.panel, s.numeric);
    Settle();
    QWidget *numeric = view->CtrlWidget(s.panel, s.numeric);
    QLineEdit *shown = numeric->findChild<QLineEdit *>();
    TypeText(numeric, "12,");
    ASSERT_TRUE(Until([&] { return shown->text() == "12."; })) << shown->text().toStdString();
    TypeText(numeric, "5");
    PressKey(numeric, Qt::Key_Return);
    ASSERT_TRUE(Until([&] {
        double v = 0;
        GetCtrlVal(s.panel, s.numeric, &v);
        return v == 12.5 && shown->text() == "12.50";
    })) << shown->text().toStdString();

    // the arrows step by the increment
    SetCtrlAttribute(s.panel, s.numeric, ATTR_INCR_VALUE, 0.25);
    PressKey(numeric, Qt::Key_Up);
    ASSERT_TRUE(Until([&] { return shown->text() == "12.75"; })) << shown->text().toStdString();
}

TEST_F(QtView, NumericCommaInABurstKeepsItsPlace)
{
    InstallCtrlCallback(s.panel, s.numeric, CommaToPoint, nullptr);
    // chosen right after the show, before the view's own focus for the
    // window's first input (on the tab page) is taken over
    SetActivePanel(s.panel);
    SetActiveCtrl(s.panel, s.numeric);
    Settle();
    QWidget *numeric = view->CtrlWidget(s.panel, s.numeric);
    // every key is queued before the first is handled
    TypeText(numeric, "12,5");
    // If the faked point landed after the whole burst, the text would read "125." and the value
    // would differ from 12.5.
    PressKey(numeric, Qt::Key_Return);
    ASSERT_TRUE(Until([&] {
        double v = 0;
        GetCtrlVal(s.panel, s.numeric, &v);
        return v == 12.5;
    }));
}

TEST_F(QtView, ChangesFromABackgroundThreadAppear)
{
    // The changes come from another thread, and the thread is joined before any Qt processing
    // here.
    std::thread worker([&] {
        SetCtrlVal(s.panel, s.msg, "CONNECTED: COM 3");
        SetTreeItemAttribute(s.page, s.tree, 0, ATTR_IMAGE_INDEX, 6);
        SetTreeCellAttribute(s.page, s.tree, 5, 1, ATTR_LABEL_TEXT, "4.5");
        SetCtrlAttribute(s.panel, s.button, ATTR_DIMMED, 1);
        SetMenuBarAttribute(s.bar, s.openItem, ATTR_ITEM_NAME, "__Open file...");
    });
    worker.join();
    auto *tree = Ctrl<QTreeWidget>(s.page, s.tree);
    auto *menuBar = view->PanelWidget(s.panel)->findChild<QMenuBar *>();
    // no forced apply: the view's own wake and timer must bring it over
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    auto done = [&] {
        return Ctrl<QLabel>(s.panel, s.msg)->text() == "CONNECTED: COM 3" && ItemAt(tree, 5)->text(1) == "4.5" &&
               !Ctrl<QPushButton>(s.panel, s.button)->isEnabled() &&
               menuBar->actions()[0]->menu()->actions()[0]->text() == "&Open file...";
    };
    // processEvents with a 20 ms wait, not Until, which would call ApplyChanges itself.
    while (!done() && std::chrono::steady_clock::now() < end)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_TRUE(done());
    // Compared as 16-pixel images, since icons cannot be compared directly.
    EXPECT_EQ(tree->topLevelItem(0)->icon(0).pixmap(16).toImage(), ui::qt::TreeImage(6).pixmap(16).toImage());
}

TEST_F(QtView, BigTreeRefilledFromAWorkerThread)
{
    const int groups = 50, perGroup = 99;   // 5000 rows with the group items
    std::atomic<bool> done{false};
    std::thread worker([&] {
        // Two rounds of clearing and refilling, so the final tree must hold the second round's
        // labels ending in P1.
        for (int round = 0; round < 2; ++round) {
            ClearListCtrl(s.page, s.tree);
            for (int g = 0; g < groups; ++g) {
                char label[32];
                std::snprintf(label, sizeof label, "Group %d", g);
                int gi = InsertTreeItem(s.page, s.tree, VAL_CHILD, -1, VAL_LAST, label, "", 10000 + g);
                SetTreeItemAttribute(s.page, s.tree, gi, ATTR_IMAGE_INDEX, 5);
                for (int p = 0; p < perGroup; ++p) {
                    // The zero-padded row number and the round: row 98 of round 1 reads "098
                    // P1".
                    std::snprintf(label, sizeof label, "%03d     P%d", p, round);
                    int i = InsertTreeItem(s.page, s.tree, VAL_CHILD, gi, VAL_LAST, label, "", g * 100 + p);
                    SetTreeCellAttribute(s.page, s.tree, i, 1, ATTR_LABEL_TEXT, label);
                }
            }
        }
        done = true;
    });
    auto *tree = Ctrl<QTreeWidget>(s.page, s.tree);
    // The worker runs while this loop pumps, for up to 60 s; done makes sure the check comes after
    // the worker's last insert.
    bool filled = Until(
        [&] {
            return done && tree->topLevelItemCount() == groups && tree->topLevelItem(groups - 1)->childCount() == perGroup &&
                   tree->topLevelItem(groups - 1)->child(perGroup - 1)->text(0) == "098     P1";
        },
        60000);
    worker.join();
    EXPECT_TRUE(filled);
    // Group 7, row 3 of the last round; column 1 holds the same label as column 0.
    EXPECT_EQ(tree->topLevelItem(7)->child(3)->text(1), "003     P1");
}

TEST_F(QtView, PopupFromAWorkerBlocksUntilTheDialogAnswers)
{
    std::atomic<int> answer{-1};
    // ConfirmPopup runs on a worker; the dialog must show on the Qt thread while the worker waits
    // for the answer.
    std::thread worker([&] { answer = ConfirmPopup("Question", "Write data to device?"); });
    QMessageBox *box = nullptr;
    ASSERT_TRUE(Until([&] { return (box = OpenPopupWidget<QMessageBox>()) != nullptr; }));
    EXPECT_EQ(box->text(), "Write data to device?");
    // Still -1 while the box is open: the worker has not returned.
    EXPECT_EQ(answer.load(), -1);
    ClickCentre(box->button(QMessageBox::Yes));
    ASSERT_TRUE(Until([&] { return answer.load() != -1; }));
    worker.join();
    // Yes gives 1.
    EXPECT_EQ(answer.load(), 1);

    // a question whose safe answer is No: Enter answers No
    std::atomic<int> risky{-1};
    std::thread asker([&] { risky = ConfirmPopupDefaultNo("Warning!", "Write anyway?"); });
    ASSERT_TRUE(Until([&] {
        box = OpenPopupWidget<QMessageBox>();
        return box != nullptr && box->text() == "Write anyway?";
    }));
    // The default-No variant makes No the default button, so Enter picks it.
    EXPECT_EQ(box->defaultButton(), box->button(QMessageBox::No));
    PressKey(box, Qt::Key_Return);
    ASSERT_TRUE(Until([&] { return risky.load() != -1; }));
    asker.join();
    // No gives 0.
    EXPECT_EQ(risky.load(), 0);

    // the file dialog gives the chosen path back
    auto dir = std::filesystem::temp_directory_path() / ("vt_qt_" + std::to_string(::getpid()));
    // A directory per process under the temp path keeps parallel runs apart.
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "set.ozr") << "x";
    char path[MAX_PATHNAME_LEN] = {};
    std::atomic<int> chosen{-100};
    std::thread picker([&] {
        // Blocks on the picker thread until the dialog closes; path receives the chosen file.
        chosen = FileSelectPopup(dir.c_str(), "*.ozr", "*.ozr", "Open", VAL_LOAD_BUTTON, 0, 1, 1, 0, path);
    });
    QFileDialog *dlg = nullptr;
    ASSERT_TRUE(Until([&] { return (dlg = OpenPopupWidget<QFileDialog>()) != nullptr; }));
    // The "*.ozr" filter shows up in Qt's "name (pattern)" form.
    EXPECT_EQ(dlg->nameFilters(), QStringList({"*.ozr (*.ozr)"}));
    QString file = QString::fromStdString((dir / "set.ozr").string());
    // the user types the name into the dialog's name field
    auto *name = dlg->findChild<QLineEdit *>("fileNameEdit");
    ASSERT_NE(name, nullptr);
    // The name field's text is what the dialog's selection reads, so selectedFiles names the file
    // inside dir.
    name->setText("set.ozr");
    ASSERT_EQ(dlg->selectedFiles(), QStringList({file}));
    static_cast<QDialog *>(dlg)->done(QDialog::Accepted);   // QFileDialog hides its override
    ASSERT_TRUE(Until([&] { return chosen.load() != -100; }));
    picker.join();
    EXPECT_EQ(chosen.load(), VAL_EXISTING_FILE_SELECTED);
    EXPECT_EQ(std::string(path), (dir / "set.ozr").string());
    std::filesystem::remove_all(dir);
}

TEST_F(QtView, ProgressDialogFollowsTheModelAndCancels)
{
    int dialog = 0;
    std::thread worker([&] {
        dialog = CreateProgressDialog("Reading", "Parameter list", 0, 0, "Cancel");
        UpdateProgressDialog(dialog, 40, 0);
    });
    worker.join();
    QProgressDialog *d = nullptr;
    ASSERT_TRUE(Until([&] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *p = qobject_cast<QProgressDialog *>(w); p && p->isVisible())
                d = p;
        return d && d->value() == 40;
    }));
    EXPECT_EQ(d->labelText(), "Parameter list");
    ClickCentre(d->findChild<QPushButton *>());
    // After the cancel, UpdateProgressDialog returns 1; Until retries it because the cancel
    // reaches the model on a later pass.
    EXPECT_TRUE(Until([&] { return UpdateProgressDialog(dialog, 50, 0) == 1; }));
    DiscardProgressDialog(dialog);
    // After discarding, no progress dialog may be left among the top-level widgets, visible or
    // not.
    EXPECT_TRUE(Until([&] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (qobject_cast<QProgressDialog *>(w))
                return false;
        return true;
    }));
}

TEST_F(QtView, WaitCursorFollowsTheModel)
{
    // SetWaitCursor returns the earlier state: 0 when switching on, 1 when switching off.
    EXPECT_EQ(0, SetWaitCursor(1));
    EXPECT_TRUE(Until([] {
        return QApplication::overrideCursor() && QApplication::overrideCursor()->shape() == Qt::WaitCursor;
    }));
    EXPECT_EQ(1, SetWaitCursor(0));
    EXPECT_TRUE(Until([] { return QApplication::overrideCursor() == nullptr; }));
}

// ---- the loop seam ---------------------------------------------------------------

int QuitOnCommit(int, int, int event, void *, int, int)
{
    // Quits the model's loop with 7, which RunUserInterface then returns.
    if (event == EVENT_COMMIT)
        QuitUserInterface(7);
    return 0;
}

TEST_F(QtView, RunUserInterfaceRunsQtAndDeliversCallbacks)
{
    InstallCtrlCallback(s.panel, s.button, QuitOnCommit, nullptr);
    // the click happens inside the model's loop, through Qt's
    QTimer::singleShot(30, [&] { ClickCentre(Ctrl<QPushButton>(s.panel, s.button)); });
    // If the click never leads to a commit, the loop quits with -1 after 10 s and the EXPECT
    // fails.
    QTimer::singleShot(10000, [] { QuitUserInterface(-1); });
    EXPECT_EQ(RunUserInterface(), 7);
}

std::atomic<bool> g_released{false};

// A command that waits, processing events, until the user answers.
void WaitingCommand(void *)
{
    // ConfirmPopup on the loop thread itself; Yes quits the loop with 1, No with 2.
    int yes = ConfirmPopup("Save", "Save the file?");
    QuitUserInterface(yes ? 1 : 2);
}

void BusyWait(void *)
{
    // Spins on ProcessSystemEvents; only a Qt timer firing inside it can set g_released.
    while (!g_released)
        ProcessSystemEvents();
    QuitUserInterface(3);
}

TEST_F(QtView, PopupAndBusyWaitOnTheLoopThreadKeepQtRunning)
{
    // Deferred calls run inside RunUserInterface's loop.
    PostDeferredCall(WaitingCommand, nullptr);
    QTimer answer;
    // Polls every 20 ms for the question box and answers No, so the loop returns 2.
    QObject::connect(&answer, &QTimer::timeout, [&] {
        if (auto *box = OpenPopupWidget<QMessageBox>())
            ClickCentre(box->button(QMessageBox::No));
    });
    answer.start(20);
    QTimer::singleShot(10000, [] { QuitUserInterface(-1); });
    EXPECT_EQ(RunUserInterface(), 2);

    // a Qt timer fires while a callback polls with ProcessSystemEvents
    g_released = false;
    // g_released was reset just before, since the flag is global and outlives each run.
    PostDeferredCall(BusyWait, nullptr);
    QTimer::singleShot(100, [] { g_released = true; });
    // A second release after 10 s keeps the wait from spinning without end if the first timer
    // never fires.
    QTimer::singleShot(10000, [] { g_released = true; });
    EXPECT_EQ(RunUserInterface(), 3);
}

TEST_F(QtView, ToolbarMenuButtonPullsDownTheSubmenu)
{
    auto *toolbar = view->PanelWidget(s.panel)->findChild<QToolBar *>();
    // The menu button is the toolbar's last action.
    QWidget *devices = toolbar->widgetForAction(toolbar->actions().last());
    // the pull-down waits on the loop thread: the user answers from Qt's events
    QStringList shown;
    QTimer choose;
    QObject::connect(&choose, &QTimer::timeout, [&] {
        if (auto *menu = OpenPopupWidget<QMenu>()) {
            for (QAction *a : menu->actions())
                shown << a->text();
            // Triggers the first entry, the device item, then closes the menu and stops the
            // polling.
            menu->actions()[0]->trigger();
            menu->hide();
            choose.stop();
        }
    });
    choose.start(20);
    // The pull-down opens from this click and the timer above answers it.
    ClickCentre(devices);
    ASSERT_TRUE(Until([&] { return !g_seen.menuItems.empty(); }));
    EXPECT_EQ(shown, QStringList({"COM 1: Drive (FW:12)"}));
    // The chosen entry runs MenuCb with the device item's id.
    EXPECT_EQ(g_seen.menuItems[0], s.deviceItem);
}

TEST_F(QtView, ScreenshotOfTheSamplePanel)
{
    // The image goes into the build directory and is removed first, so a stale file cannot pass
    // the check.
    auto file = std::filesystem::path(VELTRANO_BINARY_DIR) / "qt_sample_panel.png";
    std::filesystem::remove(file);
    ASSERT_TRUE(view->SavePanelImage(s.panel, file.string()));
    QImage shot(QString::fromStdString(file.string()));
    ASSERT_FALSE(shot.isNull());
    // Divided by the device pixel ratio, so a high-DPI image still compares as 900 by 560.
    EXPECT_EQ(shot.size() / shot.devicePixelRatio(), QSize(900, 560));
    // the tree's white ground and the panel's colour are both there
    QSet<QRgb> colours;
    // Samples every 7th pixel in each direction; more than 20 distinct colours means the widgets
    // were painted, not only the background.
    for (int y = 0; y < shot.height(); y += 7)
        for (int x = 0; x < shot.width(); x += 7)
            colours.insert(shot.pixel(x, y));
    EXPECT_GT(colours.size(), 20);
}

}  // namespace
