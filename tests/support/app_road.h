#pragma once
// The rig of the program's end-to-end tests: a private home, machine and
// configuration folder, the records and model globals fresh, the main
// window loaded as the start-up loads it, and all of it taken down again.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <system_error>

#include "app/fenmora.h"
#include "app/settings.h"
#include "connection/threadsafe_vars.h"
#include "devsim/devsim.h"
#include "model/parameter_model.h"
#include "platform/registry/registry.h"
#include "platform/registry/registry_testing.h"
#include "platform/ui/uimodel.h"
#include "platform/ui/userint.h"
#include "platform/util/paths.h"
#include "support/model_support.h"

namespace approad {

// A fresh folder /tmp/<prefix>_XXXXXX with home, machine and conf below it,
// the first two named by the environment.
inline void MakeRoot(const char *prefix, std::filesystem::path *root)
{
    std::string tmpl = std::string("/tmp/") + prefix + "_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    *root = tmpl;
    setenv("VELTRANO_HOME", (*root / "home").c_str(), 1);
    setenv("VELTRANO_MACHINE_DIR", (*root / "machine").c_str(), 1);
    for (const char *dir : {"home", "machine", "conf"})
        std::filesystem::create_directories(*root / dir);
}

// A configuration file as the devices' tool writes it: CR LF lines.
template <typename Lines>
void WriteConfig(const std::filesystem::path &file, const Lines &lines)
{
    std::ofstream out(file, std::ios::binary);
    for (const char *line : lines)
        out << line << "\r\n";
}

// The registry names root/conf as the configuration path; the port folder
// the simulator's links go in exists.
inline void PointConfPath(const std::filesystem::path &root)
{
    RegForgetCache();
    ASSERT_EQ(0, RegWriteString(HKEY_CURRENT_USER, kKeyConfPath, "Configuration_Path", (root / "conf").c_str()));
    std::filesystem::create_directories(PortDirectory());
}

// The thread-safe records made and the model as a program just started.
inline void FreshRecordsAndModel()
{
    ASSERT_EQ(CreateThreadSafeVariablesAndLocks(), 0);
    InitStrucToConnectInfo();
    ::ResetModelGlobals();
    ptrHeader = {{1, 0, 0}, {2, 0, 0}, {3, 0, 0}};
    glFileName[0] = '\0';
    ui::ResetModel();
}

// Which parts of the main window a test loads besides the tree and menus.
struct WindowParts {
    bool editBox = false;
    bool fileText = false;
    bool menuBarOnPanel = true;
    bool treeActive = false;
};

constexpr int kValuesCanvas = 2;

// The main window as the start-up loads it, the online page shown: the
// cycle reads the online values.
inline void BuildMainWindow(const WindowParts &parts)
{
    panel1 = NewPanel(0, "Veltrano", 0, 0, 600, 800);
    ASSERT_GT(LoadPanel(panel1, uirFile, RES_PANEL_TREE), 0);
    if (parts.editBox) {
        panel2 = LoadPanel(panel1, uirFile, RES_PANEL_EDIT);
        ASSERT_GT(panel2, 0);
    }
    if (parts.fileText) {
        panel3 = LoadPanel(panel1, uirFile, RES_PANEL_FILETEXT);
        ASSERT_GT(panel3, 0);
    }
    mBarHandle = LoadMenuBar(panel1, uirFile, RES_MENUBAR_MAIN);
    ASSERT_GT(mBarHandle, 0);
    if (parts.menuBarOnPanel)
        SetPanelMenuBar(panel1, mBarHandle);
    NewCtrl(panel1, CTRL_CANVAS, kValuesCanvas, "", 0, 0);
    tabCtrl = EasyTab_ConvertFromCanvas(panel1, kValuesCanvas);
    const int pages[] = {panel8, panel7};
    EasyTab_AddPanels(panel1, tabCtrl, 1, pages, 2);
    EasyTab_SetAttribute(panel1, tabCtrl, ATTR_EASY_TAB_ACTIVE_PANEL, panel8);
    DisplayPanel(panel1);
    DisplayPanel(panel10);
    if (parts.treeActive)
        SetActivePanel(panel10);
}

// After the link, the simulator and the driver are gone: the window, the
// model, the records and the folder go too.
inline void TakeDown(const std::filesystem::path &root)
{
    ui::ResetModel();
    panel1 = panel2 = panel3 = panel10 = panel7 = panel8 = menu8 = mBarHandle = tabCtrl = 0;
    ::ResetModelGlobals();
    glFileName[0] = '\0';
    DiscardThreadSafeVariablesAndLocks();
    RegForgetCache();
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
}

// A simulator for one device on link `com` in the test's port folder.
inline devsim::Options SimOptions(devsim::Mode mode, int com)
{
    devsim::Options o;
    o.mode = mode;
    o.portDir = PortDirectory();
    o.com = com;
    return o;
}

inline void StartSim(const devsim::Options &o, std::unique_ptr<devsim::Simulator> *sim)
{
    *sim = std::make_unique<devsim::Simulator>(o);
    std::string error;
    ASSERT_TRUE((*sim)->Start(&error)) << error;
}

}  // namespace approad
