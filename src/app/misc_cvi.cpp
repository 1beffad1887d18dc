#include "app/misc_cvi.h"

#include <cstdio>
#include <filesystem>
#include <string>

#include "app/fenmora.h"
#include "platform/ui/userint.h"
#include "platform/util/opendoc.h"

const char *const helpFile = "Veltrano_Help.pdf";

int NewAboutPanel(int parent)
{
    int panel = NewPanel(parent, "About", 150, 150, 110, 260);
    if (panel < 0)
        return panel;
    NewCtrl(panel, CTRL_TEXT_MSG, ABOUT_NAME, "Veltrano", 15, 20);
    NewCtrl(panel, CTRL_TEXT_MSG, ABOUT_VERSION, "", 40, 20);
    NewCtrl(panel, CTRL_COMMAND_BUTTON, ABOUT_OK, "OK", 70, 95);
    // Escape closes the box too; Enter reaches OK, which has the focus
    SetCtrlAttribute(panel, ABOUT_OK, ATTR_SHORTCUT_KEY, VAL_ESC_VKEY);
    InstallCtrlCallback(panel, ABOUT_OK, OkCallbackProgrammInfo, nullptr);
    return panel;
}

void ProgramVersionText(char *text, int size)
{
    std::snprintf(text, static_cast<std::size_t>(size), "4.02.%s", ozcPack);
}

int ProgramInfo(int /*menuBar*/, int /*menuItem*/, void * /*callbackData*/, int /*panel*/)
{
    // a new instance each time; each lives until its own OK
    int about = LoadPanel(panel1, uirFile, RES_PANEL_ABOUT);
    if (about < 0)
        return about;
    char version[32];
    ProgramVersionText(version, sizeof version);
    SetCtrlVal(about, ABOUT_VERSION, version);
    return DisplayPanel(about);
}

int OkCallbackProgrammInfo(int panel, int /*control*/, int event, void * /*callbackData*/,
                           int /*eventData1*/, int /*eventData2*/)
{
    if (event == EVENT_COMMIT)
        DiscardPanel(panel);
    return 0;
}

namespace {

std::string HelpNotFoundText(const std::string &path)
{
    return "help file " + path + " not found";
}

std::string HelpNoViewerText(const std::string &path)
{
    return "no program to open " + path + " found";
}

std::string AbsoluteHelpPath()
{
    std::error_code ec;
    const std::filesystem::path path = std::filesystem::absolute(helpFile, ec);
    return ec ? std::string(helpFile) : path.string();
}

void ShowHelpNoViewer(void *callbackData)
{
    const std::string *text = static_cast<std::string *>(callbackData);
    WarningPopup("Help", text->c_str());
    delete text;
}

// The opener started but found nothing to show a PDF with: told on the
// user-interface thread.
void HelpViewerMissing(const char *path)
{
    auto *text = new std::string(HelpNoViewerText(path));
    if (PostDeferredCall(ShowHelpNoViewer, text) < 0)
        delete text;
}

}  // namespace

int GetHelp(int /*menuBar*/, int /*menuItem*/, void * /*callbackData*/, int /*panel*/)
{
    // a user who asked for help hears why none comes
    const int result = OpenDocumentInDefaultViewer(helpFile, 0, HelpViewerMissing);
    if (result == OPEN_DOC_NOT_FOUND)
        WarningPopup("Help", HelpNotFoundText(AbsoluteHelpPath()).c_str());
    else if (result == OPEN_DOC_NO_VIEWER)
        WarningPopup("Help", HelpNoViewerText(AbsoluteHelpPath()).c_str());
    return result;
}
