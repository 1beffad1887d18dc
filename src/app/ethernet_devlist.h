#pragma once
// The Ethernet device list panel (panelDevList).

// Builds the panel as a child of parent. The panel, or a negative
// user-interface error.
int NewDevListPanel(int parent);
