#pragma once
// Administrator mode: the password dialog (panel5) and the check of a typed
// password against the scrambled token of the loaded configuration file.
//
// The token holds two upper-case hexadecimal digits per password character,
// each pair XORed with the key entries in turn (0, 1, 2, 3, 4, 0, ...). The
// access level admin (3 user, 1 administrator) is written only here.
#include <cstdint>

// OK button of the password dialog.
constexpr int PASSWORD_OK = 3;

// Number of key entries used in turn.
constexpr int AdminKeyCount = 5;
// The program's key table, the default of the setting below; the tokens of
// the configuration files in use are made with it.
extern const std::uint32_t AdminKeyTable[AdminKeyCount];
// A site may set its own table under the local machine's product key (read
// only): DWORD values "AdminKey0" .. "AdminKey4"; a missing or unreadable one
// keeps its default. Not under the user's key, where a user could pick keys
// that turn any token into a password of his own.
inline constexpr const char *kAdminKeyValuePrefix = "AdminKey";
// The key table in force.
void ReadAdminKeyTable(std::uint32_t keys[AdminKeyCount]);

// Text read from the password field, kept only while it is checked.
extern char g_passwordVal[256];

// The reference password of a token: at most bufferSize - 1 characters.
// Returns its length.
int BuildAdminReference(const char *token, const std::uint32_t keys[AdminKeyCount], char *reference,
                        int bufferSize);

// Password menu command: shows the dialog with an empty field.
void PassWord(int menuBar, int menuItem, void *callbackData, int panel);
// OK button: on commit reads the field, hides the dialog and checks the text.
// Returns 0.
int PassWordReady(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);
// Panel callback of the dialog: Enter acts as the OK button; closing the
// dialog hides it without a check. Returns 0, so the key goes on to the
// control.
int PasswordControll(int panel, int event, void *callbackData, int eventData1, int eventData2);

// Compares the typed text with the reference of the loaded configuration's
// token and switches the mode: a match in user mode makes the administrator
// (service parameters shown, Auto Write available), a mismatch in
// administrator mode goes back to user mode (Auto Write unchecked and
// dimmed). Nothing happens otherwise; nothing is ever shown. Returns 0.
int CheckPasswordAndSetAdmin(const char *typed);
