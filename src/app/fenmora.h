#pragma once
// Handles of the main window that other modules address.

// Parameter-tree panel.
extern int panel10;

// Tree control of the parameter-tree panel.
constexpr int PANEL10_TREE = 2;
