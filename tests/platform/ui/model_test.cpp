// The panel model on its own: trees, lists, attributes, notifications.
#include "platform/ui/uidriver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Fixture that starts each test from an empty model with one panel holding a tree control under id
// 2; every test works through the panel and tree handles set here.
class ModelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Resetting first keeps ids predictable: the tree must get exactly id 2, and a later test
        // counts on the next free control id being 3.
        ui::ResetModel();
        panel = NewPanel(0, "Main", 0, 0, 400, 600);
        ASSERT_GT(panel, 0);
        tree = NewCtrl(panel, CTRL_TREE, 2, "", 10, 10);
        ASSERT_EQ(tree, 2);
    }
    // Clearing again after the test keeps state left by a failing test out of the next one.
    void TearDown() override { ui::ResetModel(); }

    // Wraps InsertTreeItem for this fixture's panel and tree; the underlying call takes the tag
    // before the value, so the argument order differs here. Returns the new item's index or a
    // negative code such as UIE_IdInUse.
    int Add(int relation, int rel, int pos, const char *label, int value, const char *tag = nullptr)
    {
        return InsertTreeItem(panel, tree, relation, rel, pos, label, tag, value);
    }
    // Reads labels in display order, where a parent is followed by its whole subtree, as the
    // expected vectors below show.
    std::vector<std::string> Labels() { return ui::UiDriver(false).ItemLabels(panel, tree); }

    int panel = 0;
    int tree = 0;
};

TEST_F(ModelTest, TreeKeepsDisplayOrderAcrossInsertMoveAndDelete)
{
    // Parent -1 makes an item top level, and VAL_LAST appends it after its siblings, so "sw" and
    // "hw" land under "Device:" and push "Parameter:" down in display order.
    int root = Add(VAL_CHILD, -1, VAL_LAST, "Device:", 0);
    int param = Add(VAL_CHILD, -1, VAL_LAST, "Parameter:", 0);
    Add(VAL_CHILD, root, VAL_LAST, "sw", -2);
    Add(VAL_CHILD, root, VAL_LAST, "hw", -3);
    int g1 = Add(VAL_CHILD, -1, VAL_LAST, "Memory 1:", 1, "Memory 1:");
    int g2 = Add(VAL_CHILD, -1, VAL_LAST, "Memory 2:", 2, "Memory 2:");
    int t = 0;
    // The tag lookup returns 0 on success and writes the item's current index into t, which then
    // serves as the parent for the next insert.
    ASSERT_EQ(GetTreeItemFromTag(panel, tree, "Memory 1:", &t), 0);
    Add(VAL_CHILD, t, VAL_LAST, "a", 10);
    ASSERT_EQ(GetTreeItemFromTag(panel, tree, "Memory 2:", &t), 0);
    Add(VAL_CHILD, t, VAL_LAST, "b", 20);
    EXPECT_EQ(Labels(), (std::vector<std::string>{"Device:", "sw", "hw", "Parameter:", "Memory 1:", "a",
                                                  "Memory 2:", "b"}));
    EXPECT_EQ(root, 0);
    // The returned index is not kept up to date: "Parameter:" was 1 when inserted, but after "sw"
    // and "hw" it sits at 3.
    EXPECT_EQ(param, 1);   // index at insertion time
    (void)g1;
    (void)g2;

    // a duplicate tag is refused
    EXPECT_EQ(Add(VAL_CHILD, -1, VAL_LAST, "x", 0, "Memory 1:"), UIE_IdInUse);

    // move memory 2 with its row right after "Parameter:"
    int p = 0, m2 = 0;
    // Indexes are fetched again because earlier inserts shifted them; p becomes 3 and m2 becomes
    // 6.
    GetTreeItemFromLabel(panel, tree, VAL_ALL, -1, "Parameter:", &p);
    GetTreeItemFromTag(panel, tree, "Memory 2:", &m2);
    // The move carries the child "b" along, so the subtree stays contiguous right after
    // "Parameter:".
    ASSERT_EQ(MoveTreeItem(panel, tree, m2, VAL_SIBLING, p, VAL_NEXT), 0);
    EXPECT_EQ(Labels(), (std::vector<std::string>{"Device:", "sw", "hw", "Parameter:", "Memory 2:", "b",
                                                  "Memory 1:", "a"}));
    // an item cannot move into its own subtree
    GetTreeItemFromTag(panel, tree, "Memory 2:", &m2);
    // After the move m2 is 4 and m2 + 1 is its child "b"; making an item a child of its own
    // descendant must return a negative code.
    EXPECT_LT(MoveTreeItem(panel, tree, m2, VAL_CHILD, m2 + 1, VAL_LAST), 0);

    int parent = 0, level = 0, n = 0;
    // Index 5 is "b", whose parent "Memory 2:" is at 4; top-level items are level 0, so a child is
    // level 1.
    GetTreeItemParent(panel, tree, 5, &parent);
    GetTreeItemLevel(panel, tree, 5, &level);
    EXPECT_EQ(parent, 4);
    EXPECT_EQ(level, 1);
    // Parent -1 counts top-level items only: Device, Parameter, Memory 2 and Memory 1 give 4.
    GetTreeItemNumChildren(panel, tree, -1, &n);
    EXPECT_EQ(n, 4);

    // first item with a value in display order; -1 when none
    int idx = 0;
    // The search runs in display order after the move: value 20 belongs to "b" at 5, and value 10
    // to "a" at 7.
    EXPECT_EQ(GetTreeItemFromValue(panel, tree, VAL_ALL, -1, 20, &idx), 0);
    EXPECT_EQ(idx, 5);
    EXPECT_EQ(GetIndexFromValue(panel, tree, &idx, 10), 0);
    EXPECT_EQ(idx, 7);
    // On a miss the out index is also set to -1, so callers may test either the return code or the
    // index.
    EXPECT_EQ(GetTreeItemFromValue(panel, tree, VAL_ALL, -1, 99, &idx), UIE_NotFound);
    EXPECT_EQ(idx, -1);

    // siblings walk
    GetTreeItem(panel, tree, VAL_SIBLING, 3, VAL_NEXT, &idx);
    // The next sibling of "Parameter:" at 3 is "Memory 2:" at 4; the last child of "Device:" at 0
    // is "hw" at 2.
    EXPECT_EQ(idx, 4);
    GetTreeItem(panel, tree, VAL_CHILD, 0, VAL_LAST, &idx);
    EXPECT_EQ(idx, 2);

    // children of the root, then everything after "Parameter:"
    EXPECT_EQ(DeleteTreeItemChildren(panel, tree, 0), 0);
    GetTreeItemFromLabel(panel, tree, VAL_CHILD, -1, "Parameter:", &p);
    // A count of -1 removes every item from p + 1 to the end, here both memory groups with their
    // children.
    EXPECT_EQ(DeleteListItem(panel, tree, p + 1, -1), 0);
    EXPECT_EQ(Labels(), (std::vector<std::string>{"Device:", "Parameter:"}));
}

TEST_F(ModelTest, SortOrdersChildrenWithSubtreesByComparatorOrColumn)
{
    // "top" holds three rows whose labels double as their column 1 keys; each row gets one child
    // so the sort can be seen moving whole subtrees.
    int top = Add(VAL_CHILD, -1, VAL_LAST, "top", 0);
    InsertTreeColumn(panel, tree, -1, "key");
    const char *keys[] = {"003", "001", "002"};
    for (int i = 0; i < 3; ++i) {
        int row = Add(VAL_CHILD, top, VAL_LAST, keys[i], i);
        SetTreeCellAttribute(panel, tree, row, 1, ATTR_LABEL_TEXT, keys[i]);
        Add(VAL_CHILD, row, VAL_LAST, (std::string("child of ") + keys[i]).c_str(), 100 + i);
    }
    // With no comparator the rows under "top" are ordered by their column 1 text, "001" first, and
    // each child stays directly under its row.
    EXPECT_EQ(SortTreeItems(panel, tree, top, 1, 0, 1, nullptr, nullptr), 0);
    EXPECT_EQ(Labels(), (std::vector<std::string>{"top", "001", "child of 001", "002", "child of 002", "003",
                                                  "child of 003"}));

    // comparator: by image, then descending key; it may read the model
    SetTreeItemAttribute(panel, tree, 1, ATTR_IMAGE_INDEX, 2);
    SetTreeItemAttribute(panel, tree, 3, ATTR_IMAGE_INDEX, 1);
    SetTreeItemAttribute(panel, tree, 5, ATTR_IMAGE_INDEX, 1);
    // The comparator gets panel, control and two item indexes and calls back into the model; it
    // orders by image index ascending, then by key descending.
    auto cmp = [](int p, int c, int a, int b, void *) {
        int ia = 0, ib = 0;
        GetTreeItemAttribute(p, c, a, ATTR_IMAGE_INDEX, &ia);
        GetTreeItemAttribute(p, c, b, ATTR_IMAGE_INDEX, &ib);
        if (ia != ib)
            return ia < ib ? -1 : 1;
        // Eight bytes hold the three-character keys with their terminator.
        char ka[8], kb[8];
        GetTreeCellAttribute(p, c, a, 1, ATTR_LABEL_TEXT, ka, sizeof ka);
        GetTreeCellAttribute(p, c, b, 1, ATTR_LABEL_TEXT, kb, sizeof kb);
        // Comparing kb against ka reverses the order: "002" and "003" share image 1, so "003"
        // comes first, and "001" with image 2 goes last.
        return std::string(kb).compare(ka);
    };
    EXPECT_EQ(SortTreeItems(panel, tree, top, 0, 0, 0, cmp, nullptr), 0);
    EXPECT_EQ(Labels(), (std::vector<std::string>{"top", "003", "child of 003", "002", "child of 002", "001",
                                                  "child of 001"}));
}

TEST_F(ModelTest, ColumnsCarryCellsAndHeaders)
{
    // Column 0 holds the item labels, so the two inserted columns become 1 and 2.
    int row = Add(VAL_CHILD, -1, VAL_LAST, "row", 1);
    InsertTreeColumn(panel, tree, -1, "Value");
    InsertTreeColumn(panel, tree, -1, "Unit");
    SetTreeCellAttribute(panel, tree, row, 1, ATTR_LABEL_TEXT, "12.5");
    SetTreeCellAttribute(panel, tree, row, 2, ATTR_LABEL_TEXT, "V");
    EXPECT_EQ(InsertTreeColumn(panel, tree, 3, "Digit:"), 3);
    // The column's text colour is what CellColour reports for this row's cell in column 3, which
    // sets no colour of its own.
    SetTreeColumnAttribute(panel, tree, 3, ATTR_TEXT_COLOR, 0x336699);
    SetTreeCellAttribute(panel, tree, row, 3, ATTR_LABEL_TEXT, "65535");
    ui::UiDriver d(false);
    EXPECT_EQ(d.CellColour(panel, tree, row, 3), 0x336699);   // from the column
    // Deleting column 1 shifts later columns down by one: "V" moves to 1 and "65535" to 2.
    EXPECT_EQ(DeleteTreeColumn(panel, tree, 1), 0);
    EXPECT_EQ(d.Cell(panel, tree, row, 1), "V");
    EXPECT_EQ(d.Cell(panel, tree, row, 2), "65535");
    EXPECT_EQ(DeleteTreeColumn(panel, tree, 0), UIE_BadIndex);   // the labels stay
    // Only columns 0 to 2 remain, so column 5 is out of range.
    EXPECT_EQ(SetTreeCellAttribute(panel, tree, row, 5, ATTR_LABEL_TEXT, "x"), UIE_BadIndex);
    char header[16];
    // The header "Digit:" moved with its column from index 3 to 2.
    GetTreeColumnAttribute(panel, tree, 2, ATTR_LABEL_TEXT, header, sizeof header);
    EXPECT_STREQ(header, "Digit:");
}

TEST_F(ModelTest, ListsKeepColourEscapeValuesAndChecks)
{
    int list = NewCtrl(panel, CTRL_LIST, 3, "COM", 0, 0);
    // Check mode 1 is set so the checked state read further down is kept per item.
    SetCtrlAttribute(panel, list, ATTR_CHECK_MODE, 1);
    InsertListItem(panel, list, -1, "COM1", 1);
    // The label begins with an escape byte, "fg" and six hex digits; the model keeps it unchanged
    // and SplitColourEscape separates colour from text.
    InsertListItem(panel, list, -1, "\033fg3399CCCOM5 (BT)", 5);
    // Inserting at 0 shifts "COM1" to 1 and "COM5 (BT)" to 2, and this item carries a text value
    // instead of an int.
    InsertListItem(panel, list, 0, "first", "text value");
    // Index 1 is "COM1" because the insert at 0 came first.
    CheckListItem(panel, list, 1, 1);

    int n = 0, idx = 0, value = 0, checked = 0, len = 0;
    GetNumListItems(panel, list, &n);
    EXPECT_EQ(n, 3);
    GetIndexFromValue(panel, list, &idx, 5);
    EXPECT_EQ(idx, 2);
    char label[64];
    GetLabelFromIndex(panel, list, idx, label, sizeof label);
    EXPECT_STREQ(label, "\033fg3399CCCOM5 (BT)");
    GetLabelLengthFromIndex(panel, list, idx, &len);
    // 18 counts the escape byte, "fg", the six digits and the nine visible characters.
    EXPECT_EQ(len, 18);
    auto parts = ui::SplitColourEscape(label);
    EXPECT_EQ(parts.text, "COM5 (BT)");
    EXPECT_EQ(parts.colour, 0x3399CC);
    IsListItemChecked(panel, list, 1, &checked);
    EXPECT_EQ(checked, 1);
    IsListItemChecked(panel, list, 2, &checked);
    EXPECT_EQ(checked, 0);

    // int and text values do not mix
    EXPECT_EQ(GetValueFromIndex(panel, list, 0, &value), UIE_BadValue);
    char text[32];
    EXPECT_EQ(GetValueFromIndex(panel, list, 0, text, sizeof text), 0);
    EXPECT_STREQ(text, "text value");
    EXPECT_EQ(GetIndexFromValue(panel, list, &idx, "text value"), 0);
    EXPECT_EQ(idx, 0);

    // cut text is reported
    char small[4];
    // With four bytes the label is cut to three characters plus terminator, and the call still
    // reports UIE_BufferTooSmall.
    EXPECT_EQ(GetLabelFromIndex(panel, list, 1, small, sizeof small), UIE_BufferTooSmall);
    EXPECT_STREQ(small, "COM");

    // selection follows deletion; cleared list has none
    SetCtrlIndex(panel, list, 2);
    DeleteListItem(panel, list, 0, 1);
    GetCtrlIndex(panel, list, &idx);
    EXPECT_EQ(idx, 1);
    GetCtrlVal(panel, list, &value);
    EXPECT_EQ(value, 5);
    // SetCtrlVal on a list selects the item holding that value, so 1 selects "COM1" at index 0.
    EXPECT_EQ(SetCtrlVal(panel, list, 1), 0);
    GetCtrlIndex(panel, list, &idx);
    EXPECT_EQ(idx, 0);
    // A cleared list has index -1, and value or label reads then fail with UIE_BadIndex.
    ClearListCtrl(panel, list);
    GetCtrlIndex(panel, list, &idx);
    EXPECT_EQ(idx, -1);
    EXPECT_EQ(GetCtrlVal(panel, list, &value), UIE_BadIndex);
    EXPECT_EQ(GetLabelFromIndex(panel, list, 0, label, sizeof label), UIE_BadIndex);
}

TEST_F(ModelTest, ControlValuesAndAttributes)
{
    // Id 0 asks for the next free id, which is 3 after the tree's 2.
    int num = NewCtrl(panel, CTRL_NUMERIC, 0, "n", 0, 0);
    EXPECT_EQ(num, 3);   // next free after the tree
    SetCtrlAttribute(panel, num, ATTR_DATA_TYPE, VAL_DOUBLE);
    SetCtrlAttribute(panel, num, ATTR_MIN_VALUE, 0.0);
    SetCtrlAttribute(panel, num, ATTR_MAX_VALUE, 10.0);
    // 12.25 exceeds the maximum 10.0 and is stored as 10.0.
    SetCtrlVal(panel, num, 12.25);
    double d = 0;
    GetCtrlVal(panel, num, &d);
    EXPECT_DOUBLE_EQ(d, 10.0);   // clamped
    SetCtrlVal(panel, num, 2.5);
    // The double 2.5 read into an int gives 3, so the conversion rounds instead of truncating.
    int i = 0;
    GetCtrlVal(panel, num, &i);
    EXPECT_EQ(i, 3);

    int str = NewCtrl(panel, CTRL_STRING, 7, "s", 0, 0);
    EXPECT_EQ(NewCtrl(panel, CTRL_STRING, 7, "again", 0, 0), UIE_IdInUse);
    // A string control refuses an int value.
    EXPECT_EQ(SetCtrlVal(panel, str, 5), UIE_BadValue);
    SetCtrlVal(panel, str, "hello");
    char buf[16];
    GetCtrlVal(panel, str, buf, sizeof buf);
    EXPECT_STREQ(buf, "hello");

    // look attributes set by number are kept
    EXPECT_EQ(SetCtrlAttribute(panel, str, 1271, 1), 0);
    GetCtrlAttribute(panel, str, 1271, &i);
    EXPECT_EQ(i, 1);
    EXPECT_EQ(GetCtrlAttribute(panel, str, 4242, &i), UIE_BadAttribute);
    // The tree reports a positive scroll bar size without one ever being set.
    GetCtrlAttribute(panel, tree, ATTR_SCROLL_BAR_SIZE, &i);
    EXPECT_GT(i, 0);

    int box = NewCtrl(panel, CTRL_TEXT_BOX, 0, "", 0, 0);
    // Both "\r\n" and "\n" end a line, giving three lines; lines count from 0 and come back
    // without their line end.
    ResetTextBox(panel, box, "line 1\r\nline 2\nline 3");
    GetNumTextBoxLines(panel, box, &i);
    EXPECT_EQ(i, 3);
    GetTextBoxLine(panel, box, 1, buf, sizeof buf);
    EXPECT_STREQ(buf, "line 2");

    // An unknown control and an unknown panel give different codes.
    EXPECT_EQ(SetCtrlVal(panel, 99, 1), UIE_BadControl);
    EXPECT_EQ(SetCtrlVal(999, 1, 1), UIE_BadPanel);
}

TEST_F(ModelTest, SetThatChangesNothingNotifiesNothing)
{
    int row = Add(VAL_CHILD, -1, VAL_LAST, "Device:", 0);
    InsertTreeColumn(panel, tree, -1, "state");
    int wakes = 0;
    // The callback is a wake signal only; the changes themselves are read by draining with the
    // returned id.
    int sub = ui::Subscribe([&] { ++wakes; });
    SetTreeItemAttribute(panel, tree, row, ATTR_IMAGE_INDEX, 8);
    SetTreeCellAttribute(panel, tree, row, 1, ATTR_LABEL_TEXT, "CONNECTED: COM 3");
    SetTreeCellAttribute(panel, tree, row, 1, ATTR_TEXT_COLOR, 0x008000);
    auto first = ui::DrainChanges(sub);
    // Three changes made before draining produce a single wake, and the first queued change is an
    // Item change for the row.
    EXPECT_EQ(wakes, 1);   // one wake while the queue was non-empty
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(first[0].kind, ui::ChangeKind::Item);
    EXPECT_EQ(first[0].item, row);

    // Writing the values already held, and dimmed 0 on a tree never dimmed, queues nothing and
    // wakes no one across five passes.
    for (int pass = 0; pass < 5; ++pass) {
        SetTreeItemAttribute(panel, tree, row, ATTR_IMAGE_INDEX, 8);
        SetTreeCellAttribute(panel, tree, row, 1, ATTR_LABEL_TEXT, "CONNECTED: COM 3");
        SetTreeCellAttribute(panel, tree, row, 1, ATTR_TEXT_COLOR, 0x008000);
        SetCtrlAttribute(panel, tree, ATTR_DIMMED, 0);
    }
    EXPECT_TRUE(ui::DrainChanges(sub).empty());
    EXPECT_EQ(wakes, 1);

    // equal changes coalesce
    SetTreeItemAttribute(panel, tree, row, ATTR_LABEL_TEXT, "a");
    SetTreeItemAttribute(panel, tree, row, ATTR_LABEL_TEXT, "b");
    EXPECT_EQ(ui::DrainChanges(sub).size(), 1u);
    ui::Unsubscribe(sub);
}

TEST_F(ModelTest, MenusWithIdsSubmenusAndWalks)
{
    int bar = NewMenuBar(panel);
    ASSERT_GT(bar, 0);
    // Given ids come back as handles, and a repeated item id within the bar returns UIE_IdInUse.
    EXPECT_EQ(NewMenu(bar, 2, "__File", 0), 2);
    EXPECT_EQ(NewMenuItem(bar, 2, 3, "__Open", 0, 0, nullptr, nullptr), 3);
    EXPECT_EQ(NewMenuItem(bar, 2, 8, "__Connect Device", 0, 0, nullptr, nullptr), 8);
    EXPECT_EQ(NewMenuItem(bar, 2, 8, "dup", 0, 0, nullptr, nullptr), UIE_IdInUse);
    int dev = NewMenuItem(bar, 2, 24, "__Devices", 0, 0, nullptr, nullptr);
    EXPECT_EQ(NewSubMenu(bar, dev, 25), 25);
    // Id 0 lets the item take a free id; a before-item of 0 appends, while passing a puts "Drive
    // 0" ahead of "Drive A".
    int a = NewMenuItem(bar, 25, 0, "Drive A", 0, 0, nullptr, nullptr);
    NewMenuItem(bar, 25, 0, "Drive B", 0, 0, nullptr, nullptr);
    NewMenuItem(bar, 25, 0, "Drive 0", a, 0, nullptr, nullptr);   // before A

    ui::UiDriver d(false);
    EXPECT_EQ(d.MenuEntryNames(bar, 25), (std::vector<std::string>{"Drive 0", "Drive A", "Drive B"}));
    int n = 0;
    GetMenuBarAttribute(bar, 25, ATTR_NUM_MENU_ITEMS, &n);
    EXPECT_EQ(n, 3);
    // Emptying removes the entries but keeps submenu 25, whose item count then reads 0.
    EmptyMenu(bar, 25);
    GetMenuBarAttribute(bar, 25, ATTR_NUM_MENU_ITEMS, &n);
    EXPECT_EQ(n, 0);

    SetMenuBarAttribute(bar, 8, ATTR_ITEM_NAME, "__Disconnect Device");
    SetMenuBarAttribute(bar, 3, ATTR_DIMMED, 1);
    SetMenuBarAttribute(bar, 8, ATTR_CHECKED, 1);
    EXPECT_EQ(d.MenuItemName(bar, 8), "__Disconnect Device");
    EXPECT_TRUE(d.MenuItemDimmed(bar, 3));
    EXPECT_TRUE(d.MenuItemChecked(bar, 8));
    EXPECT_EQ(SetMenuBarAttribute(bar, 77, ATTR_DIMMED, 1), UIE_BadMenuId);

    // The third entry of "__File" is "__Devices", still carrying submenu 25 after EmptyMenu.
    auto menus = ui::MenuBarMenus(bar);
    ASSERT_EQ(menus.size(), 1u);
    EXPECT_EQ(menus[0].entries.size(), 3u);
    EXPECT_EQ(menus[0].entries[2].submenuId, 25);
    // Discarding menu 2 removes it with its items, while the panel still reports a positive menu
    // height.
    EXPECT_EQ(DiscardMenu(bar, 2), 0);
    EXPECT_TRUE(ui::MenuBarMenus(bar).empty());
    int h = 0;
    GetPanelAttribute(panel, ATTR_MENU_HEIGHT, &h);
    EXPECT_GT(h, 0);
}

}  // namespace
