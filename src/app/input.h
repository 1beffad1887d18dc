#pragma once
// The parameter edit box.

// Mode 0 stores index and returns it; mode 1 returns the stored index; any
// other mode -1.
int SetGetGlobalStaticIndex(int mode, int index);
