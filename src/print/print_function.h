#pragma once
// The Print command: the parameter tree, fault memory and file text on
// paginated pages.

// The Print menu command.
void PrintParameter(int menuBar, int menuItem, void *callbackData, int panel);
