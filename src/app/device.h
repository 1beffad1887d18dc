#pragma once
// Online values and fault memory: the value lists and their tree rows.
#include <cstdio>

// Builds the online list (allocate 1) and the rows of the online tree.
// 0; -1 out of memory; -2 when allocating and there is no online value.
int CheckOnlineParameter(int language, int panel, int *count, int allocate);

// Builds the fault list (allocate 1), reads the memory groups from file
// (positioned behind the [Pfile] list; may be null) and the fault tree rows.
// 0; -1 out of memory; -2 when allocating and there is no fault value.
int CheckFaultParameter(int language, int panel, int *count, std::FILE *file, int allocate);
