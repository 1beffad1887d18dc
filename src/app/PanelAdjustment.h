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

// Shows the panel maximised (until a rectangle is restored). Returns 0.
int MaximizePanel(int panel);

// The start-up layout: the frame (control 3) and the two tab controls
// share the main panel below its menu bar and toolbar in proportion to its
// size; a screen at most 1024 pixels wide also gets the smaller tab font.
// Returns 0.
int LayoutMainPanel(int mainPanel);

// Size callbacks (panel-size event only; return 0). panel_7, of the fault
// page: fits the fault and parameter trees into their pages, sets their
// columns and lays out the main panel again. panel_8, of the online page:
// sets the fixed dialog sizes, fits the online tree and sets the parameter
// and online tree columns. panel_9 does nothing.
int panel_7(int panel, int event, void *callbackData, int eventData1, int eventData2);
int panel_8(int panel, int event, void *callbackData, int eventData1, int eventData2);
int panel_9(int panel, int event, void *callbackData, int eventData1, int eventData2);
