#pragma once
// File and device commands of the main menu.

// Reload File: loads the parameter file glFileName with its configuration
// and shows it offline.
void ReloadFile(int menuBar, int menuItem, void *callbackData, int panel);
