#include "print/print_function.h"

// STAND-IN: the print-out is being written.
void PrintParameter(int, int, void *, int) {}
