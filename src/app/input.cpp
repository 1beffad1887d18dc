#include "app/input.h"

// STAND-IN for the edit box's stored index.
int SetGetGlobalStaticIndex(int mode, int index)
{
    return mode == 0 ? index : mode == 1 ? 0 : -1;
}
