#pragma once
// The language menu of the main window.
#include "model/parameter_model.h"

struct ConnectInfo;

// Builds or rebuilds the "__Language" menu from the loaded language names
// and keeps lVar within them. The menu bar and the record are not used.
int ChangeLanguage(const LanguageName *names, int count, int menuBar, ConnectInfo *connection);
