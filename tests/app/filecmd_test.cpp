// The file and device commands without a link worker: the main window's
// panels, menu bar and toolbar on the headless user-interface model, real
// configuration and parameter files in a temporary folder, the file and
// text dialogs answered by the scripted responder.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/InitToolbar.h"
#include "app/device.h"
#include "app/fenmora.h"
#include "app/fenmora_files.h"
#include "app/listboxtools.h"
#include "app/settings.h"
#include "connection/threadsafe_vars.h"
#include "model/file_funct.h"
#include "model/file_funct_write.h"
#include "model/parameter_model.h"
#include "platform/registry/registry.h"
#include "platform/registry/registry_testing.h"
#include "platform/ui/uidriver.h"
#include "platform/ui/userint.h"
#include "platform/util/asynctimer.h"
#include "tree_fixture.h"
#include "record_support.h"
#include "support/model_support.h"
#include "support/app_road.h"

namespace fs = std::filesystem;

namespace {

// The tree control on panel10 that holds the parameter rows; Row, RootRows and ExpectMarked all
// read it.
constexpr int kTree = PANEL10_TREE;
// The control id of the canvas that BuildMainWindow turns into the tab control carrying panel8 and
// panel7 as pages.
constexpr int kValuesCanvas = 2;
// The text that valid.ozr holds in its [Text] section, as the Open test checks. A save writes the
// same two lines with CRLF line ends.
const char kFileText[] = "Commissioning set, line A.\nChecked by service.";

// A timer callback that does nothing. The timer exists so that TimerOn can read its enabled
// attribute after a command has run.
int IdleTick(int, int, int, void *, int, int)
{
    return 0;
}

// Finds the tree item whose value equals listPosition. Row(10) and Row(20) find the rows of
// parameters 10 and 20. The -1 start is what callers get if the lookup leaves row unwritten.
int Row(int listPosition)
{
    int row = -1;
    GetTreeItemFromValue(panel10, kTree, VAL_ALL, 0, listPosition, &row);
    return row;
}

// Searches pParalist linearly by paraNumber. On a miss it records a non-fatal failure and returns
// one shared, zero-initialised static entry so the caller can carry on; writes through that entry
// persist across calls.
ParaListEntry &Entry(int number)
{
    for (ParaListEntry &e : pParalist)
        if (e.paraNumber == number)
            return e;
    ADD_FAILURE() << "no entry " << number;
    static ParaListEntry none{};
    return none;
}

// Each test gets a fresh temporary root, configuration path, records, model and main window, so
// the globals that the file commands use start clean.
class FileCommands : public ::testing::Test {
protected:
    // The configuration fixture is copied into conf and its path written to the registry before
    // the records and model are rebuilt. paraFileText is a global that would otherwise keep the
    // previous test's text.
    void SetUp() override
    {
        // An ASSERT inside MakeRoot only returns from MakeRoot, so SetUp checks for a fatal
        // failure itself before it touches root_.
        approad::MakeRoot("veltrano_filecmd", &root_);
        ASSERT_FALSE(HasFatalFailure());
        fs::create_directories(root_ / "files");
        fs::copy_file(fs::path(VELTRANO_FIXTURES) / "ozc" / "protocol_14bit.ozc", root_ / "conf" / "0012003405.ozc");
        // Drops cached registry values so that the Configuration_Path written next is the one that
        // is read back.
        RegForgetCache();
        ASSERT_EQ(0, RegWriteString(HKEY_CURRENT_USER, kKeyConfPath, "Configuration_Path", (root_ / "conf").c_str()));

        approad::FreshRecordsAndModel();
        ASSERT_FALSE(HasFatalFailure());
        paraFileText[0] = '\0';
        driver_ = std::make_unique<ui::UiDriver>();
        BuildMainWindow();
        // The handle goes into the global timerID, which TimerDiscard and TimerOn use. A
        // non-positive handle means no timer was made.
        timerID = NewAsyncTimer(60.0, -1, 0, IdleTick, nullptr);
        ASSERT_GT(timerID, 0);
    }

    // Teardown runs in reverse of setup. The toolbar is discarded only when gToolbar is set,
    // because an ASSERT in BuildMainWindow can stop before InstallToolBar.
    void TearDown() override
    {
        DiscardAsyncTimer(timerID);
        timerID = 0;
        if (gToolbar)
            Toolbar_Discard(gToolbar);
        gToolbar = 0;
        driver_.reset();
        paraFileText[0] = '\0';
        approad::TakeDown(root_);
    }

    // The toolbar's picture controls are created hidden, each with its image name, so they exist
    // before InstallToolBar runs. Then the tree panel, the file-text dialog (panel3) and the menu
    // bar are loaded, and the value tabs are built.
    void BuildMainWindow()
    {
        panel1 = NewPanel(0, "Veltrano", 0, 0, 600, 800);
        const struct {
            int id;
            const char *image;
        } pictures[] = {
            {PANEL1_PIC_CONNECT, "connect"}, {PANEL1_PIC_DISCONNECT, "disconnect"},
            {PANEL1_PIC_OPEN, "open"},       {PANEL1_PIC_SAVE, "save"},
            {PANEL1_PIC_RELOAD, "reload"},   {PANEL1_PIC_WRITE, "write"},
            {PANEL1_PIC_SEARCH, "search"},   {PANEL1_PIC_SEARCH_ACTIVE, "active"},
            {PANEL1_PIC_SCAN, "scan"},       {PANEL1_PIC_PRINT, "print"},
        };
        for (const auto &p : pictures) {
            NewCtrl(panel1, CTRL_PICTURE, p.id, "", 0, 0);
            SetCtrlAttribute(panel1, p.id, ATTR_IMAGE_FILE, p.image);
            SetCtrlAttribute(panel1, p.id, ATTR_VISIBLE, 0);
        }
        // Only checked for success; the tests reach the tree through panel10.
        ASSERT_GT(LoadPanel(panel1, uirFile, RES_PANEL_TREE), 0);
        panel3 = LoadPanel(panel1, uirFile, RES_PANEL_FILETEXT);
        ASSERT_GT(panel3, 0);
        // The menu bar handle is what every command below receives as its first argument.
        mBarHandle = LoadMenuBar(panel1, uirFile, RES_MENUBAR_MAIN);
        ASSERT_GT(mBarHandle, 0);
        SetPanelMenuBar(panel1, mBarHandle);
        gToolbar = InstallToolBar(panel1);
        ASSERT_GT(gToolbar, 0);
        NewCtrl(panel1, CTRL_CANVAS, kValuesCanvas, "", 0, 0);
        // The canvas becomes the tab control, with panel8 and panel7 added as its two pages.
        tabCtrl = EasyTab_ConvertFromCanvas(panel1, kValuesCanvas);
        const int pages[] = {panel8, panel7};
        EasyTab_AddPanels(panel1, tabCtrl, 1, pages, 2);
        DisplayPanel(panel1);
        DisplayPanel(panel10);
    }

    // A copy of an .ozr fixture among the test's files.
    std::string Copy(const char *fixture, const fs::path &as)
    {
        // Creating the parent first lets targets in new subfolders such as files/gone work.
        // Overwriting lets a test copy to the same name again.
        fs::create_directories(as.parent_path());
        fs::copy_file(fs::path(VELTRANO_FIXTURES) / "ozr" / fixture, as, fs::copy_options::overwrite_existing);
        return as.string();
    }

    // Open with the file dialog answered by path.
    int Open(const std::string &path)
    {
        // The scripted responder answers the file dialog that OpenFiles shows. The tests treat 0
        // as loaded and -1 as cancelled or refused.
        driver_->responder().QueueText(path);
        return OpenFiles(mBarHandle, MENU_FILE_OPEN, nullptr, panel1);
    }

    // The data of a connected device without a file: configuration, all
    // values and the identity rows.
    void ShowDeviceValues()
    {
        // The configuration file is opened by this name; the rest of the function depends on it
        // succeeding.
        char name[CONFIG_NAME_WIDTH] = "0012003499.ozc";
        ASSERT_EQ(0, OpenConfigFile(name, nullptr));
        // The identity of the device. The fields 34 and 5 later appear as the Softwarekennung and
        // Hardwarekennung rows after a save without a file.
        head = {"", "Test_Drive_ZX", 12, 101, 34, 5};
        // Every entry is made available. Parameter 10 gets digit value 2 and all others get 0, so
        // a later save writes "10\t2".
        for (ParaListEntry &e : pParalist) {
            e.listFlags &= ~LF_UNAVAILABLE;
            e.digitValue = e.paraNumber == 10 ? 2 : 0;
        }
        FillListTree(panel10, admin, lVar, 0);
        // Adds the identity rows under the root of the tree just filled; 0 is success.
        ASSERT_EQ(0, FillSoftHardIdTree(lVar, nullptr, 0));
    }

    // Change marks as the edit box leaves them: an ordinary and a service
    // row, their entries flagged.
    void MarkChanges()
    {
        // Sets the tree images that ExpectMarked checks and the LF_MODIFIED flags on the entries.
        // Both the image and the flag must be cleared for "unmarked".
        SetTreeItemAttribute(panel10, kTree, Row(10), ATTR_IMAGE_INDEX, ImageChangedParameter);
        SetTreeItemAttribute(panel10, kTree, Row(20), ATTR_IMAGE_INDEX, ImageChangedServiceParameter);
        Entry(10).listFlags |= LF_MODIFIED;
        Entry(20).listFlags |= LF_MODIFIED;
    }

    // Checks both rows' images and every entry's flag. Only parameters 10 and 20 may carry
    // LF_MODIFIED, and only when marked is true.
    void ExpectMarked(bool marked)
    {
        EXPECT_EQ(driver_->ItemImage(panel10, kTree, Row(10)), marked ? ImageChangedParameter : ImageParameter);
        EXPECT_EQ(driver_->ItemImage(panel10, kTree, Row(20)),
                  marked ? ImageChangedServiceParameter : ImageServiceParameter);
        for (const ParaListEntry &e : pParalist)
            EXPECT_EQ((e.listFlags & LF_MODIFIED) != 0, marked && (e.paraNumber == 10 || e.paraNumber == 20))
                << e.paraNumber;
    }

    // The root's children as "label|cell".
    std::vector<std::string> RootRows()
    {
        // Item 0 is the root, so counting starts at 1. Only direct children of the root are kept,
        // and the value comes from column 1.
        std::vector<std::string> rows;
        int count = 0;
        GetNumListItems(panel10, kTree, &count);
        for (int i = 1; i < count; ++i) {
            int parent = -1;
            GetTreeItemParent(panel10, kTree, i, &parent);
            if (parent == 0)
                rows.push_back(driver_->ItemLabel(panel10, kTree, i) + "|" + driver_->Cell(panel10, kTree, i, 1));
        }
        return rows;
    }

    std::vector<std::string> Messages()
    {
        // Only Message popups count, formatted as "title: message", so Yes/No questions and file
        // dialogs are left out.
        std::vector<std::string> shown;
        for (const ui::PopupRequest &r : driver_->responder().Shown())
            if (r.kind == ui::PopupKind::Message)
                shown.push_back(r.title + ": " + r.message);
        return shown;
    }

    bool ReloadToolbarItemShown()
    {
        int control = 0, visible = 0;
        // Finds the toolbar button by its description and reads its visibility on the toolbar's
        // own panel.
        Toolbar_GetCtrlFromDescription(gToolbar, "Reload File", &control);
        GetCtrlAttribute(Toolbar_GetPanel(gToolbar), control, ATTR_VISIBLE, &visible);
        return visible != 0;
    }

    // Static because it reads only the global timerID.
    static bool TimerOn()
    {
        int on = 0;
        GetAsyncTimerAttribute(timerID, ASYNC_ATTR_ENABLED, &on);
        return on != 0;
    }

    fs::path root_;
    std::unique_ptr<ui::UiDriver> driver_;
};

TEST_F(FileCommands, ReloadWithoutFileOnlyGoesOffline)
{
    ShowDeviceValues();
    const std::vector<std::string> before = treetest::Rows(panel10, kTree);
    // Sets a cyclic step and all three file flags, so the test can see that Reload resets them
    // when no file is named.
    Change([](ConnectInfo &c) {
        c.timerStep = StepCyclic;
        c.fileHasOnline = c.fileHasFault = c.fileHasService = 1;
    });

    // With glFileName empty, Reload loads nothing. The tree stays as ShowDeviceValues left it, and
    // the online and fault trees are dimmed.
    ReloadFile(mBarHandle, MENU_FILE_RELOAD, nullptr, panel1);

    const ConnectInfo c = Record();
    EXPECT_EQ(c.connectWanted, 0);
    EXPECT_EQ(c.offlineMode, 1);
    EXPECT_EQ(c.timerStep, StepOffline);
    EXPECT_EQ(c.fileHasOnline + c.fileHasFault + c.fileHasService, 0);
    EXPECT_TRUE(driver_->Dimmed(panel8, PANEL8_TREE));
    EXPECT_TRUE(driver_->Dimmed(panel7, PANEL7_TREE));
    EXPECT_TRUE(TimerOn());
    EXPECT_EQ(treetest::Rows(panel10, kTree), before) << "nothing is loaded";
    EXPECT_TRUE(driver_->MenuItemDimmed(mBarHandle, MENU_DEVICE_WRITE_PARAMETER));
    EXPECT_TRUE(Messages().empty());
}

TEST_F(FileCommands, OpenShowsTheFileOffline)
{
    const std::string path = Copy("valid.ozr", root_ / "files" / "commissioning.ozr");
    ASSERT_EQ(Open(path), 0) << ::testing::PrintToString(Messages());

    EXPECT_STREQ(glFileName, path.c_str());
    EXPECT_STREQ(paraFileText, kFileText);
    EXPECT_EQ(driver_->ItemLabel(panel10, kTree, 0), "Test Drive ZX");
    // The identity rows come from the file (34 and 7, not the 5 that ShowDeviceValues uses). The
    // File row shows the bare file name without its folder.
    EXPECT_EQ(RootRows(), (std::vector<std::string>{"Softwarekennung:|34", "Hardwarekennung:|7",
                                                     "File:|commissioning.ozr"}));
    // Item 3 is taken as the File row, the third child, which holds when the identity rows
    // directly follow the root.
    EXPECT_EQ(driver_->ItemImage(panel10, kTree, 3), ImageIdentityRow);
    EXPECT_EQ(driver_->Cell(panel10, kTree, Row(10), 1), "Ein");
    EXPECT_EQ(Entry(20).digitValue, 100000);

    const ConnectInfo c = Record();
    EXPECT_EQ(c.offlineMode, 1);
    EXPECT_EQ(c.timerStep, StepOffline);
    EXPECT_EQ(c.fileHasService, 1);
    EXPECT_EQ(c.fileHasOnline, 1) << "both online values are in [Service]";
    EXPECT_FALSE(driver_->MenuItemDimmed(mBarHandle, MENU_DEVICE_WRITE_PARAMETER));
    EXPECT_FALSE(driver_->MenuItemDimmed(mBarHandle, MENU_FILE_RELOAD));
    EXPECT_TRUE(ReloadToolbarItemShown());
    // the file's online values, shown in the dimmed online tree
    int online = -1;
    GetTreeItemFromValue(panel8, PANEL8_TREE, VAL_ALL, 0, 30, &online);
    ASSERT_GE(online, 0);
    EXPECT_EQ(driver_->Cell(panel8, PANEL8_TREE, online, 1), "10") << "12.3 A to one digit";
    EXPECT_TRUE(driver_->Dimmed(panel8, PANEL8_TREE));
}

TEST_F(FileCommands, OpenCancelledOrRefusedLoadsNothing)
{
    ShowDeviceValues();
    const std::vector<std::string> before = treetest::Rows(panel10, kTree);

    // A cancelled dialog still puts the program offline and returns -1 while the device's values
    // stay shown.
    driver_->responder().QueueCancel();
    EXPECT_EQ(OpenFiles(mBarHandle, MENU_FILE_OPEN, nullptr, panel1), -1);
    EXPECT_EQ(Record().offlineMode, 1);
    EXPECT_EQ(Record().timerStep, StepOffline);
    EXPECT_EQ(treetest::Rows(panel10, kTree), before) << "the device's values stay, shown offline";
    EXPECT_STREQ(glFileName, "");
    EXPECT_TRUE(driver_->MenuItemDimmed(mBarHandle, MENU_FILE_RELOAD));
    EXPECT_FALSE(ReloadToolbarItemShown());

    // a file with a wrong checksum: refused with the reader's message
    const std::string bad = Copy("bad_checksum.ozr", root_ / "files" / "bad.ozr");
    // The path answers the file dialog, and Yes answers the reader's error popup. Exactly one
    // message is expected.
    driver_->responder().QueueText(bad);
    driver_->responder().QueueYes();
    EXPECT_EQ(OpenFiles(mBarHandle, MENU_FILE_OPEN, nullptr, panel1), -1);
    EXPECT_EQ(Messages().size(), 1u);
    EXPECT_STREQ(glFileName, "");
    EXPECT_EQ(treetest::Rows(panel10, kTree), before);
    EXPECT_TRUE(driver_->MenuItemDimmed(mBarHandle, MENU_DEVICE_WRITE_PARAMETER));
}

TEST_F(FileCommands, SaveAfterOpenRewritesTheFileAndClearsTheMarks)
{
    const std::string path = Copy("valid.ozr", root_ / "files" / "set.ozr");
    ASSERT_EQ(Open(path), 0);
    MarkChanges();
    Entry(10).digitValue = 2;   // edited to "Automatik"

    // Saving over an opened file returns 0 here. A save that first asks for a name returns
    // ParaFileWritten instead, as a later test shows.
    EXPECT_EQ(SaveFile(mBarHandle, MENU_FILE_SAVE, nullptr, panel1), 0);

    ExpectMarked(false);
    const std::string bytes = ReadBytes(path);
    // Each [LISTE] line is "number TAB value CRLF". Entries 1 to 3 carry the identity values 12,
    // 34 and 7, and 10 carries the edited 2.
    EXPECT_NE(bytes.find("[LISTE]\r\n1\t12\r\n2\t34\r\n3\t7\r\n10\t2\r\n20\t100000\r\n"), std::string::npos) << bytes;
    EXPECT_NE(bytes.find("[Text]\r\nCommissioning set, line A.\r\nChecked by service.\r\n"), std::string::npos);
    EXPECT_NE(bytes.find("[Service]\r\n030_00123"), std::string::npos) << "the file's own service section stays";
    EXPECT_EQ(RootRows().back(), "File:|set.ozr");
    EXPECT_TRUE(Messages().empty());

    // the rewritten file reads back
    ASSERT_EQ(Open(path), 0);
    EXPECT_EQ(Entry(10).digitValue, 2);
}

TEST_F(FileCommands, RefusedOpenAfterAGoodFileKeepsTheGoodFile)
{
    const std::string good = Copy("valid.ozr", root_ / "files" / "set.ozr");
    ASSERT_EQ(Open(good), 0);
    const std::vector<std::string> shown = treetest::Rows(panel10, kTree);
    std::string broken = ReadBytes(good);
    // Renaming the [Text] header (6 characters) is enough for the reader to refuse the file.
    broken.replace(broken.find("[Text]"), 6, "[Txet]");
    const fs::path brokenPath = root_ / "files" / "broken.ozr";
    {
        std::ofstream out(brokenPath, std::ios::binary);
        out << broken;
    }
    const std::string other = Copy("other_device.ozr", root_ / "files" / "other.ozr");

    // Two different reasons for refusal are tried: a damaged file and a file for another device.
    // Each must leave the good file's name, tree, head and values in place.
    for (const std::string &refused : {brokenPath.string(), other}) {
        SCOPED_TRACE(refused);
        const std::size_t messages = Messages().size();
        driver_->responder().QueueText(refused);
        driver_->responder().QueueYes();
        EXPECT_EQ(OpenFiles(mBarHandle, MENU_FILE_OPEN, nullptr, panel1), -1);
        EXPECT_EQ(Messages().size(), messages + 1) << "the reader says why";
        EXPECT_STREQ(glFileName, good.c_str());
        EXPECT_EQ(treetest::Rows(panel10, kTree), shown);
        EXPECT_EQ(parafileHead.deviceNumber, 12);
        EXPECT_EQ(Entry(10).digitValue, 1);
        // The count of readable and writable entries still matches the list, so no partial load is
        // left behind.
        EXPECT_EQ(amountReadWriteables, static_cast<int>(pParalist.size()));

        // the next save writes the good file's identity and values
        EXPECT_EQ(SaveFile(mBarHandle, MENU_FILE_SAVE, nullptr, panel1), 0);
        const std::string bytes = ReadBytes(good);
        EXPECT_NE(bytes.find("[Kennung]\r\nTest_Drive_ZX\r\n12\r\n"), std::string::npos) << bytes;
        EXPECT_NE(bytes.find("[LISTE]\r\n1\t12\r\n2\t34\r\n3\t7\r\n10\t1\r\n20\t100000\r\n"),
                  std::string::npos)
            << bytes;
    }
}

TEST_F(FileCommands, FailedSaveKeepsMarksAndFileRow)
{
    const fs::path folder = root_ / "files" / "gone";
    const std::string path = Copy("valid.ozr", folder / "set.ozr");
    ASSERT_EQ(Open(path), 0);
    MarkChanges();
    const std::vector<std::string> rows = RootRows();
    // The folder is removed after the open, so the save that follows cannot create its file.
    fs::remove_all(folder);

    driver_->responder().QueueYes();
    // Yes answers the error popup. A failed save keeps the change marks and the root rows as they
    // were.
    EXPECT_EQ(SaveFile(mBarHandle, MENU_FILE_SAVE, nullptr, panel1), ParaFileNotWritten);

    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_NE(Messages()[0].find("could not be written"), std::string::npos) << Messages()[0];
    ExpectMarked(true);
    EXPECT_EQ(RootRows(), rows);
    // A failed save must not recreate the missing folder.
    EXPECT_FALSE(fs::exists(folder));
}

// A Save As the file system refuses (here: a folder gone meanwhile)
// changes nothing in memory: the next Save writes the loaded file's own
// text, not the one typed for the other file.
TEST_F(FileCommands, RefusedSaveAsKeepsTheLoadedText)
{
    const std::string path = Copy("valid.ozr", root_ / "files" / "set.ozr");
    ASSERT_EQ(Open(path), 0);
    const std::string text(paraFileText);
    ASSERT_NE(text.find("Commissioning set"), std::string::npos);

    // The Save As target lies in a missing folder, so the write fails after the text was already
    // typed.
    driver_->responder().QueueText((root_ / "files" / "gone" / "other.ozr").string());
    // typed into the dialog's box, then OK
    ui::PostTyping(panel3, FILETEXT_TEXT_BOX, "typed for the other file");
    ui::PostCommit(panel3, FILETEXT_ACCEPT);
    // Answers the "could not be written" popup.
    driver_->responder().QueueYes();
    SaveFileAs(mBarHandle, MENU_FILE_SAVE_AS, nullptr, panel1);
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_NE(Messages()[0].find("could not be written"), std::string::npos) << Messages()[0];
    EXPECT_EQ(std::string(paraFileText), text);
    EXPECT_STREQ(glFileName, path.c_str());

    // The plain Save goes to the still-loaded path with the file's own text.
    EXPECT_EQ(SaveFile(mBarHandle, MENU_FILE_SAVE, nullptr, panel1), 0);
    EXPECT_NE(ReadBytes(path).find("[Text]\r\nCommissioning set"), std::string::npos) << ReadBytes(path);
}

TEST_F(FileCommands, SaveWithoutFileAsksForOneAndKeepsTheMarks)
{
    ShowDeviceValues();
    MarkChanges();
    const fs::path fresh = root_ / "files" / "fresh.ozr";
    // A Save with no file name first asks for one, then shows the text dialog, which the posted
    // commit accepts.
    driver_->responder().QueueText(fresh.string());
    ui::PostCommit(panel3, FILETEXT_ACCEPT);

    EXPECT_EQ(SaveFile(mBarHandle, MENU_FILE_SAVE, nullptr, panel1), ParaFileWritten);

    EXPECT_STREQ(glFileName, fresh.c_str());
    // After this save the File row label carries a trailing space, unlike the "File:" row that
    // Open produces.
    EXPECT_EQ(RootRows(), (std::vector<std::string>{"Softwarekennung:|34", "Hardwarekennung:|5", "File: |fresh.ozr"}));
    // Saving device values to a new file keeps the marks, while the second save below, made
    // offline from that file, clears them.
    ExpectMarked(true);
    EXPECT_FALSE(driver_->MenuItemDimmed(mBarHandle, MENU_DEVICE_WRITE_PARAMETER));
    EXPECT_NE(ReadBytes(fresh).find("10\t2\r\n"), std::string::npos);

    // a second Save rewrites that file, and offline now clears the marks
    Entry(10).digitValue = 1;
    EXPECT_EQ(SaveFile(mBarHandle, MENU_FILE_SAVE, nullptr, panel1), 0);
    EXPECT_NE(ReadBytes(fresh).find("10\t1\r\n"), std::string::npos);
    ExpectMarked(false);
    EXPECT_EQ(RootRows().back(), "File: |fresh.ozr");

    // cancelled: nothing changes
    const std::string name = glFileName;
    driver_->responder().QueueCancel();
    SaveFileAs(mBarHandle, MENU_FILE_SAVE_AS, nullptr, panel1);
    EXPECT_EQ(name, glFileName);
}

TEST_F(FileCommands, SaveAsTwiceLeavesOneFileRowWithTheLatestName)
{
    const std::string path = Copy("valid.ozr", root_ / "files" / "set.ozr");
    ASSERT_EQ(Open(path), 0);
    // the identity rows are recreated: a changed label comes back
    SetTreeItemAttribute(panel10, kTree, 1, ATTR_LABEL_TEXT, "stale");
    // Each round marks again and saves under a new name. Every Save As must clear the marks, and
    // the root keeps a single File row.
    for (const char *name : {"first.ozr", "second.ozr"}) {
        MarkChanges();
        driver_->responder().QueueText((root_ / "files" / name).string());
        ui::PostCommit(panel3, FILETEXT_ACCEPT);
        SaveFileAs(mBarHandle, MENU_FILE_SAVE_AS, nullptr, panel1);
        ExpectMarked(false);
    }
    EXPECT_EQ(RootRows(), (std::vector<std::string>{"Softwarekennung:|34", "Hardwarekennung:|7", "File:|second.ozr"}));
    EXPECT_EQ(std::string(glFileName), (root_ / "files" / "second.ozr").string());
    // Save As leaves the earlier file on disk.
    EXPECT_TRUE(fs::exists(root_ / "files" / "first.ozr"));
}

TEST_F(FileCommands, SaveWhileConnectedKeepsTheMarks)
{
    const std::string path = Copy("valid.ozr", root_ / "files" / "set.ozr");
    ASSERT_EQ(Open(path), 0);
    // drop the file's service section: the writers then ask no device
    std::string bytes = ReadBytes(path);
    bytes.resize(bytes.find("[Service]"));
    // The temporary stream writes and closes at the end of the statement, before the save reads
    // the file.
    std::ofstream(path, std::ios::binary) << bytes;
    MarkChanges();
    // linkUp is reset after the check. EXPECT failures do not stop the test, so the reset always
    // runs and the next test starts without a link.
    Change([](ConnectInfo &c) { c.linkUp = 1; });

    EXPECT_EQ(SaveFile(mBarHandle, MENU_FILE_SAVE, nullptr, panel1), 0);
    ExpectMarked(true);
    Change([](ConnectInfo &c) { c.linkUp = 0; });
}

TEST_F(FileCommands, WriteDeviceWithoutLinkOrFileSaysNotConnected)
{
    // Yes answers the error popup that the command shows.
    driver_->responder().QueueYes();
    EXPECT_EQ(WriteDrive(mBarHandle, MENU_DEVICE_WRITE, nullptr, panel1), 0);
    // The popup text is compared in full, including its run of spaces.
    EXPECT_EQ(Messages(), std::vector<std::string>{"Error! (fenmora 2135):            Unit not connected!"});
    EXPECT_EQ(Record().downloadPending, 0);
}

TEST_F(FileCommands, WriteDeviceOfACommandLineFileWithoutWorkerReturns)
{
    // as the start-up leaves a file named on the command line
    const std::string path = Copy("valid.ozr", root_ / "files" / "cmdline.ozr");
    // glFileName is set directly, as start-up does. snprintf cuts the path to the buffer and
    // terminates it.
    std::snprintf(glFileName, sizeof glFileName, "%s", path.c_str());
    Change([](ConnectInfo &c) {
        c.jobRequest = JobNone;
        c.offlineMode = 1;
    });
    // With offline mode and a named file, Reload loads that file, which enables Write Parameter.
    ReloadFile(mBarHandle, MENU_FILE_RELOAD, nullptr, panel1);
    ASSERT_EQ(RootRows().back(), "File:|cmdline.ozr");
    ASSERT_FALSE(driver_->MenuItemDimmed(mBarHandle, MENU_DEVICE_WRITE_PARAMETER));

    driver_->responder().QueueYes();
    // With no worker, the write only reports "not connected". No download is requested and Write
    // Parameter stays enabled.
    EXPECT_EQ(WriteDrive(mBarHandle, MENU_DEVICE_WRITE_PARAMETER, nullptr, panel1), 0);
    EXPECT_EQ(Messages(), std::vector<std::string>{"Error! (fenmora 2135):            Unit not connected!"});
    const ConnectInfo c = Record();
    EXPECT_EQ(c.downloadPending, 0);
    EXPECT_EQ(c.jobRequest, JobNone);
    EXPECT_FALSE(driver_->MenuItemDimmed(mBarHandle, MENU_DEVICE_WRITE_PARAMETER));
}

TEST_F(FileCommands, ConnectWithoutWorkerPlacesTheRequest)
{
    Change([](ConnectInfo &c) {
        c.offlineMode = 1;
        c.connectWanted = 0;
        c.jobRequest = JobNone;
    });
    // The command only places the connect request in the record. No worker takes it, so the
    // request stays visible, and the timer is left on.
    EXPECT_EQ(ReadDrive(mBarHandle, MENU_DEVICE_CONNECT, nullptr, panel1), 0);
    const ConnectInfo c = Record();
    EXPECT_EQ(c.offlineMode, 0);
    EXPECT_EQ(c.connectWanted, 1);
    EXPECT_EQ(c.jobRequest, JobConnect);
    EXPECT_EQ(c.reportConnectFailure, 1);
    EXPECT_TRUE(TimerOn());
}

TEST_F(FileCommands, FileInfoTakesTheTextOnAcceptOnly)
{
    // The starting text that the Keep case must leave untouched.
    std::snprintf(paraFileText, sizeof paraFileText, "%s", kFileText);
    struct Case {
        int button;
        std::string typed;
        std::string expected;
    };
    // Keep throws the typed text away, Accept takes it, and Accept with empty text clears it.
    // Accepted text of 1500 characters is cut to PARA_FILE_TEXT_WIDTH - 1, which leaves room for
    // the terminator.
    const Case cases[] = {
        {FILETEXT_KEEP, "thrown away", kFileText},
        {FILETEXT_ACCEPT, "Line one\nLine two", "Line one\nLine two"},
        {FILETEXT_ACCEPT, std::string(1500, 'x'), std::string(PARA_FILE_TEXT_WIDTH - 1, 'x')},
        {FILETEXT_ACCEPT, "", ""},
    };
    for (const Case &c : cases) {
        // The value and the button press are posted before FileInfo runs; the dialog takes them
        // when it shows.
        ui::PostValue(panel3, FILETEXT_TEXT_BOX, c.typed);
        ui::PostCommit(panel3, c.button);
        FileInfo(mBarHandle, MENU_FILE_INFO, nullptr, panel1);
        EXPECT_EQ(std::string(paraFileText), c.expected) << c.typed.substr(0, 20);
        // The dialog must be hidden again after every answer.
        EXPECT_FALSE(driver_->Visible(panel3));
    }
    // the box offers the current text
    ui::PostCommit(panel3, FILETEXT_KEEP);
    // The text is restored so that the box's starting content can be compared with kFileText.
    std::snprintf(paraFileText, sizeof paraFileText, "%s", kFileText);
    FileInfo(mBarHandle, MENU_FILE_INFO, nullptr, panel1);
    EXPECT_EQ(driver_->Text(panel3, FILETEXT_TEXT_BOX), kFileText);
}

} // namespace
