/*
 * Switches the access level admin between user (3) and administrator (1) from a password typed
 * into panel5. The dialog callbacks copy the field into g_passwordVal and pass it to
 * CheckPasswordAndSetAdmin. That function rebuilds the reference password from the loaded
 * configuration's hexadecimal token and the key table in force, compares the two, and wipes both
 * buffers. A change of mode refills the parameter tree, using the new level as its mask while the
 * sequencer timer is held off, and sets the menu state of Auto Write.
 */
#include "app/password.h"

#include <cstring>
#include <string>

#include "app/fenmora.h"
#include "app/listbox.h"
#include "app/listboxtools.h"
#include "app/settings.h"
#include "model/parameter_model.h"
#include "platform/registry/registry.h"
#include "platform/ui/userint.h"
#include "platform/util/asynctimer.h"
#include "platform/util/wipe.h"

const std::uint32_t AdminKeyTable[AdminKeyCount] = {0x5A3C96E1u, 0x1F7B2D48u, 0xC4E90B73u, 0x8D2566AFu,
                                                    0x37F1A85Cu};

char g_passwordVal[256] = {};

namespace {

constexpr int kUserLevel = 3;
constexpr int kAdminLevel = 1;
// The edit box's write controls, hidden while Auto Write is checked.
constexpr int kEditWriteControls[] = {9, 12};

int MainMenuBarHandle()
{
    // Uses panel1's own menu bar, and falls back to mBarHandle when panel1 is not built or has no
    // bar.
    const int bar = panel1 > 0 ? GetPanelMenuBar(panel1) : 0;
    return bar > 0 ? bar : mBarHandle;
}

// A fill of the parameter tree must not run beside one of a sequencer tick:
// the timer is held off meanwhile and left as it was.
void RebuildParameterTree(int mask)
{
    // A failed read counts as off, so the timer is then neither stopped nor switched on again
    // here.
    int enabled = 0;
    if (GetAsyncTimerAttribute(timerID, ASYNC_ATTR_ENABLED, &enabled) != 0)
        enabled = 0;
    if (enabled)
        SetAsyncTimerAttribute(timerID, ASYNC_ATTR_ENABLED, 0);
    // Switching the timer off does not end a tick that is already running, so the fill waits for
    // that tick to finish.
    WaitUntilNoTick();
    FillListTree(panel10, mask, lVar, 0);
    if (enabled)
        SetAsyncTimerAttribute(timerID, ASYNC_ATTR_ENABLED, 1);
}

void EnterAdministratorMode()
{
    admin = kAdminLevel;
    RebuildParameterTree(admin);
    SetMenuBarAttribute(MainMenuBarHandle(), MENU_OPTIONS_AUTO_WRITE, ATTR_DIMMED, 0);
}

void EnterUserMode()
{
    admin = kUserLevel;
    RebuildParameterTree(admin);
    const int bar = MainMenuBarHandle();
    int checked = 0;
    if (GetMenuBarAttribute(bar, MENU_OPTIONS_AUTO_WRITE, ATTR_CHECKED, &checked) == 0 && checked) {
        SetMenuBarAttribute(bar, MENU_OPTIONS_AUTO_WRITE, ATTR_CHECKED, 0);
        for (int control : kEditWriteControls)
            SetCtrlAttribute(panel2, control, ATTR_VISIBLE, 1);
    }
    SetMenuBarAttribute(bar, MENU_OPTIONS_AUTO_WRITE, ATTR_DIMMED, 1);
}

int HexDigit(char c)
{
    // Maps '0'..'9' to 0..9 and 'A'..'F' to 10..15. For example, 'A' is 0x41; minus 7 gives 0x3A,
    // and minus 0x30 gives 10.
    int code = static_cast<unsigned char>(c);
    if (code > 0x40)
        code -= 7;
    return code - 0x30;
}

} // namespace

void ReadAdminKeyTable(std::uint32_t keys[AdminKeyCount])
{
    for (int k = 0; k < AdminKeyCount; ++k) {
        keys[k] = AdminKeyTable[k];
        const std::string name = kAdminKeyValuePrefix + std::to_string(k);
        unsigned long value = 0;
        if (RegReadULong(HKEY_LOCAL_MACHINE, kProductKey, name.c_str(), &value) == 0)
            keys[k] = static_cast<std::uint32_t>(value);
    }
}

int BuildAdminReference(const char *token, const std::uint32_t keys[AdminKeyCount], char *reference,
                        int bufferSize)
{
    if (reference == nullptr || bufferSize <= 0)
        return 0;
    reference[0] = '\0';
    if (token == nullptr)
        return 0;
    // An odd last digit is ignored, so a 7-digit token gives at most 3 characters.
    const int pairs = static_cast<int>(std::strlen(token) / 2);
    int length = 0;
    // The key index wraps after AdminKeyCount, so the sixth pair uses key 0 again. For example,
    // the pair "4F" gives 4*16+15 = 79, which is XORed with the low byte of its key.
    for (int i = 0, k = 0; i < pairs && length < bufferSize - 1; ++i, k = (k + 1) % AdminKeyCount) {
        const int value = HexDigit(token[2 * i]) * 16 + HexDigit(token[2 * i + 1]);
        const char c = static_cast<char>((static_cast<std::uint32_t>(value) ^ keys[k]) & 0xFFu);
        // A pair that decodes to zero ends the reference early.
        if (c == '\0')
            break;
        reference[length++] = c;
    }
    reference[length] = '\0';
    return length;
}

int CheckPasswordAndSetAdmin(const char *typed)
{
    char work[256] = {};
    if (typed != nullptr)
        std::strncpy(work, typed, sizeof work - 1);

    // The buffer is one byte longer than the configuration field, so the zero-filled copy is
    // always terminated; with no configuration loaded it stays empty.
    char token[sizeof pConfig->adminPasswordToken + 1] = {};
    if (pConfig)
        std::memcpy(token, pConfig->adminPasswordToken, sizeof pConfig->adminPasswordToken);
    std::uint32_t keys[AdminKeyCount];
    ReadAdminKeyTable(keys);
    // The reference is never longer than half the token, so a buffer of the token's size holds all
    // of it.
    char reference[sizeof token] = {};
    BuildAdminReference(token, keys, reference, sizeof reference);

    // An empty reference (no configuration loaded) matches nothing.
    const bool match = reference[0] != '\0' && std::strcmp(reference, work) == 0;
    WipeBuffer(work, sizeof work);
    WipeBuffer(reference, sizeof reference);

    // A match while already administrator, or a mismatch while user, leaves the mode as it is.
    if (admin == kUserLevel && match)
        EnterAdministratorMode();
    else if (admin == kAdminLevel && !match)
        EnterUserMode();
    return 0;
}

void PassWord(int, int, void *, int)
{
    DisplayPanel(panel5);
    PasswordCtrl_SetAttribute(panel5, g_passwordICtrlID, ATTR_PASSWORD_VAL, "");
    SetActiveCtrl(panel5, g_passwordICtrlID);
}

int PassWordReady(int, int, int event, void *, int, int)
{
    if (event != EVENT_COMMIT)
        return 0;
    // Enter on the focused OK button reaches the panel first and then commits
    // the button; the second commit finds the dialog closed.
    int visible = 0;
    // This check also catches the Enter forwarded by PasswordControll after the dialog is already
    // hidden.
    if (GetPanelAttribute(panel5, ATTR_VISIBLE, &visible) != 0 || !visible)
        return 0;
    PasswordCtrl_GetAttribute(panel5, g_passwordICtrlID, ATTR_PASSWORD_VAL, g_passwordVal, sizeof g_passwordVal);
    HidePanel(panel5);
    CheckPasswordAndSetAdmin(g_passwordVal);
    // The global copy is wiped right after the check, so the typed text does not outlive it.
    WipeBuffer(g_passwordVal, sizeof g_passwordVal);
    PasswordCtrl_SetAttribute(panel5, g_passwordICtrlID, ATTR_PASSWORD_VAL, "");
    return 0;
}

int PasswordControll(int panel, int event, void *callbackData, int, int eventData2)
{
    if (event == EVENT_KEYPRESS && GetKeyPressEventVirtualKey(eventData2) == VAL_ENTER_VKEY) {
        // Enter goes through the OK button's commit path, so both ways do exactly the same.
        PassWordReady(panel, PASSWORD_OK, EVENT_COMMIT, callbackData, 0, 0);
    } else if (event == EVENT_CLOSE) {
        // closed without a check
        HidePanel(panel5);
        PasswordCtrl_SetAttribute(panel5, g_passwordICtrlID, ATTR_PASSWORD_VAL, "");
    }
    return 0;
}
