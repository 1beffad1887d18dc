/*
 * Converts raw device values to physical values and back, rounds and counts display decimals, and
 * places panels and controls on screen. FM_DigiToVal decodes sign and word width, then applies
 * reciprocal, square, factor and offset. FM_ValToDigi undoes these steps in reverse order and
 * rounds through RoundToRaw. Both conversions report failure as DIGITS_NOT_READ, and a zero in a
 * reciprocal parameter also raises a popup. The placing functions read the panel's current height
 * and width, so controls follow the panel's size at the time of the call.
 */
#include "model/fenmorabox.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <string>

#include "app/PanelAdjustment.h"
#include "app/settings.h"
#include "model/parameter_model.h"
#include "platform/ui/userint.h"

namespace {

void ShowError(int line, const char *text)
{
    // The number given becomes part of the title; for example, 392 yields "Error! (fenmorabox
    // 392)".
    const std::string title = "Error! (fenmorabox " + std::to_string(line) + ")";
    MessagePopup(title.c_str(), text);
}

const char kZeroInvalid[] = "     0 is an invalid parameter value";

// Rounds half away from zero into a raw value. Unsigned two-word values
// may use the full 32 bits and are kept as their bit pattern. False when
// the value is not finite or does not fit.
bool RoundToRaw(double x, bool unsignedTwoWord, std::int32_t *raw)
{
    if (!std::isfinite(x))
        return false;
    const double r = std::round(x);
    // An unsigned two-word value may reach 4294967295. Going through int64 and uint32 keeps its
    // bit pattern, so 3000000000 is stored as -1294967296.
    const double high = unsignedTwoWord ? 4294967295.0 : 2147483647.0;
    if (r < -2147483648.0 || r > high)
        return false;
    const auto wide = static_cast<std::int64_t>(r);
    *raw = static_cast<std::int32_t>(static_cast<std::uint32_t>(wide));
    return true;
}

} // namespace

double FM_DigiToVal(std::int32_t raw, std::uint32_t flags, double factor, double offset, int is16Bit)
{
    double x;
    if (flags & PF_SIGNED) {
        if (is16Bit) {
            // A single-word value above 0x7FFF is read as int16, so 0xFFFF gives -1. A two-word
            // value stays as it is.
            if (!(flags & PF_DOUBLE_WORD) && raw > 0x7FFF)
                x = static_cast<std::int16_t>(static_cast<std::uint16_t>(raw & 0xFFFF));
            else
                x = raw;
        } else if (flags & PF_DOUBLE_WORD) {
            // A two-word value has a 28-bit sign: 0xFFFFFFF gives -1. A single word uses 14 bits,
            // so 0x3FFF gives -1 in the next branch.
            x = raw > 0x7FFFFFF ? static_cast<double>(raw) - 0x10000000 : raw;
        } else {
            x = raw > 0x1FFF ? static_cast<double>(raw) - 0x4000 : raw;
        }
    } else if (is16Bit && (flags & PF_DOUBLE_WORD)) {
        // The full 32 bits count as unsigned, so raw -1 gives 4294967295.
        x = static_cast<std::uint32_t>(raw);
    } else {
        x = raw;
    }

    if (flags & PF_RECIPROCAL) {
        if (x == 0) {
            ShowError(392, kZeroInvalid);
            return static_cast<double>(DIGITS_NOT_READ);
        }
        x = 1.0 / x;
    }
    if (flags & PF_SQUARE)
        x = x * x;
    // For example, raw 200 with factor 0.5 and offset 10 gives 110.
    return x * factor + offset;
}

std::int32_t FM_ValToDigi(double physical, std::uint32_t flags, double factor, double offset)
{
    if (factor == 0)
        return DIGITS_NOT_READ;
    // Offset and factor come off first, then the square root, then the reciprocal: the reverse of
    // FM_DigiToVal.
    double x = (physical - offset) / factor;
    if (flags & PF_SQUARE) {
        if (x < 0)
            return DIGITS_NOT_READ;
        x = std::sqrt(x);
    }
    if (flags & PF_RECIPROCAL) {
        if (physical == 0) {
            ShowError(279, kZeroInvalid);
            return DIGITS_NOT_READ;
        }
        if (x == 0)
            return DIGITS_NOT_READ;
        x = 1.0 / x;
    }
    const bool unsignedTwoWord = (flags & PF_DOUBLE_WORD) && !(flags & PF_SIGNED);
    std::int32_t raw;
    if (!RoundToRaw(x, unsignedTwoWord, &raw))
        return DIGITS_NOT_READ;
    return raw;
}

double FM_RoundDoubleVal(double x, int n)
{
    if (n > 15)
        n = 15;
    const double p = std::pow(10.0, n);
    // The 5e-16 nudge lifts halves stored slightly low. With n = 1, 1.25 gives floor(13.0)/10 =
    // 1.3. With n = -1, 1234 gives 1230.
    return std::floor((x + 5e-16) * p + 0.5) / p;
}

double FM_RoundDoubleValDown(double x, int n)
{
    if (n > 15)
        n = 15;
    const double p = std::pow(10.0, n);
    const double t = (x + 5e-16) * p;
    // Cutting negative values toward zero: -1.27 with n = 1 gives floor(-11.7) = -12, so the
    // result is -1.2.
    const double cut = t >= 0 ? std::floor(t) : std::floor(t + 1 + 5e-16);
    return cut / p;
}

double FM_BuildAbsVal(double x)
{
    return x < 0 ? -x : x;
}

int FM_SnapPostDecPnt(double x, int n)
{
    if (n < 1 || !std::isfinite(x))
        return 0;
    if (n > 37)
        n = 37;
    double whole;
    const double f = std::modf(FM_BuildAbsVal(x), &whole);
    if (f == 0)
        return 0;
    char text[40];
    // The text reads "0.xxxx". Trailing zeros are stripped, and the "0." is not counted. For
    // example, 0.25 with n = 4 gives "0.2500", then "0.25", so 2 decimals. A fraction that rounds
    // to "1.000" leaves "1." and gives 0.
    std::memset(text, '0', sizeof text);
    const auto res = std::to_chars(text, text + sizeof text - 1, f, std::chars_format::fixed, n);
    if (res.ec != std::errc())
        return 0;
    *res.ptr = '\0';
    // This loop also clears the '0' fill that lies behind the terminator.
    for (int i = static_cast<int>(sizeof text) - 1; i >= 0; --i) {
        if (text[i] != '0' && text[i] != '\0')
            break;
        text[i] = '\0';
    }
    const int length = static_cast<int>(std::strlen(text)) - 2;
    return length > 0 ? length : 0;
}

int FM_DecomposeInt(int value, int position)
{
    if (value < 1)
        return -1;
    int top = 0;
    // top is the index of the highest digit; 4071 gives 3.
    for (int v = value; v >= 10; v /= 10)
        ++top;
    if (position > top)
        return -2;
    if (position < 0)
        position = 0;
    long long rest = value;
    long long power = 1;
    for (int i = 0; i < top; ++i)
        power *= 10;
    // Digits are peeled from the top down. For 4071 at position 1, the loop passes 4 and 0, then
    // returns 7.
    for (int p = top;; --p, power /= 10) {
        const long long digit = rest / power;
        rest -= digit * power;
        if (p == position)
            return static_cast<int>(digit);
    }
}

// ---- registry and sizing ------------------------------------------------------


int FM_CheckRegistryEntry(int *language)
{
    return ReadLanguageIndex(language);
}

int FM_WriteRegistryEntry(int language)
{
    // Any non-zero result from the write maps to -1.
    return WriteLanguageIndex(language) == 0 ? 0 : -1;
}

int FM_CalcXYPanelPos(int panel, int margin, int top)
{
    int screenHeight = 0, screenWidth = 0;
    if (GetDisplaySize(&screenHeight, &screenWidth) != 0)
        return -1;
    int titleAllowance = 0;
    if (GetPanelAttribute(panel, ATTR_MENU_HEIGHT, &titleAllowance) < 0)
        return -2;
    // The height is the screen height less top and title allowance, plus 12. For example, 1080 -
    // (40 + 20 - 12) = 1032.
    if (SetPanelAttribute(panel, ATTR_HEIGHT, screenHeight - (top + titleAllowance - 12)) < 0 ||
        SetPanelAttribute(panel, ATTR_WIDTH, screenWidth - 2 * margin) < 0)
        return -3;
    if (SetPanelAttribute(panel, ATTR_TOP, margin + top) < 0 ||
        SetPanelAttribute(panel, ATTR_LEFT, margin) < 0)
        return -4;
    return 0;
}

namespace {

int PerMille(int size, int perMille)
{
    // Rounds half away from zero: 125 per mille of 1000 px gives 125.
    return static_cast<int>(std::lround(static_cast<double>(size) * perMille / 1000.0));
}

CtrlRect ToPixels(int height, int width, CtrlRect r)
{
    return {PerMille(height, r.top), PerMille(width, r.left), PerMille(height, r.height),
            PerMille(width, r.width)};
}

}  // namespace

CtrlRect FM_SetCtrlSize(int panel, int control, CtrlRect perMille, int a, int b)
{
    int height = 0, width = 0;
    GetPanelAttribute(panel, ATTR_HEIGHT, &height);
    GetPanelAttribute(panel, ATTR_WIDTH, &width);
    // For example, height 800 with a = 30 and b = 20 gives a reference of 750. A top of 100‰
    // becomes 75 and is placed at 125.
    if (a != 0)
        height -= a;
    if (b != 0)
        height -= b;
    const CtrlRect px = ToPixels(height, width, perMille);
    const int shift = (a != 0 && b != 0) ? a + b : 0;
    SetCtrlAttribute(panel, control, ATTR_TOP, px.top + shift);
    SetCtrlAttribute(panel, control, ATTR_LEFT, px.left);
    SetCtrlAttribute(panel, control, ATTR_HEIGHT, px.height);
    SetCtrlAttribute(panel, control, ATTR_WIDTH, px.width);
    return px;
}

CtrlRect FM_SetTabCtrlSize(int panel, int tabControl, CtrlRect perMille)
{
    int height = 0, width = 0;
    GetPanelAttribute(panel, ATTR_HEIGHT, &height);
    GetPanelAttribute(panel, ATTR_WIDTH, &width);
    const CtrlRect px = ToPixels(height, width, perMille);
    // Only the interior bounds of the tab control are set.
    EasyTab_SetBounds(panel, tabControl, VAL_EASY_TAB_INTERIOR_BOUNDS, px.top, px.left, px.height,
                      px.width);
    return px;
}
