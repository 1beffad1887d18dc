#include "compare/comparepanel_main.h"

#include "platform/ui/userint.h"

// STAND-IN: the compare panel is being written.
int NewComparePanel(int parent)
{
    return NewPanel(parent, "Compare", 100, 100, 500, 700);
}

int NewCompareProgressPanel(int parent)
{
    return NewPanel(parent, "Compare", 200, 200, 80, 300);
}

void CompareDeviceWithFile(int, int, void *, int) {}
