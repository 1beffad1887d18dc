#pragma once
// The compare panel (cmp_panel) and its progress panel (prog_panel): the
// layout, the two mode boxes, the file choice and the column headers.
//
// The panel keeps its state in its controls: the mode in check box
// CMP_DEVICE_BOX (1 device mode, 0 file mode), the chosen paths in the
// tool-tip texts of the name controls, the shown names in their values.
// It is hidden, never discarded, so the choice lasts while the program runs.

#include <string>

// Controls of cmp_panel.
enum {
    CMP_TREE = 2,          // compare tree: labels, source values, destination values
    CMP_COMPARE = 3,       // Compare button, above CMP_CLOSE
    CMP_CLOSE = 4,         // Close button, bottom-right corner
    CMP_DEST_FRAME = 5,
    CMP_SOURCE_FRAME = 6,
    CMP_SOURCE_CAPTION = 7,
    CMP_DEST_NAME = 8,     // destination file name; tool tip: its full path
    CMP_SOURCE_NAME = 9,   // source file name; tool tip: its full path
    CMP_DEVICE_BOX = 10,   // device mode: the main parameter tree is the source
    CMP_DEST_CAPTION = 11,
    CMP_DEST_CHOOSE = 12,
    CMP_SOURCE_CHOOSE = 13,
    CMP_DEST_LABEL = 14,   // beside the destination name, under the file box
    CMP_FILE_BOX = 15,     // file mode: a source file is the source
};

// Progress control of prog_panel (0 to 100).
constexpr int PROG_PROGRESS = 2;

// Longest kept path; the name controls' tool tips hold it.
constexpr int CMP_PATH_WIDTH = 300;

// A panel rectangle and a point, in pixels.
struct PanelRect {
    int top;
    int left;
    int height;
    int width;
};
struct PanelPoint {
    int x;
    int y;
};

// Builders of the two panels, made at start-up. The panel, or a negative
// user-interface error.
int NewComparePanel(int parent);
int NewCompareProgressPanel(int parent);

// The Compare menu command: opens the compare panel.
void CompareDeviceWithFile(int menuBar, int menuItem, void *callbackData, int panel);

// Opens the compare panel: empties the tree, sizes and lays out the panel,
// picks the mode from the main parameter tree, shows the names and headers.
// Returns 0.
int BuildCompPanel(void);
// The same for a given display size (BuildCompPanel passes the real one).
int BuildCompPanelForScreen(int screenHeight, int screenWidth);

// flag := 0 when item 0 of the tree reads "Device:" (nothing loaded), else 1.
// 0, or the user-interface error of reading the item (flag 0).
int CheckIfParameterTreeLoaded(int panel, int tree, int *loaded);

// Rebuilds the compare tree's three columns, their headers and widths
// (each a third of width). Returns 0.
int BuildCompareTree(int width);

// The full path kept in a name control's tool tip; empty when none is chosen.
std::string KeptPath(int panel, int control);

// Shows the file names again from the kept paths. Returns 0.
int RebuildFileNames(void);

// Control callbacks of cmp_panel (commit events).
int CmpCheckBox(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);
int FileButton(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);
int ChooseSourceFile(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);
int ChooseDestFile(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);
int CloseCmpPanel(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);
// Panel callback of cmp_panel: its close box hides it.
int CmpPanel(int panel, int event, void *callbackData, int eventData1, int eventData2);

// ---- placement helpers ----------------------------------------------------------

// Where child sits centred in parent: {left, top}. Returns 0.
int CenterChildPanel(int parent, int child, PanelPoint *position);
// Sizes child to percent of parent and centres it; returns the rectangle
// set (also in *rect).
PanelRect SetPanelMetrics(PanelRect *rect, int parent, int child, int percent);
// Moves the control so that its bottom-right corner lies on point.
int PlaceCtrlInPanelRightAligned(int panel, int control, PanelPoint point);
// Moves the control so that its top-left corner lies on point.
int PlaceCtrlInPanelLeftAligned(int panel, int control, PanelPoint point);
// Sets width, height, left and top of the control, in this order.
int PlaceControllInPanel(int panel, int control, PanelRect rect);
// Places a control by per-mille coordinates of its panel: anchor 0 puts its
// top-left corner at (x, y), anchor 1 its bottom-right corner at
// (1000 - x, 1000 - y). The control's bounds after the move; all zero for
// another anchor (nothing moved).
PanelRect PlaceControll(PanelRect *rect, int panel, int control, int x, int y, int anchor);
