// The parameter tree against the headless user-interface model, filled from
// configuration files loaded by the real reader.
#include "tree_fixture.h"

using namespace treetest;

namespace {

using Strings = std::vector<std::string>;

class ParameterTree : public TreeTest {
protected:
    // kSmall in English with typical device values.
    void LoadSmall()
    {
        // Language 1 gives the English texts used in the expected rows.
        Load(kSmall, 1);
        // Enough significant digits that the texts show the values whole.
        for (ConfigParameter &d : pConfigPara)
            d.sigDigits = 6;
        // Every entry is read first, and then chosen parameters get values whose texts the tests
        // expect.
        ReadAll();
        Entry(10).digitValue = 1;    // "On"
        Entry(20).digitValue = 7;
        Entry(30).digitValue = 123;  // 12.3 A
        Entry(31).digitValue = 0xFFFB; // -5, signed 16-bit
        Entry(40).digitValue = 1;    // "Overcurrent"
        Entry(41).digitValue = 10;   // 10 * 0.5 - 2.5
    }
};

TEST_F(ParameterTree, RebuildLaysOutGroupsRowsAndCells)
{
    LoadSmall();
    FillListTree(panel10, admin, lVar, 0);

    // Groups are bold rows that start expanded and carry their group number as their value, as
    // Drive carries 5. Parameter rows carry their parameter number and take their tooltip from the
    // help text.
    EXPECT_EQ((Strings{"Device:|OFFLINE: ---", "Parameter:", "Drive", "  010     Operating mode|On| ",
                       "  020     Operating hours|7|h", "Measurements", "  030     Motor current|12.3|A",
                       "  031     Speed|-5|1/min", "  040     Last fault|Overcurrent| ",
                       "  041     Fault time|2.5|h"}),
              Rows(panel10, PANEL10_TREE));
    EXPECT_EQ((Strings{"Parameter", "Value", "Unit"}), Headers(panel10, PANEL10_TREE)) << "sort column left";

    const ui::ItemSnapshot drive = Item(panel10, PANEL10_TREE, 2);
    EXPECT_EQ(5, drive.value);
    EXPECT_EQ(ImageGroup, drive.collapsedImage);
    EXPECT_TRUE(drive.bold);
    EXPECT_FALSE(drive.collapsed);
    EXPECT_TRUE(Item(panel10, PANEL10_TREE, 1).bold) << "Parameter: is bold once groups exist";

    const ui::ItemSnapshot mode = Item(panel10, PANEL10_TREE, 3);
    EXPECT_EQ(10, mode.value);
    EXPECT_EQ(ImageParameter, mode.collapsedImage);
    EXPECT_EQ("Operating mode:\r\n0 = off, 1 = on", mode.toolTip);
    EXPECT_EQ("Log path a\\b\r\nc", Item(panel10, PANEL10_TREE, 4).toolTip);
}

TEST_F(ParameterTree, UserAndAdministratorMasks)
{
    LoadSmall();
    // Mask 3 hides the service parameters, so "Parameter:" has no children.
    FillListTree(panel10, 3, lVar, 0);
    EXPECT_EQ(-1, ItemByLabel(panel10, PANEL10_TREE, "001     Device number"));
    int children = -1;
    GetTreeItemNumChildren(panel10, PANEL10_TREE, 1, &children);
    EXPECT_EQ(0, children) << "service parameters hidden for a user";
    // Hidden service parameters are still converted for the comparison.
    Entry(3).digitValue = 77;
    FillListTree(panel10, 3, lVar, 0);
    EXPECT_EQ(77, pConfigPara[2].digitValue);

    Entry(2).listFlags |= LF_UNAVAILABLE;
    Entry(3).listFlags |= LF_MODIFIED;
    // With mask 1 the service parameters appear under "Parameter:" except 002, which is
    // unavailable. The modified 003 gets the changed service image, and 050 stays hidden.
    FillListTree(panel10, 1, lVar, 0);
    const Strings rows = Rows(panel10, PANEL10_TREE, false);
    EXPECT_EQ((Strings{"Device:", "Parameter:", "  001     Device number", "  003     Hardware id", "Drive"}),
              Strings(rows.begin(), rows.begin() + 5));
    EXPECT_EQ(ImageServiceParameter, Item(panel10, PANEL10_TREE, 2).collapsedImage);
    EXPECT_EQ(ImageChangedServiceParameter, Item(panel10, PANEL10_TREE, 3).collapsedImage);
    EXPECT_EQ(-1, ItemByLabel(panel10, PANEL10_TREE, "  002     Software id")) << "unavailable on the device";
    EXPECT_EQ(-1, ItemByLabel(panel10, PANEL10_TREE, "050     Internal"));
}

TEST_F(ParameterTree, RefreshChangesValuesAndImagesOnly)
{
    LoadSmall();
    Entry(20).listFlags |= LF_UNAVAILABLE;
    FillListTree(panel10, admin, lVar, 0);
    const int before = static_cast<int>(Rows(panel10, PANEL10_TREE).size());

    Entry(10).digitValue = 2;
    Entry(10).listFlags |= LF_MODIFIED;
    Entry(20).listFlags &= ~LF_UNAVAILABLE;
    Entry(30).digitValue = 5;
    // A last argument of 1 refreshes rows that already exist; 020, now available, appears only
    // after the rebuild with 0.
    FillListTree(panel10, admin, lVar, 1);
    const int mode = ItemByLabel(panel10, PANEL10_TREE, "010     Operating mode");
    ASSERT_GE(mode, 0);
    EXPECT_EQ("Automatic", Item(panel10, PANEL10_TREE, mode).cells[0].text);
    EXPECT_EQ(ImageChangedParameter, Item(panel10, PANEL10_TREE, mode).collapsedImage);
    EXPECT_EQ("0.5", Item(panel10, PANEL10_TREE, ItemByLabel(panel10, PANEL10_TREE, "030     Motor current")).cells[0].text);
    EXPECT_EQ(before, static_cast<int>(Rows(panel10, PANEL10_TREE).size())) << "a refresh adds no row";

    FillListTree(panel10, admin, lVar, 0);
    EXPECT_GE(ItemByLabel(panel10, PANEL10_TREE, "020     Operating hours"), 0) << "the next rebuild does";
}

TEST_F(ParameterTree, RefreshNeverWritesIntoTheFileRow)
{
    LoadSmall();
    Entry(3).digitValue = 9;
    FillListTree(panel10, 1, lVar, 0);
    const int file = InsertTreeItem(panel10, PANEL10_TREE, VAL_CHILD, 0, VAL_LAST, kFileRowLabel, nullptr, FileRowValue);
    SetTreeCellAttribute(panel10, PANEL10_TREE, file, 1, ATTR_LABEL_TEXT, "pump.ozr");

    Entry(3).digitValue = 11;
    // The refresh leaves the file row's cell alone, updates 003, and carries its value into
    // head.hardwareId.
    FillListTree(panel10, 1, lVar, 1);
    EXPECT_EQ("pump.ozr", Item(panel10, PANEL10_TREE, file).cells[0].text);
    const int hw = ItemByLabel(panel10, PANEL10_TREE, "003     Hardware id");
    EXPECT_EQ("11", Item(panel10, PANEL10_TREE, hw).cells[0].text);
    EXPECT_EQ(11, head.hardwareId);
}

TEST_F(ParameterTree, GroupsFollowFileOrderAndLanguage)
{
    Load(kTrees, 0);
    ReadAll(1);
    Entry(3).digitValue = 1250; // 12.5
    FillListTree(panel10, 1, 0, 0);
    // Groups appear in file order, so 032 comes before 030; the empty group Motor has no rows, and
    // 012 sits under "Parameter:".
    EXPECT_EQ((Strings{"Device:", "Parameter:", "  001     Device number", "  002     Software id",
                       "  003     Hardware id", "  012     Service voltage", "Drive", "  013     Offset",
                       "  014     Hours", "Motor", "Extra", "  015     Load", "  032     Voltage", "  030     Current",
                       "  031     Speed", "  033     Period", "  040     Fault A", "  041     Time A",
                       "  042     Fault B", "  043     Time B", "  044     Fault C", "  045     Time C",
                       "  046     Loose fault"}),
              Rows(panel10, PANEL10_TREE, false));
    EXPECT_EQ(12, head.hardwareId) << "integer part of 12.5";
    EXPECT_EQ("15", Item(panel10, PANEL10_TREE, ItemByLabel(panel10, PANEL10_TREE, "015     Load")).toolTip)
        << "a help line without its tab leaves the number";

    // "[PGrp_deutsch]" is found but is not the exact label: no groups. The
    // name line "12.0" names parameter 12; parameter 15 has no name line.
    FillListTree(panel10, 1, 1, 0);
    const Strings rows = Rows(panel10, PANEL10_TREE, false);
    EXPECT_EQ(-1, ItemByLabel(panel10, PANEL10_TREE, "Antrieb"));
    EXPECT_GE(ItemByLabel(panel10, PANEL10_TREE, "012     Spannung"), 0);
    EXPECT_EQ(-1, ItemByLabel(panel10, PANEL10_TREE, "015     Doppelt"));
    EXPECT_EQ("Parameter:", rows[1]);
    EXPECT_EQ("  001     Geraetenummer", rows[2]);
    EXPECT_EQ("  046     Loser Fehler", rows.back());
}

TEST_F(ParameterTree, DigitColumnOnAndOff)
{
    Load(kTrees, 0);
    ReadAll(1);
    Entry(13).digitValue = -1;
    Entry(14).digitValue = static_cast<std::int32_t>(0x80000001u);
    DesignTabPar(1);
    // Calling DesignTabPar twice still gives one digit column. With w = 583, the widths are 291,
    // 104, 104 and 87.
    DesignTabPar(1);
    EXPECT_EQ((Strings{"Parameter", "Value", "Unit", "Digit:"}), Headers(panel10, PANEL10_TREE));
    const ui::ItemsSnapshot s = ui::Items(panel10, PANEL10_TREE);
    EXPECT_EQ(DigitColumnColour, s.columns[3].textColour);
    const int w = 600 - 17;
    EXPECT_EQ((std::vector<int>{static_cast<int>(w * 0.5), static_cast<int>(w * 0.18), static_cast<int>(w * 0.18),
                                static_cast<int>(w * 0.15)}),
              (std::vector<int>{s.columns[0].width, s.columns[1].width, s.columns[2].width, s.columns[3].width}));

    tabletoogle = 1;
    FillListTree(panel10, 1, 0, 0);
    const ui::ItemSnapshot offset = Item(panel10, PANEL10_TREE, ItemByLabel(panel10, PANEL10_TREE, "013     Offset"));
    ASSERT_EQ(3u, offset.cells.size());
    // Raw digits are shown unsigned: -1 in 013 shows as 65535 and 0x80000001 as 2147483649.
    EXPECT_EQ("65535", offset.cells[2].text);
    EXPECT_EQ(DigitColumnColour, offset.cells[2].textColour);
    EXPECT_EQ("2147483649", Item(panel10, PANEL10_TREE, ItemByLabel(panel10, PANEL10_TREE, "014     Hours")).cells[2].text);

    DesignTabPar(0);
    EXPECT_EQ((Strings{"Parameter", "Value", "Unit"}), Headers(panel10, PANEL10_TREE));
    // Without the digit column the first column takes 0.6 * 583 = 349.
    EXPECT_EQ(static_cast<int>(w * 0.6), ui::Items(panel10, PANEL10_TREE).columns[0].width);

    // The option switched on without the column: rows keep their order and
    // no digits land in the sort column.
    FillListTree(panel10, 1, 0, 0);
    const Strings rows = Rows(panel10, PANEL10_TREE, false);
    EXPECT_EQ("  032     Voltage", rows[12]);
    EXPECT_EQ("  030     Current", rows[13]);
    EXPECT_EQ((Strings{"Parameter", "Value", "Unit"}), Headers(panel10, PANEL10_TREE));
}

TEST_F(ParameterTree, IdentityRows)
{
    LoadSmall();
    head.softwareId = 34;
    head.hardwareId = 5;
    parafileHead.softwareId = 35;
    parafileHead.hardwareId = 6;
    EXPECT_EQ(0, FillSoftHardIdTree(lVar));
    EXPECT_EQ((Strings{"Device:|OFFLINE: ---", "  Software id:|34", "  Hardware id:|5", "Parameter:"}),
              Rows(panel10, PANEL10_TREE));
    // The identity rows carry -2 and -3 as their values, which sets them apart from parameter
    // numbers.
    EXPECT_EQ(-2, Item(panel10, PANEL10_TREE, 1).value);
    EXPECT_EQ(-3, Item(panel10, PANEL10_TREE, 2).value);
    EXPECT_EQ(ImageIdentityRow, Item(panel10, PANEL10_TREE, 2).collapsedImage);

    GetPointerTostrToConnectInfo()->valuesFromFile = 1;
    ReleasePointerTostrToConnectInfo();
    InsertTreeItem(panel10, PANEL10_TREE, VAL_CHILD, 0, VAL_LAST, kFileRowLabel, nullptr, FileRowValue);
    // With valuesFromFile set, the ids come from parafileHead and language 0 gives the German
    // labels.
    EXPECT_EQ(0, FillSoftHardIdTree(0));
    EXPECT_EQ((Strings{"Device:|OFFLINE: ---", "  Softwarekennung:|35", "  Hardwarekennung:|6", "Parameter:"}),
              Rows(panel10, PANEL10_TREE)) << "the file row goes with the identity rows";

    pConfigPara[2].paraNumber = 99; // no parameter 3
    // Without a parameter 3 the call returns -1, and only the software row is built.
    EXPECT_EQ(-1, FillSoftHardIdTree(0));
    EXPECT_EQ((Strings{"Device:", "  Softwarekennung:", "Parameter:"}), Rows(panel10, PANEL10_TREE, false));
}

TEST_F(ParameterTree, CollapsedGroupsSurviveReloadOfTheSameFile)
{
    LoadSmall();
    FillListTree(panel10, 1, lVar, 0);
    SetTreeItemAttribute(panel10, PANEL10_TREE, ItemByLabel(panel10, PANEL10_TREE, "Drive"), ATTR_COLLAPSED, 1);

    LoadSmall();
    FillListTree(panel10, 1, lVar, 0);
    // Reloading the same file keeps Drive collapsed and Measurements expanded.
    EXPECT_TRUE(Item(panel10, PANEL10_TREE, ItemByLabel(panel10, PANEL10_TREE, "Drive")).collapsed);
    EXPECT_FALSE(Item(panel10, PANEL10_TREE, ItemByLabel(panel10, PANEL10_TREE, "Measurements")).collapsed);

    Load(kTrees, 0);
    ReadAll(1);
    FillListTree(panel10, 1, 0, 0);
    EXPECT_FALSE(Item(panel10, PANEL10_TREE, ItemByLabel(panel10, PANEL10_TREE, "Drive")).collapsed)
        << "another file shows every group expanded";

    // Mode 3 returns -1.
    EXPECT_EQ(-1, ManageCollapsedTreeSiblings(panel10, PANEL10_TREE, 3));
}

TEST_F(ParameterTree, ClearingEmptiesAllThreeTrees)
{
    LoadSmall();
    FillListTree(panel10, 1, lVar, 0);
    FillSoftHardIdTree(lVar);
    SetTreeItemAttribute(panel10, PANEL10_TREE, 0, ATTR_LABEL_TEXT, "Test Drive ZX");
    CheckOnlineParameter(lVar, panel8, &amtOnlPar, 0);
    CheckFaultParameter(lVar, panel7, &amtFltPar, nullptr, 0);
    ASSERT_GT(Rows(panel8, PANEL8_TREE).size(), 1u);
    ASSERT_GT(Rows(panel7, PANEL7_TREE).size(), 1u);

    // Clearing leaves each tree with its root row only, and the device root gets back
    // "Device:|OFFLINE: ---" although it had been renamed.
    EXPECT_EQ(0, ClearMainListControlls());
    EXPECT_EQ((Strings{"Device:|OFFLINE: ---", "Parameter:"}), Rows(panel10, PANEL10_TREE));
    EXPECT_EQ((Strings{"Online Values:"}), Rows(panel8, PANEL8_TREE));
    EXPECT_EQ((Strings{"Error Memory:"}), Rows(panel7, PANEL7_TREE));
}

TEST_F(ParameterTree, TextLookUps)
{
    LoadSmall();
    const char lines[][80] = {"12.3\tvalue text", "5\tother", "12\tthe name", "12.0\tlater"};
    // Only a line whose number is exactly 12 matches, so "12.3" is passed over, and index 2 is the
    // first such line.
    EXPECT_EQ(2, SearchNumberAndReturnIndex(lines, 4, 12));
    EXPECT_EQ(-1, SearchNumberAndReturnIndex(lines, 4, 7));

    ParaTextBlock block{};
    // "30.5" is not parameter 30, so the call returns nullptr and the name stays empty.
    EXPECT_EQ(nullptr, SearchNumberInString("30.5\tno", 30, &block));
    EXPECT_EQ('\0', block.nameText[0]);
    const char *name = SearchNumberInString("30.0\tCurrent", 30, &block);
    ASSERT_NE(nullptr, name);
    EXPECT_STREQ("Current", name);
    EXPECT_STREQ("A", block.unitText);
    // Entry 30 holds 123, shown as "12.3" with unit "A".
    EXPECT_STREQ("12.3", block.valueText);
    // A value-list parameter whose raw value has no value text.
    Entry(10).digitValue = 9;
    EXPECT_STREQ("invalid", SearchNumberInString("10\tOperating mode", 10, &block));
    EXPECT_STREQ("Operating mode", block.nameText);

    char unit[20] = "keep";
    // An unknown parameter returns -1 and leaves the buffer unchanged; parameter 10 returns 3, its
    // index in pConfigPara.
    EXPECT_EQ(-1, FindUnitForNumber(77, unit));
    EXPECT_STREQ("keep", unit);
    EXPECT_EQ(3, FindUnitForNumber(10, unit));
    EXPECT_STREQ(" ", unit) << "'-' means no unit";

    std::int32_t raw = 0;
    pConfigPara[4].digitValue = 42; // parameter 20
    // Parameter 20 at index 4 returns 4 and copies its value; with 4 as the last argument the call
    // returns -1 and leaves raw alone.
    EXPECT_EQ(4, ShowDigitValue(20, &raw, 10));
    EXPECT_EQ(42, raw);
    raw = 3;
    EXPECT_EQ(-1, ShowDigitValue(20, &raw, 4));
    EXPECT_EQ(3, raw);

    head.softwareId = 34;
    raw = 0;
    // Parameter 2 takes its value from head.softwareId.
    GetValueFormatedInString(2, &raw, 0, &block);
    EXPECT_EQ(34, raw);
    EXPECT_STREQ("34", block.valueText);
    raw = 2;
    GetValueFormatedInString(10, &raw, 1, &block);
    EXPECT_STREQ("Automatic", block.valueText);
    EXPECT_STREQ(" ", block.unitText);

    char shown[100];
    ReplaceUnderlines("Test_Drive_ZX", shown);
    EXPECT_STREQ("Test Drive ZX", shown);
}

} // namespace
