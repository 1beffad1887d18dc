#pragma once
// Handles of the main window that other modules address.

// Main window.
extern int panel1;
// Parameter-tree panel.
extern int panel10;
// Fault-memory and online-value pages of tabCtrl.
extern int panel7;
extern int panel8;
// Menu bar of the online tree's popup menu.
extern int menu8;
// Tab control of the main window with the online and fault pages.
extern int tabCtrl;

// Tree control of the parameter-tree panel.
constexpr int PANEL10_TREE = 2;
// Tree controls of the fault and online pages.
constexpr int PANEL7_TREE = 2;
constexpr int PANEL8_TREE = 2;

// 1: the trees show the "Digit:" column.
extern char tabletoogle;
