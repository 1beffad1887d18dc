#pragma once
// The parameter edit box (panel2): opened from a row of the parameter tree,
// it edits one parameter as a number, a choice of value texts or a dotted
// IPv4 address, takes the value over into the model or queues a single
// write for the sequencer.

// Controls of the edit box.
enum {
    EDIT_NUMERIC = 2,      // numeric field (double)
    EDIT_SEP_1 = 3,        // separators between the address fields
    EDIT_IP_2 = 4,         // address fields, most significant first: 10, 4, 5, 11
    EDIT_IP_3 = 5,
    EDIT_RING = 6,         // value texts; item value = raw value
    EDIT_SEP_2 = 7,
    EDIT_SEP_3 = 8,
    EDIT_WRITE = 9,        // write button (SingleWrite)
    EDIT_IP_1 = 10,
    EDIT_IP_4 = 11,
    EDIT_WRITE_FRAME = 12, // frame of the write button, hidden with it
    EDIT_UNIT = 13,        // unit text
    EDIT_ACCEPT = 14,      // accept button (QuitCallback)
    EDIT_CANCEL = 15,      // cancel button (CancelPanel)
};

// Told when a write that was asked for did not reach the device.
inline constexpr const char *kWriteFailedTitle = "Error!";
inline constexpr const char *kWriteFailedText = "Write data to device failed!";

// Size of the box at every opening.
constexpr int EditBoxWidth = 339;
constexpr int EditBoxHeight = 57;

// Context of the numeric field, written at each opening.
struct StoredInput {
    double shownValue;   // value last put into the numeric field
    int paraIndex;       // pConfigPara index that shownValue belongs to
    double physMin;      // physical range, smaller first
    double physMax;
};
extern StoredInput storeInput;

// Builds the edit box panel with its controls and callbacks (the panel
// file's panel). The panel handle, or a negative user-interface error.
int NewEditPanel(int parentPanel);

// Mode 0 stores index and returns it; mode 1 returns the stored index; any
// other mode -1.
int SetGetGlobalStaticIndex(int mode, int index);

// Prepares the box for the parameter whose listPosition is treeValue:
// unit, title, input kind, range, precision, increment and value. The
// pConfigPara index, or -1 when no parameter has that list position.
int Input(int mainPanel, int editPanel, int language, int treeValue);

// 1 for a PF_TEXT parameter (ring filled and shown, other inputs hidden),
// else 0 and nothing changed.
int CheckStringParameter(int language, int index, int editPanel);

// With PF_IP_ADDRESS shows the four address fields filled from digitValue
// in place of the numeric field and the ring. Returns 0.
int CheckIP_Parameter(int index, int editPanel);

// Index of the first value-text line of parameter number among the first
// lines name lines of the language; *count = number of its value-text
// lines, -1 (and result -1) when the table has no line of that number.
int SearchStringParameter(int number, int language, int lines, int *count);

// Physical bounds from the raw limits, rounded for display. 0, or -1 for a
// PF_NO_CONVERSION parameter (outputs untouched).
int DigitToPhysRange(int index, double *upper, double *lower);

// Precision and step from x to the next raw value whose display-rounded
// physical value prints differently (direction 1 up, 0 down), never past
// the raw limits; step 0 when there is none. Returns 0.
int CheckPrecAndStep(double x, int index, int *precision, double *step, int direction);

// Callbacks. ParaTree is bound to the parameter tree, AutoWrite to the
// Auto Write menu item; the others to the edit box and its controls.
int ParaTree(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);
int panel_2(int panel, int event, void *callbackData, int eventData1, int eventData2);
int numeric(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);
int EditRing(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);
int QuitCallback(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);
int SingleWrite(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);
int CancelPanel(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);
void AutoWrite(int menuBar, int menuItem, void *callbackData, int panel);
