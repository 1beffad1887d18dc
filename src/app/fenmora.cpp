#include "app/fenmora.h"

int panel10 = 0;
