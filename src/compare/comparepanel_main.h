#pragma once
// The compare panel (cmp_panel) and its progress panel (prog_panel).

// Builders of the two panels, made at start-up. The panel, or a negative
// user-interface error.
int NewComparePanel(int parent);
int NewCompareProgressPanel(int parent);

// The Compare menu command: opens the compare panel.
void CompareDeviceWithFile(int menuBar, int menuItem, void *callbackData, int panel);
