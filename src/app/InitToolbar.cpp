#include "app/InitToolbar.h"

int gToolbar = 0;

// STAND-IN for the toolbar: none yet.
int InstallToolBar(int /*panel*/, int /*menuBar*/)
{
    return 0;
}
