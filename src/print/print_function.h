#pragma once
// The Print command: the parameter tree, fault memory and file text on
// paginated pages.

// The Print menu command: prints what the main window shows, or says that
// there is nothing to print yet.
void PrintParameter(int menuBar, int menuItem, void *callbackData, int panel);

// The whole print job: the print dialog, the page estimate and the pages.
// Returns 0.
int print_context(void);
