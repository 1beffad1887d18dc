#include "app/misc_cvi.h"

#include <cstdio>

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

int GetHelp(int /*menuBar*/, int /*menuItem*/, void * /*callbackData*/, int /*panel*/)
{
    return OpenDocumentInDefaultViewer(helpFile, 0);
}
