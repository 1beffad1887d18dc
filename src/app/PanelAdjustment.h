#pragma once
// Main window placement: the display size, the guarded restore and save of
// the main window's rectangle, the edit box placement and the layout.

// Height and width of the display in pixels. 0, or -1 when unknown.
int GetDisplaySize(int *height, int *width);

// Mode 0 restores the panel's rectangle from the registry (maximised when
// none is stored or the stored one does not fit the display), mode 1 saves
// it, any other mode does nothing. 0 when every registry access succeeded.
int RestoreSecureMainPanel(int panel, int mode);

// Puts the edit box at its stored position when that lies well inside the
// display, else at the display's centre. Returns 0.
int PlaceEditBox(int editPanel);

// Shows the panel maximised. Returns 0.
int MaximizePanel(int panel);

// Proportional layout of the main window's tab controls. Returns 0.
int LayoutMainPanel(int mainPanel);

// Size callbacks of the fault page, the online page, and a spare one.
int panel_7(int panel, int event, void *callbackData, int eventData1, int eventData2);
int panel_8(int panel, int event, void *callbackData, int eventData1, int eventData2);
int panel_9(int panel, int event, void *callbackData, int eventData1, int eventData2);
