#pragma once
// The Paths page of the options dialog: the parameter-file and the
// configuration directory, each a text field with a chooser button.

// Builds the page as a child of parent with its buttons bound. The panel, or
// a negative user-interface error.
int NewPathPage(int parent);

// Fills the page as the dialog opens: the parameter-file field shows the
// working directory, the configuration field the stored configuration
// directory, else the working directory; each path is also its field's tool
// tip. Returns 0.
int FillPathPage(int panel);

// Chooser buttons (commit): start in the stored directory, else the working
// directory; a chosen directory is stored at once, shown and set as the
// field's tool tip. Cancel changes nothing. Return 0.
int AdjustParaPath(int panel, int control, int event, void *callbackData, int eventData1,
                   int eventData2);
int AdjustConfPath(int panel, int control, int event, void *callbackData, int eventData1,
                   int eventData2);
