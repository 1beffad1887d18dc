/*
 * Shared setup for the parameter, online and fault tree tests. Each test gets its own random
 * temporary root holding home and conf directories, plus a registry entry that points the
 * configuration path at conf. It also gets fresh thread-safe variables, an empty user-interface
 * model, reset model globals and freshly built tree panels. Load copies a fixture into conf and
 * opens it through the real configuration reader, after which ReadAll and Entry set the read/write
 * list as if its values came from the device. The free helpers at the end read back what the trees
 * show, so assertions compare plain strings and snapshot fields. TearDown undoes SetUp in reverse,
 * discarding the panels before the model is reset.
 */
#pragma once
// A loaded configuration and the three tree panels against the headless
// user-interface model, for the tree tests.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "app/device.h"
#include "app/fenmora.h"
#include "app/listboxtools.h"
#include "app/panels.h"
#include "connection/threadsafe_vars.h"
#include "model/file_funct.h"
#include "model/parameter_model.h"
#include "platform/registry/registry.h"
#include "platform/registry/registry_testing.h"
#include "platform/ui/uidriver.h"
#include "platform/ui/uimodel.h"

#include "support/model_support.h"

namespace treetest {

using ::ResetModelGlobals;

namespace fs = std::filesystem;

// VELTRANO_FIXTURES comes from the build; Load copies files from this directory and
// OpenBehindPfile reads them in place.
inline const char kFixtures[] = VELTRANO_FIXTURES "/ozc";
// Ten parameters, two languages, groups 5 and 25, one fault memory.
inline const char kSmall[] = "0012003405.ozc";
// Groups out of order with an empty one, online values, three memories.
inline const char kTrees[] = "0077001201.ozc";

class TreeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A random suffix keeps two test runs on one machine from sharing or deleting each other's
        // directories.
        std::random_device rd;
        root_ = fs::temp_directory_path() / ("veltrano_tree_" + std::to_string(rd()));
        conf_ = root_ / "conf";
        fs::create_directories(root_ / "home");
        fs::create_directories(conf_);
        setenv("VELTRANO_HOME", (root_ / "home").c_str(), 1);
        setenv("VELTRANO_MACHINE_DIR", (root_ / "machine").c_str(), 1);
        // The registry cache is dropped here and in TearDown, so each test sees only the value
        // written below and not one cached by an earlier test.
        RegForgetCache();
        // The reader looks up its configuration directory through this value, which is why Load
        // copies each fixture into conf_.
        ASSERT_EQ(0, RegWriteString(HKEY_CURRENT_USER, "Software\\KestrovaleWerke\\Veltrano\\ConfPath",
                                    "Configuration_Path", conf_.c_str()));
        ASSERT_EQ(0, CreateThreadSafeVariablesAndLocks());
        InitStrucToConnectInfo();
        ui::ResetModel();
        ResetModelGlobals();
        // Mode 2 is used both here and in TearDown, so collapsed groups remembered across rebuilds
        // never carry over from one test to the next.
        ManageCollapsedTreeSiblings(0, 0, 2);
        ASSERT_EQ(0, BuildTreePanels(0));
    }

    void TearDown() override
    {
        // The panels go before ui::ResetModel so they are discarded while the model still holds
        // them.
        DiscardTreePanels();
        ui::ResetModel();
        ResetModelGlobals();
        ManageCollapsedTreeSiblings(0, 0, 2);
        DiscardThreadSafeVariablesAndLocks();
        RegForgetCache();
        std::error_code ec;
        // The error_code overload keeps TearDown from throwing when the directory is partly gone.
        fs::remove_all(root_, ec);
    }

    // Loads a fixture through the configuration reader, as after an
    // identification; lVar picks the language.
    void Load(const char *fixture, int language = 0)
    {
        // Overwriting lets a test load the same fixture twice, as the collapsed-group test does
        // with kSmall.
        fs::copy_file(fs::path(kFixtures) / fixture, conf_ / fixture, fs::copy_options::overwrite_existing);
        char name[CONFIG_NAME_WIDTH] = {};
        // The reader is asked for the first eight characters of the fixture name plus "99.ozc",
        // not for the copied file itself; for example "0012003405.ozc" becomes "0012003499.ozc".
        std::snprintf(name, sizeof name, "%.8s99.ozc", fixture);
        lVar = language;
        // The reader's stderr is captured and printed only when it fails, so passing tests stay
        // quiet.
        testing::internal::CaptureStderr();
        const int rc = OpenConfigFile(name, nullptr);
        const std::string shown = testing::internal::GetCapturedStderr();
        ASSERT_EQ(0, rc) << shown;
        // lVar is set again after the reader returns, so the test sees the requested language
        // whatever the reader left in it.
        lVar = language;
    }

    // Every entry of the read/write list as read from the device.
    static void ReadAll(std::int32_t value = 0)
    {
        // Clearing LF_UNAVAILABLE and giving every entry the same value makes each parameter count
        // as read, so the trees show it unless a test marks it otherwise.
        for (ParaListEntry &e : pParalist) {
            e.listFlags &= ~LF_UNAVAILABLE;
            e.digitValue = value;
        }
    }

    static ParaListEntry &Entry(int number)
    {
        // This is a linear search by parameter number. On a miss it records a failure and returns
        // a zeroed static entry, so a caller's write still lands somewhere harmless; writes made
        // to that entry persist across calls.
        for (ParaListEntry &e : pParalist)
            if (e.paraNumber == number)
                return e;
        ADD_FAILURE() << "no entry " << number;
        static ParaListEntry none{};
        return none;
    }

    // The open fixture positioned behind its [Pfile] list, as the reader
    // hands it to the fault builder.
    std::FILE *OpenBehindPfile(const char *fixture)
    {
        // Returns nullptr if the fixture cannot be opened; otherwise the caller owns the stream
        // and must close it.
        std::FILE *f = std::fopen((fs::path(kFixtures) / fixture).c_str(), "rb");
        if (!f)
            return nullptr;
        char line[256];
        // First skips every line up to and including the one that starts with "[Pfile]".
        while (std::fgets(line, sizeof line, f) && std::strncmp(line, "[Pfile]", 7) != 0) {
        }
        // Then skips the list itself, which ends at the first line starting with CR or LF, so the
        // next read gets the line after that blank one.
        while (std::fgets(line, sizeof line, f) && line[0] != '\r' && line[0] != '\n') {
        }
        return f;
    }

    fs::path root_, conf_;
};

// "label|cell1|cell2" of every item with its level as indentation.
inline std::vector<std::string> Rows(int panel, int control, bool withCells = true)
{
    std::vector<std::string> rows;
    const ui::ItemsSnapshot s = ui::Items(panel, control);
    for (const ui::ItemSnapshot &item : s.items) {
        // Indentation is two spaces per level, followed by the label and at most the first two
        // cells, each after a "|". For example, a level-1 parameter with cells "On" and " "
        // becomes "  010     Operating mode|On| ".
        std::string r(static_cast<std::size_t>(item.level) * 2, ' ');
        r += item.label;
        if (withCells)
            for (std::size_t c = 0; c < 2 && c < item.cells.size(); ++c)
                r += "|" + item.cells[c].text;
        rows.push_back(r);
    }
    return rows;
}

inline ui::ItemSnapshot Item(int panel, int control, int index)
{
    const ui::ItemsSnapshot s = ui::Items(panel, control);
    // An out-of-range index, including the -1 that ItemByLabel returns on a miss, yields a default
    // snapshot instead of failing.
    if (index < 0 || static_cast<std::size_t>(index) >= s.items.size())
        return {};
    return s.items[static_cast<std::size_t>(index)];
}

inline int ItemByLabel(int panel, int control, const std::string &label)
{
    // The index stays -1 when no item has the label; the tests use that to check that a row is
    // hidden. The search covers every item from item 0.
    int index = -1;
    GetTreeItemFromLabel(panel, control, VAL_ALL, 0, label.c_str(), &index);
    return index;
}

inline std::vector<std::string> Headers(int panel, int control)
{
    std::vector<std::string> headers;
    // Headers come in column order, so tests can check both which columns exist and where the sort
    // column sits.
    for (const ui::ColumnSnapshot &c : ui::Items(panel, control).columns)
        headers.push_back(c.header);
    return headers;
}

} // namespace treetest
