#pragma once
// The About box and the Help command.

// Panel resource of the About box and its controls.
enum {
    RES_PANEL_ABOUT = 9,
    ABOUT_NAME = 2,
    ABOUT_VERSION = 3,
    ABOUT_OK = 4,
};

// Help file, looked up in the working directory (the program directory).
extern const char *const helpFile;

// Makes a new About panel as a child of parent. Its handle, or <0.
int NewAboutPanel(int parent);

// Fills text with "4.02." and ozcPack.
void ProgramVersionText(char *text, int size);

// Shows a new About panel with the version text. The result of displaying
// it, or the load error (nothing shown).
int ProgramInfo(int menuBar, int menuItem, void *callbackData, int panel);
// OK of the About panel: discards that panel on a commit. Returns 0.
int OkCallbackProgrammInfo(int panel, int control, int event, void *callbackData, int eventData1,
                           int eventData2);
// Opens the help file in the default PDF viewer; the opener's result. A
// missing file or opener, or an opener that finds no viewer, is told in a
// message.
int GetHelp(int menuBar, int menuItem, void *callbackData, int panel);
