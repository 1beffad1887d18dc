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
#include "support/model_support.h"

namespace fs = std::filesystem;

namespace {

// Parameter 60 is a pressure, 0.1 bar a digit, shown to 3 significant
// digits; the others are there as a real configuration has them.
const char *const kConfigLines[] = {
    "Konfig-File_v0.1", "",
    "[Geraet]", "Edit_Test", "12", "34", "13", "7", "",
    "[System]", "4B45595A", "",
    "[Protokoll]", "QVMR_14-Bit", "",
    "[Sprachen]", "Deutsch", "English", "",
    "[Pnamen_Deutsch]", "1\tGeraetenummer", "2\tSoftwarekennung", "3\tHardwarekennung",
    "10\tBetriebsart", "10.0\tAus", "10.1\tEin", "10.2\tAutomatik", "40\tLetzter Fehler",
    "40.0\tKein Fehler", "40.1\tUeberstrom", "60\tDruck", "61\tVersatz", "62\tRate", "63\tAdresse",
    "65\tService", "66\tZeit", "67\tZiel", "67.0\tkeins", "67.1\tStandard", "68\tRoh", "",
    "[Pnamen_English]", "1\tDevice number", "2\tSoftware id", "3\tHardware id",
    "10\tOperating mode", "10.0\tOff", "10.1\tOn", "10.2\tAutomatic", "40\tLast fault",
    "40.0\tNo fault", "40.1\tOvercurrent", "60\tPressure", "61\tOffset", "62\tRate", "63\tAddress",
    "65\tService", "66\tTime", "67\tTarget", "67.0\tnone", "67.1\tdefault", "68\tRaw", "",
    "[Hilfe_Deutsch]", "1\ta", "2\tb", "3\tc", "10\td", "40\te", "60\tf", "61\tg", "62\th", "63\ti",
    "65\tj", "66\tk", "67\tl", "68\tm", "",
    "[Hilfe_English]", "1\ta", "2\tb", "3\tc", "10\td", "40\te", "60\tf", "61\tg", "62\th", "63\ti",
    "65\tj", "66\tk", "67\tl", "68\tm", "",
    "[Parameter]",
    "1\t0\t9999\t0\t1\t2\t-\t0\t1",
    "2\t0\t9999\t0\t1\t2\t-\t0\t2",
    "3\t0\t9999\t0\t1\t2\t-\t0\t3",
    "10\t0\t2\t0\t1\t516\t-\t0\t10",
    "40\t0\t1\t0\t1\t1028\t-\t0\t40",
    "60\t0\t1000\t0\t0.1\t512\tbar\t3\t60",
    "61\t-500\t500\t0\t0.05\t528\tK\t3\t61",
    "62\t1\t1000\t0\t1000\t544\tHz\t3\t62",
    "63\t0\t268435455\t0\t1\t4616\t-\t3\t63",   // shown with fewer digits than it has
    "65\t0\t100\t0\t1\t514\t%\t3\t65",
    "66\t0\t16383\t0\t0.001\t512\ts\t3\t66",
    "67\t0\t268435455\t0\t1\t4620\t-\t10\t67",
    "68\t0\t100\t0\t1\t640\t-\t3\t68",
    "",
    "[Pfile]", "101", "100", "",
    "[FMem]", "40 1", "",
    "[Lparameter]", "70", "",
    "[PGrp_Deutsch]", "5 Antrieb", "",
    "[PGrp_English]", "5 Drive", "",
    "[Pfiles_100]", "10\t0\t1", "",
};

const std::map<int, std::int32_t> kDigits = {
    {10, 1}, {40, 0}, {60, 505}, {61, -245}, {62, 100}, {63, 0x0A000001},
    {65, 40}, {66, 12345}, {67, 0x0A000002}, {68, 7},
};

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

        std::ofstream out(root_ / "conf" / "0012003405.ozc", std::ios::binary);
        for (const char *line : kConfigLines)
            out << line << "\r\n";
        out.close();
        char name[CONFIG_NAME_WIDTH] = "0012003499.ozc";
        lVar = 1;
        ASSERT_EQ(0, OpenConfigFile(name, nullptr));
        lVar = 1;
        for (ParaListEntry &e : pParalist) {
            e.listFlags &= ~LF_UNAVAILABLE;
            auto it = kDigits.find(e.paraNumber);
            e.digitValue = it == kDigits.end() ? 0 : it->second;
        }
        FillListTree(panel10, admin, lVar, 0);
        Settle();
    }

    void TearDown() override
    {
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

    fs::path root_;
};

TEST_F(EditBoxView, CommaTypedInABurstIntoTheRealBoxGivesTheDecimalPoint)
{
    auto *tree = Ctrl<QTreeWidget>(panel10, PANEL10_TREE);
    ASSERT_NE(tree, nullptr);
    QTreeWidgetItem *row = nullptr;
    ASSERT_TRUE(Until([&] { return (row = PressureRow(tree)) != nullptr; }));
    tree->scrollToItem(row);
    ClickAt(tree->viewport(), tree->visualItemRect(row).center(), Qt::LeftButton, true);
    QWidget *numeric = nullptr;
    ASSERT_TRUE(Until([&] {
        numeric = view->CtrlWidget(panel2, EDIT_NUMERIC);
        return numeric != nullptr && numeric->isVisible() && numeric->hasFocus();
    })) << "the box opens on the double click with the field focused";
    QLineEdit *shown = numeric->findChild<QLineEdit *>();
    ASSERT_NE(shown, nullptr);
    ASSERT_TRUE(Until([&] { return shown->text() == "50.5"; })) << shown->text().toStdString();

    shown->selectAll();
    // every key is queued before the first is handled
    TypeText(numeric, "12,5");
    PressKey(numeric, Qt::Key_Return);
    ASSERT_TRUE(Until([&] { return !numeric->isVisible(); })) << "Enter accepts and closes the box";
    ASSERT_TRUE(Until([&] { return row->text(1) == "12.5"; })) << row->text(1).toStdString();
    std::uint32_t index = 0;
    FindNumberInStructure(60, &index);
    EXPECT_DOUBLE_EQ(pConfigPara[index].physValue, 12.5);
    for (const ParaListEntry &e : pParalist)
        if (e.paraNumber == 60) {
            EXPECT_EQ(e.digitValue, 125);
            EXPECT_NE(e.listFlags & LF_MODIFIED, 0u);
        }
}

}  // namespace
