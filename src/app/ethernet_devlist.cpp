#include "app/ethernet_devlist.h"

#include "platform/ui/userint.h"

// STAND-IN: the panel's controls and callbacks are being written.
int NewDevListPanel(int parent)
{
    return NewPanel(parent, "Ethernet Devices", 150, 150, 300, 400);
}
