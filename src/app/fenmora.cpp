#include "app/fenmora.h"

int panel1 = 0;
int panel10 = 0;
int panel7 = 0;
int panel8 = 0;
int menu8 = 0;
int tabCtrl = 0;
char tabletoogle = 0;
