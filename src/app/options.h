#pragma once
// The options dialog (panel11) with its four pages.

// Builders of the dialog and its pages, made at start-up as children of
// parent. The panel, or a negative user-interface error.
int NewOptionsPanel(int parent);
int NewEnvironmentPage(int parent);
int NewRs485Page(int parent);
int NewComListPage(int parent);
int NewPathPage(int parent);

// The Options menu command: fills the dialog and shows it.
void Program_Options(int menuBar, int menuItem, void *callbackData, int panel);
