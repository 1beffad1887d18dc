/*
 * Builds and serves the Paths page: two read-only path fields, each with a "..." button whose
 * commit opens a directory chooser. Directories come from the stored settings, falling back to the
 * process's working directory. A chosen directory is written to its setting at once and shown in
 * its field with a matching tool tip.
 */
#include "app/path_konfiguration.h"

#include <filesystem>
#include <string>
#include <system_error>

#include "app/fenmora.h"
#include "app/options.h"
#include "app/settings.h"
#include "platform/ui/userint.h"

namespace {

std::string WorkingDirectory()
{
    std::error_code ec;
    std::filesystem::path cwd = std::filesystem::current_path(ec);
    // An error from current_path gives an empty string rather than an exception.
    return ec ? std::string() : cwd.string();
}

// The stored directory, else the working directory.
std::string StoredOrWorking(SettingId id)
{
    std::string stored;
    // A nonzero result (nothing stored) falls through to the working directory.
    if (ReadSettingText(id, &stored) == 0)
        return stored;
    return WorkingDirectory();
}

void ShowPath(int panel, int field, const std::string &path)
{
    SetCtrlVal(panel, field, path.c_str());
    SetCtrlAttribute(panel, field, ATTR_TOOLTIP_TEXT, path.c_str());
}

void ChooseDirectory(int panel, int field, SettingId id)
{
    const std::string start = StoredOrWorking(id);
    char chosen[MAX_PATHNAME_LEN] = "";
    // Any result other than a selected directory, such as cancel, leaves both the setting and the
    // field untouched.
    if (DirSelectPopup(start.c_str(), "Select Directory", 1, 1, chosen) != VAL_DIRECTORY_SELECTED)
        return;
    WriteSettingText(id, chosen);
    ShowPath(panel, field, chosen);
}

}  // namespace

int NewPathPage(int parent)
{
    int panel = NewPanel(parent, "Paths", 0, 0, 150, 250);
    if (panel < 0)
        return panel;
    NewCtrl(panel, CTRL_STRING, PATH_PARA_DIR, "Parameter files", 20, 10);
    SetCtrlAttribute(panel, PATH_PARA_DIR, ATTR_WIDTH, 200);
    SetCtrlAttribute(panel, PATH_PARA_DIR, ATTR_CTRL_MODE, VAL_INDICATOR);
    NewCtrl(panel, CTRL_COMMAND_BUTTON, PATH_PARA_BUTTON, "...", 20, 215);
    SetCtrlAttribute(panel, PATH_PARA_BUTTON, ATTR_WIDTH, 25);
    InstallCtrlCallback(panel, PATH_PARA_BUTTON, AdjustParaPath, nullptr);

    NewCtrl(panel, CTRL_STRING, PATH_CONF_DIR, "Configuration files", 75, 10);
    SetCtrlAttribute(panel, PATH_CONF_DIR, ATTR_WIDTH, 200);
    SetCtrlAttribute(panel, PATH_CONF_DIR, ATTR_CTRL_MODE, VAL_INDICATOR);
    NewCtrl(panel, CTRL_COMMAND_BUTTON, PATH_CONF_BUTTON, "...", 75, 215);
    SetCtrlAttribute(panel, PATH_CONF_BUTTON, ATTR_WIDTH, 25);
    InstallCtrlCallback(panel, PATH_CONF_BUTTON, AdjustConfPath, nullptr);
    // a right click on the configuration directory names the file in use
    InstallCtrlCallback(panel, PATH_CONF_DIR, GetKonfigfilename, nullptr);
    return panel;
}

int FillPathPage(int panel)
{
    // This field always starts at the working directory; SET_PARA_PATH is read only by the
    // chooser, as its starting directory.
    ShowPath(panel, PATH_PARA_DIR, WorkingDirectory());
    ShowPath(panel, PATH_CONF_DIR, StoredOrWorking(SET_CONF_PATH));
    return 0;
}

int AdjustParaPath(int panel, int, int event, void *, int, int)
{
    if (event == EVENT_COMMIT)
        ChooseDirectory(panel, PATH_PARA_DIR, SET_PARA_PATH);
    return 0;
}

int AdjustConfPath(int panel, int, int event, void *, int, int)
{
    if (event == EVENT_COMMIT)
        ChooseDirectory(panel, PATH_CONF_DIR, SET_CONF_PATH);
    return 0;
}
