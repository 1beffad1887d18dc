#pragma once
// The language menu of the main window and the change of language.
//
// The menu "__Language" stands in front of "__Help" (the fifth menu of the
// main menu bar) while the loaded configuration offers two or more
// languages: one checkable item per language, the one of lVar checked.
#include "model/parameter_model.h"

struct ConnectInfo;

inline constexpr const char *kLanguageMenuName = "__Language";
inline constexpr const char *kHelpMenuName = "__Help";

// Builds, rebuilds or removes the language menu of panel1's menu bar after a
// configuration load and keeps lVar within the loaded languages (0 with
// fewer than two). The menu bar and the record arguments are not used.
// Returns 0.
int ChangeLanguage(const LanguageName *names, int count, int menuBar, ConnectInfo *connection);

// Menu callback of the language items: makes the chosen language current and
// rebuilds the identity rows (keeping a "File:" row), the parameter tree and
// the online and fault rows in it, with the sequencer stopped meanwhile. The
// sequencer timer is on afterwards.
void LanguageOne(int menuBar, int menuItem, void *callbackData, int panel);

// Id of the menu of the bar with that name, 0 when none.
int FindMenuByName(int menuBar, const char *name);

// Waits until no sequencer tick runs (timerBusy 0), processing user-interface
// events between polls. The caller has switched the timer off.
void WaitUntilNoTick(void);
