// The edit box in the real window: keys typed into the real numeric widget
// reach the program's own edit-box callbacks.
#include "support/qt_fixture.h"

#include <QAbstractSpinBox>
#include <QLineEdit>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "app/fenmora.h"
#include "app/input.h"
#include "app/listboxtools.h"
#include "connection/threadsafe_vars.h"
#include "model/file_funct.h"
#include "model/parameter_model.h"
#include "platform/registry/registry.h"
#include "platform/registry/registry_testing.h"
#include "support/edit_config.h"
#include "support/model_support.h"
#include "platform/ui/uimodel.h"

namespace fs = std::filesystem;

namespace {

class EditBoxView : public QtViewTest {
protected:
    void SetUp() override
    {
        QtViewTest::SetUp();
        char tmpl[] = "/tmp/veltrano_editview_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root_ = tmpl;
        fs::create_directories(root_ / "home");
        fs::create_directories(root_ / "conf");
        setenv("VELTRANO_HOME", (root_ / "home").c_str(), 1);
        setenv("VELTRANO_MACHINE_DIR", (root_ / "machine").c_str(), 1);
        RegForgetCache();
        ASSERT_EQ(0, RegWriteString(HKEY_CURRENT_USER, "Software\\KestrovaleWerke\\Veltrano\\ConfPath",
                                    "Configuration_Path", (root_ / "conf").c_str()));
        ASSERT_EQ(0, CreateThreadSafeVariablesAndLocks());
        InitStrucToConnectInfo();
        ResetModelGlobals();

        panel1 = NewPanel(0, "Veltrano", 0, 0, 600, 800);
        ASSERT_GT(LoadPanel(0, uirFile, RES_PANEL_TREE), 0);
        panel2 = LoadPanel(panel1, uirFile, RES_PANEL_EDIT);
        ASSERT_GT(panel2, 0);
        mBarHandle = LoadMenuBar(panel1, uirFile, RES_MENUBAR_MAIN);
        ASSERT_GT(mBarHandle, 0);
        DisplayPanel(panel1);
        DisplayPanel(panel10);
        SetActivePanel(panel10);

        ASSERT_EQ(0, edittest::LoadEditConfiguration(root_ / "conf"));
        FillListTree(panel10, admin, lVar, 0);
        Settle();
    }

    void TearDown() override
    {
        ui::SetPopupResponder(nullptr);
        QtViewTest::TearDown();
        panel1 = panel2 = panel10 = panel7 = panel8 = menu8 = mBarHandle = 0;
        ResetModelGlobals();
        DiscardThreadSafeVariablesAndLocks();
        RegForgetCache();
        std::error_code ec;
        fs::remove_all(root_, ec);
    }

    QTreeWidgetItem *PressureRow(QTreeWidget *tree)
    {
        for (QTreeWidgetItemIterator it(tree); *it; ++it)
            if ((*it)->text(0).contains("Pressure"))
                return *it;
        return nullptr;
    }

    // Opens the edit box on the Pressure row by a double click in the real
    // tree; its field has the focus and shows the value.
    void OpenPressureBox(QTreeWidgetItem **row, QWidget **numeric, QLineEdit **shown)
    {
        auto *tree = Ctrl<QTreeWidget>(panel10, PANEL10_TREE);
        ASSERT_NE(tree, nullptr);
        ASSERT_TRUE(Until([&] { return (*row = PressureRow(tree)) != nullptr; }));
        tree->scrollToItem(*row);
        ClickAt(tree->viewport(), tree->visualItemRect(*row).center(), Qt::LeftButton, true);
        ASSERT_TRUE(Until([&] {
            *numeric = view->CtrlWidget(panel2, EDIT_NUMERIC);
            return *numeric != nullptr && (*numeric)->isVisible() && (*numeric)->hasFocus();
        })) << "the box opens on the double click with the field focused";
        *shown = (*numeric)->findChild<QLineEdit *>();
        ASSERT_NE(*shown, nullptr);
        ASSERT_TRUE(Until([&] { return (*shown)->text() == "50.5"; })) << (*shown)->text().toStdString();
    }

    // A responder for the boxes the offline Write shows.
    std::shared_ptr<ui::ScriptedResponder> ScriptedBoxes()
    {
        auto responder = std::make_shared<ui::ScriptedResponder>();
        ui::SetPopupResponder(responder);
        return responder;
    }

    // The read/write list's entry of that number, or nullptr.
    static const ParaListEntry *ListEntry(int number)
    {
        for (const ParaListEntry &e : pParalist)
            if (e.paraNumber == number)
                return &e;
        return nullptr;
    }

    fs::path root_;
};

TEST_F(EditBoxView, CommaTypedInABurstIntoTheRealBoxGivesTheDecimalPoint)
{
    QTreeWidgetItem *row = nullptr;
    QWidget *numeric = nullptr;
    QLineEdit *shown = nullptr;
    OpenPressureBox(&row, &numeric, &shown);
    if (HasFatalFailure())
        return;

    shown->selectAll();
    // every key is queued before the first is handled
    TypeText(numeric, "12,5");
    PressKey(numeric, Qt::Key_Return);
    ASSERT_TRUE(Until([&] { return !numeric->isVisible(); })) << "Enter accepts and closes the box";
    ASSERT_TRUE(Until([&] { return row->text(1) == "12.5"; })) << row->text(1).toStdString();
    std::uint32_t index = 0;
    FindNumberInStructure(60, &index);
    EXPECT_DOUBLE_EQ(pConfigPara[index].physValue, 12.5);
    const ParaListEntry *entry = ListEntry(60);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->digitValue, 125);
    EXPECT_NE(entry->listFlags & LF_MODIFIED, 0u);
}

// After a Write, Ctrl+A in the field selects the value there, and the digits
// typed then replace it.
TEST_F(EditBoxView, CtrlAAfterAWriteSelectsTheValueAndTypingReplacesIt)
{
    auto responder = ScriptedBoxes();
    QTreeWidgetItem *row = nullptr;
    QWidget *numeric = nullptr;
    QLineEdit *shown = nullptr;
    OpenPressureBox(&row, &numeric, &shown);
    if (HasFatalFailure())
        return;

    // offline: the write takes the value over and says the unit is not connected
    responder->QueueYes();
    PressKey(numeric, Qt::Key_A, Qt::ControlModifier);
    TypeText(numeric, "40");
    ui::PostCommit(panel2, EDIT_WRITE);
    ASSERT_TRUE(Until([&] { return responder->Shown().size() == 1u; }));
    // the typing ends with the take-over: the field shows the value taken
    ASSERT_TRUE(Until([&] { return shown->text() == "40.0"; })) << shown->text().toStdString();

    numeric->setFocus();
    PressKey(numeric, Qt::Key_A, Qt::ControlModifier);
    EXPECT_TRUE(Until([&] { return shown->selectedText() == "40.0"; })) << shown->selectedText().toStdString();
    TypeText(numeric, "33");
    PressKey(numeric, Qt::Key_Return);
    ASSERT_TRUE(Until([&] { return !numeric->isVisible(); }));
    ASSERT_TRUE(Until([&] { return row->text(1) == "33"; })) << row->text(1).toStdString();
    ASSERT_NE(ListEntry(60), nullptr);
    EXPECT_EQ(ListEntry(60)->digitValue, 330);
}

// A value typed beyond the limits shows in the field as the limit that is
// written, before the answer to the write comes up.
TEST_F(EditBoxView, ValueBeyondTheLimitsTypedForAWriteShowsAsTheLimit)
{
    auto responder = ScriptedBoxes();
    QTreeWidgetItem *row = nullptr;
    QWidget *numeric = nullptr;
    QLineEdit *shown = nullptr;
    OpenPressureBox(&row, &numeric, &shown);
    if (HasFatalFailure())
        return;

    responder->QueueYes();
    PressKey(numeric, Qt::Key_A, Qt::ControlModifier);
    TypeText(numeric, "250");
    ASSERT_TRUE(Until([&] { return shown->text() == "250"; })) << shown->text().toStdString();
    ui::PostCommit(panel2, EDIT_WRITE);
    ASSERT_TRUE(Until([&] { return responder->Shown().size() == 1u; }));
    EXPECT_TRUE(Until([&] { return shown->text() == "100.0"; })) << shown->text().toStdString();
    ASSERT_NE(ListEntry(60), nullptr);
    EXPECT_EQ(ListEntry(60)->digitValue, 1000);
}

}  // namespace
