// The online-value and fault-memory trees against the headless
// user-interface model, with lists built by the real configuration load.
#include "tree_fixture.h"

using namespace treetest;

namespace {

using Strings = std::vector<std::string>;

// Fixture for the online-value tree on panel8 and the fault-memory tree on panel7; the helpers
// work on the global lists that the configuration load fills (pOnlineValues, ptrFaultValues,
// ptrSortFMem, pConfigPara), so each test reloads before it touches them.
class OnlineFault : public TreeTest {
protected:
    // kTrees in English; rows built on the real panels.
    void LoadTrees(int language = 0)
    {
        Load(kTrees, language);
        // The last argument 0 rebuilds the rows without the fresh-load reset; the test at 515
        // passes 1 for that.
        ASSERT_EQ(0, CheckOnlineParameter(lVar, panel8, &amtOnlPar, 0));
    }

    void BuildFaultTree()
    {
        // CheckFaultParameter reads the memory section from this handle; a handle already at its
        // end means no section (see 601), and nullptr rebuilds from the memories already known
        // (582, 590).
        std::FILE *f = OpenBehindPfile(kTrees);
        ASSERT_NE(nullptr, f);
        EXPECT_EQ(0, CheckFaultParameter(lVar, panel7, &amtFltPar, f, 1));
        std::fclose(f);
    }

    // Maps a parameter number to its configuration index and returns that entry's memory field:
    // FaultMemoryFirst marks a memory's first row, the low bits hold the memory number, and 0
    // means no memory.
    static std::uint32_t MemoryOf(std::uint32_t number)
    {
        std::uint32_t index = 0;
        FindNumberInStructure(number, &index);
        return pConfigPara[index].faultMemNo;
    }

    // Sets the raw value of every fault entry with that number; an absent number changes nothing.
    static void SetFault(int number, std::int32_t value)
    {
        for (ParaListEntry &e : ptrFaultValues)
            if (e.paraNumber == number)
                e.digitValue = value;
    }

    // Row labels of the online tree; row 0 is always the "Online Values:" header, values are
    // indented by two spaces.
    static Strings OnlineLabels() { return Rows(panel8, PANEL8_TREE, false); }
};

TEST_F(OnlineFault, ConfigurationLoadBuildsTheLists)
{
    Load(kTrees, 0);
    EXPECT_EQ(4, amtOnlPar);
    // The list holds one entry more than amtOnlPar: a last entry with number 0 and no flags.
    ASSERT_EQ(5u, pOnlineValues.size());
    EXPECT_EQ(5u, pOnlineValuesCpy.size());
    EXPECT_EQ((std::vector<int>{30, 31, 32, 33, 0}),
              (std::vector<int>{pOnlineValues[0].paraNumber, pOnlineValues[1].paraNumber, pOnlineValues[2].paraNumber,
                                pOnlineValues[3].paraNumber, pOnlineValues[4].paraNumber}));
    EXPECT_EQ(LF_TWO_WORD, pOnlineValues[1].listFlags) << "31 is a double word";
    EXPECT_EQ(0u, pOnlineValues[4].listFlags);

    EXPECT_EQ(7, amtFltPar);
    ASSERT_EQ(7u, ptrFaultValues.size());
    EXPECT_EQ(7u, ptrFaultValuesCpy.size());
    EXPECT_EQ(46, ptrFaultValues[6].paraNumber);
    // One sort entry per memory section entry, three here.
    ASSERT_EQ(3u, ptrSortFMem.size());
}

TEST_F(OnlineFault, OnlineRowsSortedByListPosition)
{
    LoadTrees();
    // Rows follow the list position, not the parameter number: Voltage (32) has position 49 and
    // Current (30) position 50, so Voltage comes first.
    EXPECT_EQ((Strings{"Online Values:", "  Voltage", "  Current", "  Speed", "  Period"}), OnlineLabels());
    const ui::ItemSnapshot voltage = Item(panel8, PANEL8_TREE, 1);
    EXPECT_EQ(49, voltage.value);
    EXPECT_EQ("[32] Link voltage", voltage.toolTip);
    EXPECT_EQ(1, voltage.collapsedImage);
    ASSERT_GE(voltage.cells.size(), 2u);
    EXPECT_EQ("V", voltage.cells[1].text);
    const ui::ItemsSnapshot s = ui::Items(panel8, PANEL8_TREE);
    ASSERT_EQ(4u, s.columns.size());
    EXPECT_FALSE(s.columns[3].visible) << "the sort key stays hidden";
    // The hidden fourth column holds the position as a three-digit key, 49 as "049", so that text
    // order equals number order.
    EXPECT_EQ("049", voltage.cells[2].text);

    // Rebuilt again (a language change) the tree gains no second key column.
    CheckOnlineParameter(lVar, panel8, &amtOnlPar, 0);
    // A rebuild of the same tree must not add the key column again.
    EXPECT_EQ(4u, ui::Items(panel8, PANEL8_TREE).columns.size());
}

TEST_F(OnlineFault, ConfigurationWithoutOnlineValues)
{
    Load(kTrees, 0);
    for (ConfigParameter &d : pConfigPara)
        d.paraFlags &= ~PF_ONLINE;
    int count = 0;
    // With no parameter flagged PF_ONLINE the build returns -2, sets the count to 0 and leaves
    // only the header row.
    EXPECT_EQ(-2, CheckOnlineParameter(lVar, panel8, &count, 1));
    EXPECT_EQ(0, count);
    EXPECT_TRUE(pOnlineValues.empty());
    EXPECT_EQ((Strings{"Online Values:"}), OnlineLabels());
    // The load built the tree once; the hidden sort key may stay, no more.
    EXPECT_LE(ui::Items(panel8, PANEL8_TREE).columns.size(), 4u);
}

TEST_F(OnlineFault, SwitchingValuesOffAndOn)
{
    LoadTrees();
    ui::UiDriver driver(false);
    auto responder = std::make_shared<ui::ScriptedResponder>();
    ui::SetPopupResponder(responder);

    // A double click switches a value off: its entry gets LF_SKIP_READ, the row takes image 2 and
    // moves below the rows still on.
    driver.DoubleClickItem(panel8, PANEL8_TREE, 2); // Current
    EXPECT_EQ((Strings{"Online Values:", "  Voltage", "  Speed", "  Period", "  Current"}), OnlineLabels());
    EXPECT_EQ(2, Item(panel8, PANEL8_TREE, 4).collapsedImage);
    EXPECT_EQ(LF_SKIP_READ, pOnlineValues[0].listFlags & LF_SKIP_READ);

    driver.DoubleClickItem(panel8, PANEL8_TREE, 0);
    // Row 0 is the header, so a double click there changes nothing.
    EXPECT_EQ((Strings{"Online Values:", "  Voltage", "  Speed", "  Period", "  Current"}), OnlineLabels())
        << "item 0 is no value";

    responder->QueueChoice(MENU8_OFF);
    driver.RightClickItem(panel8, PANEL8_TREE, 1); // Voltage
    // Switched-off rows keep their own position order: Voltage (49) sorts before Current (50).
    EXPECT_EQ((Strings{"Online Values:", "  Speed", "  Period", "  Voltage", "  Current"}), OnlineLabels());
    ASSERT_EQ(1u, responder->Shown().size());
    EXPECT_EQ(MENU8_POPUP, responder->Shown()[0].menuId);

    driver.DoubleClickItem(panel8, PANEL8_TREE, 4); // Current back on
    EXPECT_EQ((Strings{"Online Values:", "  Current", "  Speed", "  Period", "  Voltage"}), OnlineLabels());
    EXPECT_EQ(0u, pOnlineValues[0].listFlags & LF_SKIP_READ);

    // MENU8_ALL_OFF sets LF_SKIP_READ on all four values; MENU8_ALL_ON clears it and restores the
    // original order with image 1.
    driver.ChooseMenu(menu8, MENU8_ALL_OFF, panel8);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(LF_SKIP_READ, pOnlineValues[static_cast<std::size_t>(i)].listFlags & LF_SKIP_READ);
    driver.ChooseMenu(menu8, MENU8_ALL_ON, panel8);
    EXPECT_EQ((Strings{"Online Values:", "  Voltage", "  Current", "  Speed", "  Period"}), OnlineLabels());
    for (int i = 1; i <= 4; ++i)
        EXPECT_EQ(1, Item(panel8, PANEL8_TREE, i).collapsedImage);
    // Row 0 is the header and has no list entry, hence -1.
    EXPECT_EQ(-1, ListIndexOnOff(0, 0));
    ui::SetPopupResponder(nullptr);
}

TEST_F(OnlineFault, LanguageChangeKeepsValuesSwitchedOff)
{
    LoadTrees();
    // Speed (row 3) is switched off, in the list and by its image 2; the German rebuild (lVar = 1)
    // must keep it off, last in the tree, with LF_SKIP_READ next to LF_TWO_WORD.
    ASSERT_EQ(0, ListIndexOnOff(3, 0)); // Speed
    SetTreeItemAttribute(panel8, PANEL8_TREE, 3, ATTR_IMAGE_INDEX, 2);
    lVar = 1;
    ASSERT_EQ(0, CheckOnlineParameter(lVar, panel8, &amtOnlPar, 0));
    EXPECT_EQ((Strings{"Online Values:", "  Spannung", "  Strom", "  Periode", "  Drehzahl"}), OnlineLabels());
    EXPECT_EQ(2, Item(panel8, PANEL8_TREE, 4).collapsedImage);
    EXPECT_EQ(4, amtOnlPar);
    EXPECT_EQ(LF_TWO_WORD | LF_SKIP_READ, pOnlineValues[1].listFlags);
}

TEST_F(OnlineFault, OnlineValuesAndDigitColumn)
{
    LoadTrees();
    for (ConfigParameter &d : pConfigPara)
        d.sigDigits = 6;
    // Called twice on purpose: the digit column must appear only once in the headers.
    DesignTabMess(1);
    DesignTabMess(1);
    EXPECT_EQ((Strings{"Online value", "Value", "Unit", "Digit:", kSortKeyColumnHeader}), Headers(panel8, PANEL8_TREE));
    tabletoogle = 1;
    pOnlineValuesCpy = pOnlineValues;
    // Raw 123 shows as 12.3 in the value cell and as 123 in the digit column; the reciprocal
    // parameter 33 with raw 4 shows 1 / 4 = 0.25.
    pOnlineValuesCpy[0].digitValue = 123;       // 30: 12.3 A
    pOnlineValuesCpy[1].digitValue = 70000;     // 31: two words
    pOnlineValuesCpy[2].digitValue = 12;        // 32
    pOnlineValuesCpy[3].digitValue = 4;         // 33: 1 / 4
    EXPECT_EQ(0, FillOnlineList(pOnlineValuesCpy.data(), amtOnlPar, panel8, PANEL8_TREE));
    const ui::ItemSnapshot current = Item(panel8, PANEL8_TREE, 2);
    ASSERT_EQ(4u, current.cells.size());
    EXPECT_EQ("12.3", current.cells[0].text);
    EXPECT_EQ("123", current.cells[2].text);
    EXPECT_EQ(DigitColumnColour, current.cells[2].textColour);
    // cells[3] is the sort key; filling values must never overwrite it.
    EXPECT_EQ("050", current.cells[3].text) << "the sort key is untouched";
    EXPECT_EQ("70000", Item(panel8, PANEL8_TREE, 3).cells[0].text);
    EXPECT_EQ("0.25", Item(panel8, PANEL8_TREE, 4).cells[0].text);

    DesignTabMess(0);
    EXPECT_EQ((Strings{"Online value", "Value", "Unit", kSortKeyColumnHeader}), Headers(panel8, PANEL8_TREE));
    const ui::ItemsSnapshot s = ui::Items(panel8, PANEL8_TREE);
    // Without the digit column the label column takes 51 % of the 600-wide panel: 600 * 0.51 =
    // 306.
    EXPECT_EQ(static_cast<int>(600 * 0.51), s.columns[0].width) << "full width without digits";
    // Without the column the option writes no digits into the sort key.
    FillOnlineList(pOnlineValuesCpy.data(), amtOnlPar, panel8, PANEL8_TREE);
    // With the digit column gone, cells[2] is the sort key, which must still read "050".
    EXPECT_EQ("050", Item(panel8, PANEL8_TREE, 2).cells[2].text);
}

TEST_F(OnlineFault, ReciprocalOfZeroReportedOncePerParameter)
{
    LoadTrees();
    for (ConfigParameter &d : pConfigPara)
        d.sigDigits = 6;
    auto responder = std::make_shared<ui::ScriptedResponder>();
    // Five answers are queued although only one popup may come, so an extra report would show up
    // in Shown() instead of blocking.
    for (int i = 0; i < 5; ++i)
        responder->Queue(ui::PopupAnswer{true, {}, 0});
    ui::SetPopupResponder(responder);
    pOnlineValuesCpy = pOnlineValues;
    pOnlineValuesCpy[3].digitValue = 0; // 33 is reciprocal
    for (int cycle = 0; cycle < 3; ++cycle)
        FillOnlineList(pOnlineValuesCpy.data(), amtOnlPar, panel8, PANEL8_TREE);
    // Three fills with raw 0 on the reciprocal parameter give one report; the cell reads "invalid"
    // each time.
    ASSERT_EQ(1u, responder->Shown().size());
    EXPECT_EQ("Error! (listboxtools 544)", responder->Shown()[0].title);
    EXPECT_EQ("invalid", Item(panel8, PANEL8_TREE, 4).cells[0].text);

    pOnlineValuesCpy[3].digitValue = 5;
    FillOnlineList(pOnlineValuesCpy.data(), amtOnlPar, panel8, PANEL8_TREE);
    // A valid raw 5 recovers the cell: 1 / 5 = 0.2.
    EXPECT_EQ("0.2", Item(panel8, PANEL8_TREE, 4).cells[0].text);

    // A new configuration load reports it again.
    CheckOnlineParameter(lVar, panel8, &amtOnlPar, 1);
    pOnlineValuesCpy = pOnlineValues;
    pOnlineValuesCpy[3].digitValue = 0;
    FillOnlineList(pOnlineValuesCpy.data(), amtOnlPar, panel8, PANEL8_TREE);
    // A new load (last argument 1) resets the once-per-parameter mark, so a second report is
    // shown.
    EXPECT_EQ(2u, responder->Shown().size());
    ui::SetPopupResponder(nullptr);
}

TEST_F(OnlineFault, FaultMemoriesFromTheSection)
{
    Load(kTrees, 0);
    BuildFaultTree();
    EXPECT_EQ((Strings{"Error Memory:", "  Loose fault", "Memory 1:", "  Fault A", "  Time A", "Memory 2:",
                       "  Fault B", "  Time B", "Memory 3:", "  Fault C", "  Time C"}),
              Rows(panel7, PANEL7_TREE, false));
    // Memory header rows carry their name as tag, their number as value, bold text and image 0;
    // their parameter rows hang below them.
    const ui::ItemSnapshot memory = Item(panel7, PANEL7_TREE, 5);
    EXPECT_EQ("Memory 2:", memory.tag);
    EXPECT_EQ(2, memory.value);
    EXPECT_TRUE(memory.bold);
    EXPECT_EQ(0, memory.collapsedImage);
    EXPECT_EQ("[41] Time of memory 1", Item(panel7, PANEL7_TREE, 4).toolTip);
    EXPECT_EQ("s", Item(panel7, PANEL7_TREE, 4).cells[1].text);

    // The pair "99 2" names no parameter and is skipped: 41 stays in
    // memory 1 and 42 starts memory 2.
    EXPECT_EQ(FaultMemoryFirst | 1u, MemoryOf(40));
    EXPECT_EQ(1u, MemoryOf(41));
    EXPECT_EQ(FaultMemoryFirst | 2u, MemoryOf(42));
    EXPECT_EQ(2u, MemoryOf(43));
    EXPECT_EQ(FaultMemoryFirst | 3u, MemoryOf(44));
    // Parameter 46 belongs to no memory and sits under "Error Memory:" as the loose fault.
    EXPECT_EQ(0u, MemoryOf(46));
    std::uint32_t index42 = 0;
    FindNumberInStructure(42, &index42);
    ASSERT_EQ(3u, ptrSortFMem.size());
    // A sort entry packs the configuration index in the upper 16 bits and the parameter number in
    // the lower 16: index 10 for 42 would give 10 * 65536 + 42 = 655402.
    EXPECT_EQ(index42 * 65536u + 42u, ptrSortFMem[1]);
}

TEST_F(OnlineFault, MemoriesOrderedByFirstValueAndRelabelled)
{
    Load(kTrees, 0);
    BuildFaultTree();
    // Collects the memory headers in shown order as tag=label; the tag names the memory, the label
    // is its number from the top.
    const auto order = [] {
        Strings shown;
        for (const ui::ItemSnapshot &item : ui::Items(panel7, PANEL7_TREE).items)
            if (item.level == 0 && !item.tag.empty())
                shown.push_back(item.tag + "=" + item.label);
        return shown;
    };
    for (ConfigParameter &d : pConfigPara)
        d.sigDigits = 6;
    // A, B (negative factor), C with 5, any, -3: they stay A, B, C.
    SetFault(40, 5);
    SetFault(42, 50);
    SetFault(44, -3);
    // Memories sort by their first value, largest first: A's 5 leads, C's -3 comes last.
    FillOnlineList(ptrFaultValues.data(), amtFltPar, panel7, PANEL7_TREE);
    EXPECT_EQ((Strings{"Memory 1:=Memory 1:", "Memory 2:=Memory 2:", "Memory 3:=Memory 3:"}), order());
    const int faultA = ItemByLabel(panel7, PANEL7_TREE, "Fault A");
    EXPECT_EQ("5", Item(panel7, PANEL7_TREE, faultA).cells[0].text);

    // With 5, any, 9 the next fill shows C, A, B, numbered from the top.
    SetFault(44, 9);
    FillOnlineList(ptrFaultValues.data(), amtFltPar, panel7, PANEL7_TREE);
    // C (9) now leads and is relabelled "Memory 1:"; its tag keeps "Memory 3:".
    EXPECT_EQ((Strings{"Memory 3:=Memory 1:", "Memory 1:=Memory 2:", "Memory 2:=Memory 3:"}), order());
    const Strings rows = Rows(panel7, PANEL7_TREE, false);
    EXPECT_EQ("  Fault C", rows[3]) << "rows move with their memory";

    // Equal values keep the section's order (A before C).
    CheckFaultParameter(lVar, panel7, &amtFltPar, nullptr, 0);
    SetFault(40, 7);
    SetFault(44, 7);
    FillOnlineList(ptrFaultValues.data(), amtFltPar, panel7, PANEL7_TREE);
    EXPECT_EQ((Strings{"Memory 1:=Memory 1:", "Memory 3:=Memory 2:", "Memory 2:=Memory 3:"}), order());

    // A language change rebuilds the groups from the descriptions.
    lVar = 1;
    ASSERT_EQ(0, CheckFaultParameter(lVar, panel7, &amtFltPar, nullptr, 0));
    EXPECT_EQ((Strings{"Error Memory:", "  Loser Fehler", "Memory 1:", "  Fehler A", "  Zeit A", "Memory 2:",
                       "  Fehler B", "  Zeit B", "Memory 3:", "  Fehler C", "  Zeit C"}),
              Rows(panel7, PANEL7_TREE, false));
}

TEST_F(OnlineFault, WithoutMemorySectionRowsHangUnderErrorMemory)
{
    Load(kSmall, 1);
    std::FILE *f = std::fopen((fs::path(kFixtures) / kSmall).c_str(), "rb");
    ASSERT_NE(nullptr, f);
    // Seeking to the end leaves nothing to read, so the fault tree is built as if the file had no
    // memory section.
    std::fseek(f, 0, SEEK_END); // nothing left to read: no section
    for (ConfigParameter &d : pConfigPara)
        d.faultMemNo = 0;
    ptrSortFMem.clear();
    EXPECT_EQ(0, CheckFaultParameter(lVar, panel7, &amtFltPar, f, 1));
    std::fclose(f);
    EXPECT_EQ((Strings{"Error Memory:", "  Last fault", "  Fault time"}), Rows(panel7, PANEL7_TREE, false));

    for (ConfigParameter &d : pConfigPara)
        d.paraFlags &= ~PF_FAULT_MEMORY;
    int count = 0;
    // With no parameter flagged PF_FAULT_MEMORY the build returns -2 and leaves only the header
    // row.
    EXPECT_EQ(-2, CheckFaultParameter(lVar, panel7, &count, nullptr, 1));
    EXPECT_EQ((Strings{"Error Memory:"}), Rows(panel7, PANEL7_TREE, false));
}

TEST_F(OnlineFault, SmallLookUps)
{
    Load(kTrees, 0);
    const ParaListEntry identity[3] = {{1, 7, 0}, {2, 12, 0}, {3, 250, 0}};
    char name[CONFIG_NAME_WIDTH] = {};
    // Fills head from the three identity entries (device, software, hardware id) and writes the
    // configuration file name.
    EXPECT_EQ(0, ReadDevHeader(identity, name));
    EXPECT_STREQ("0007001299.ozc", name);
    EXPECT_EQ(7, head.deviceNumber);
    EXPECT_EQ(12, head.softwareId);
    EXPECT_EQ(250, head.hardwareId);

    std::uint32_t index = 99;
    // An unknown position returns -1 and leaves the index as it was (99).
    EXPECT_EQ(-1, FindPositionInStructure(4711, &index));
    EXPECT_EQ(99u, index);
    EXPECT_EQ(0, FindPositionInStructure(49, &index));
    EXPECT_EQ(32u, pConfigPara[index].paraNumber);
    EXPECT_STREQ("Speed", FindStringInputNumber(0, 31, static_cast<int>(pConfig->paraCount)));
    // An unknown number yields an empty string, not a null pointer.
    EXPECT_STREQ("", FindStringInputNumber(0, 77, static_cast<int>(pConfig->paraCount)));

    FaultSortRecord records[] = {{1, 3, 1}, {2, 9, 2}, {3, 3, 3}, {4, -1, 4}, {5, 9, 5}};
    // bsort orders by the second field, largest first, and keeps the input order among equal
    // values: 9 (records 2, 5), then 3 (1, 3), then -1 (4).
    bsort(records, 5);
    EXPECT_EQ((std::vector<int>{2, 5, 1, 3, 4}),
              (std::vector<int>{records[0].paraNumber, records[1].paraNumber, records[2].paraNumber,
                                records[3].paraNumber, records[4].paraNumber}));
    EXPECT_EQ(1, CountMultiplyNumbers(records, 5, 3));
    EXPECT_EQ(-1, CountMultiplyNumbers(records, 5, 8));
}

} // namespace
