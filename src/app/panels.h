#pragma once
// The panels the three trees live on: the parameter tree (panel10), the
// online values (panel8) and the fault memory (panel7), each with its tree
// control 2 and fixed items, and the online tree's popup menu (menu8).

// Builds the three panels as children of parent (0: top-level windows) and
// the popup menu; sets panel10, panel8, panel7 and menu8. 0, or a negative
// user-interface error (what was made by then is kept).
int BuildTreePanels(int parent);

// Discards what BuildTreePanels made and clears the handles. Returns 0.
int DiscardTreePanels(void);
