/*
 * Converts between a parameter's raw device value and its physical text, using the descriptions in
 * pConfigPara and the link's word size. Convert finds the description, sign-adjusts the raw value
 * and checks it against the limits. It then either looks up the text of a text parameter or
 * scales, rounds to the significant digits and formats the number. DigitsToPhys also stores the
 * raw and shown values in the description; DigitsToPhysII leaves it unchanged. PhysToDigits goes
 * the other way, from the stored physical value to a raw value clamped to the limits and written
 * into a list entry.
 */
#include "model/calculate.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "model/fenmorabox.h"
#include "model/lookup_index.h"
#include "model/parameter_model.h"
#include "platform/ui/userint.h"

namespace {

// Title numbers of the messages, fixed: an edit of this file never
// changes a title the user reads or a report quotes.
constexpr int LineReciprocalZero = 390;
constexpr int LineFactorZero = 247;
constexpr int LineNotConvertible = 251;

// The title carries the fixed number, e.g. "Error! (calculate 390)".
void ShowError(int line, const char *text)
{
    const std::string title = "Error! (calculate " + std::to_string(line) + ")";
    MessagePopup(title.c_str(), text);
}

// snprintf truncates to size - 1 characters and always terminates.
void CopyBounded(char *dest, std::size_t size, const char *src)
{
    if (dest == nullptr || size == 0)
        return;
    std::snprintf(dest, size, "%s", src);
}

bool Is16Bit()
{
    return WordSize() == WORD_SIZE_16_BIT;
}

// The raw value as the limits see it: sign-extended by word size and flags.
std::int32_t SignAdjusted(std::int32_t s, std::uint32_t flags, bool is16Bit)
{
    if (!(flags & PF_SIGNED))
        return s;
    if (is16Bit) {
        // A single 16-bit word above 0x7FFF is read as negative, e.g. 0xFFFF gives -1 and 0x8000
        // gives -32768; a 16-bit double word stays as it is.
        if (!(flags & PF_DOUBLE_WORD) && s > 0x7FFF)
            return static_cast<std::int16_t>(static_cast<std::uint16_t>(s & 0xFFFF));
        return s;
    }
    if (flags & PF_DOUBLE_WORD)
        return s > 0x7FFFFFF ? s - 0x10000000 : s;
    // e.g. 0x2000 (8192) gives 8192 - 16384 = -8192, and 0x3FFF gives -1.
    return s > 0x1FFF ? s - 0x4000 : s;
}

// Position of the first of the first count descriptions with that number.
int FindDescription(std::int32_t number, int count)
{
    // count is clamped to 0..size, so a negative or oversized count never reads past the
    // descriptions.
    std::size_t n = count > 0 ? static_cast<std::size_t>(count) : 0;
    if (n > pConfigPara.size())
        n = pConfigPara.size();
    if (number < 0)
        return -1;
    const int indexed = IndexedDescription(static_cast<std::uint32_t>(number));
    // The scan starts where ScanStart places it from the index lookup and runs to n, so the first
    // match at or after that start is returned.
    const std::size_t from = ScanStart(indexed, n);
    for (std::size_t i = from; i < n; ++i) {
        if (static_cast<std::int64_t>(pConfigPara[i].paraNumber) == number)
            return static_cast<int>(i);
    }
    return -1;
}

// Formats v with d decimals in the C locale (a desktop locale may use a
// decimal comma, which the point-based rounding below does not expect).
void FormatFixed(double v, int d, char *buffer, std::size_t size)
{
    // One byte is kept back for the terminator; when the digits do not fit, the shorter %g form is
    // used.
    const auto res = std::to_chars(buffer, buffer + size - 1, v, std::chars_format::fixed, d);
    if (res.ec != std::errc()) {
        std::snprintf(buffer, size, "%g", v);
        return;
    }
    *res.ptr = '\0';
}

double ReadBack(const char *text)
{
    double value = 0;
    // Parsing is in the C locale, like the formatting; text that does not parse leaves 0.
    std::from_chars(text, text + std::strlen(text), value);
    return value;
}

// The common path of both conversions; store says whether the description
// receives the raw and physical value.
int Convert(std::int32_t number, std::int32_t raw, int count, char *text, std::size_t textSize,
            int *outOfRange, bool store)
{
    const int index = FindDescription(number, count);
    if (index < 0)
        return -4;
    ConfigParameter &r = pConfigPara[static_cast<std::size_t>(index)];
    const bool is16Bit = Is16Bit();
    if (store)
        r.digitValue = raw;

    std::int32_t s = SignAdjusted(raw, r.paraFlags, is16Bit);
    // Out-of-range values are only reported, never clamped here, and outOfRange is never cleared,
    // so the caller must zero it first.
    if (MinMax(index, &s, 0) == -1 && outOfRange != nullptr)
        *outOfRange = 1;

    if (r.paraFlags & PF_TEXT) {
        char key[32];
        FormatStringParameterNo(number, raw, key);
        const int lines = static_cast<int>(pConfig->paraCount + pConfig->extraNameLines);
        const int found = SearchFloatNumberInString(lVar, lines, key, text, textSize);
        if (store)
            r.physValue = raw;
        // Any search result other than -2 is reported as 2.
        return found == -2 ? -2 : 2;
    }

    double v = FM_DigiToVal(raw, r.paraFlags, r.physFactor, r.physOffset, is16Bit ? 1 : 0);
    const int d = DisplayDecimals(&v, r.sigDigits);

    char buffer[768];
    FormatFixed(v, d, buffer, sizeof buffer);
    TreatZero(buffer);
    // physValue is read back from the shown text, so it matches what the user sees, e.g. 10 with 3
    // significant digits becomes "10.0", then "10", then 10.
    const double shown = ReadBack(buffer);
    if (store)
        r.physValue = shown;

    if (r.paraFlags & PF_IP_ADDRESS) {
        const auto a = static_cast<std::uint32_t>(store ? r.digitValue : raw);
        std::snprintf(buffer, sizeof buffer, "%u.%u.%u.%u", (a >> 24) & 0xFFu, (a >> 16) & 0xFFu,
                      (a >> 8) & 0xFFu, a & 0xFFu);
    }
    CopyBounded(text, textSize, buffer);
    return 2;
}

} // namespace

int DisplayDecimals(double *v, std::uint32_t sigDigits)
{
    // Zero and non-finite values keep their value and get no decimals.
    if (*v == 0 || !std::isfinite(*v))
        return 0;
    const double l = std::log10(FM_BuildAbsVal(*v));
    // d is the significant digits minus the rounded-down magnitude; e.g. v = 10 with 3 significant
    // digits gives l + 1 = 2 and d = 1.
    double d = static_cast<double>(sigDigits) - FM_RoundDoubleValDown(*v < 1.0 ? l : l + 1, 0);
    // The rounding stops at 15 decimals; more would only show noise.
    d = std::clamp(d, -400.0, 15.0);
    *v = FM_RoundDoubleVal(*v, static_cast<int>(d));
    // A negative d still goes to the rounding, but 0 decimals are returned.
    return d < 0 ? 0 : static_cast<int>(d);
}

int DigitsToPhys(std::int32_t number, const std::int32_t *raw, int count, char *text,
                 std::size_t textSize, int *outOfRange)
{
    if (raw == nullptr)
        return -4;
    return Convert(number, *raw, count, text, textSize, outOfRange, true);
}

int DigitsToPhysII(std::int32_t number, std::int32_t raw, int count, char *text,
                   std::size_t textSize, int *outOfRange)
{
    return Convert(number, raw, count, text, textSize, outOfRange, false);
}

int MinMax(int index, std::int32_t *raw, int clamp)
{
    if (raw == nullptr || index < 0 || static_cast<std::size_t>(index) >= pConfigPara.size())
        return 0;
    const ConfigParameter &r = pConfigPara[static_cast<std::size_t>(index)];
    // A 16-bit unsigned double word is compared as unsigned, e.g. raw -1 is read as 4294967295 and
    // lies above any lower maximum.
    const bool asUnsigned = Is16Bit() && (r.paraFlags & PF_DOUBLE_WORD) && !(r.paraFlags & PF_SIGNED);
    bool below, above;
    if (asUnsigned) {
        const auto v = static_cast<std::uint32_t>(*raw);
        below = v < static_cast<std::uint32_t>(r.minDigits);
        above = v > static_cast<std::uint32_t>(r.maxDigits);
    } else {
        below = *raw < r.minDigits;
        above = *raw > r.maxDigits;
    }
    // The lower limit is checked first; -1 is returned whether or not the value is clamped.
    if (below) {
        if (clamp)
            *raw = r.minDigits;
        return -1;
    }
    if (above) {
        if (clamp)
            *raw = r.maxDigits;
        return -1;
    }
    return 0;
}

int FormatStringParameterNo(int number, int value, char *key, std::size_t keySize)
{
    if (key == nullptr || keySize == 0)
        return 0;
    // The key is "number.value", e.g. 12 and 3 give "12.3"; the return is its length.
    std::snprintf(key, keySize, "%d.%d", number, value);
    return static_cast<int>(std::strlen(key));
}

int TreatZero(char *text)
{
    if (text == nullptr)
        return 0;
    char *point = std::strchr(text, '.');
    if (point == nullptr)
        return 0;
    bool cut = false;
    // Trailing zeros are cut from the end: "2.500" becomes "2.5" and returns 1, and "2.000"
    // becomes "2" and returns 0.
    for (char *p = text + std::strlen(text) - 1; p > point; --p) {
        if (*p != '0')
            return 1;
        *p = '\0';
        cut = true;
    }
    if (cut)
        *point = '\0';
    return 0;
}

int PhysToDigits(ParaListEntry *list, int index)
{
    if (list == nullptr || index < 0 || static_cast<std::size_t>(index) >= pConfigPara.size())
        return -1;
    const ConfigParameter &r = pConfigPara[static_cast<std::size_t>(index)];
    std::int32_t found = 0;
    // e is the position in list that is written below; found is not used.
    const int e = FindValueForNumber(static_cast<std::int32_t>(r.paraNumber), &found);
    // A position from the fault list does not index the read/write list.
    if (e < 0 || (list == pParalist.data() && static_cast<std::size_t>(e) >= pParalist.size()))
        return -1;

    bool factorZero = false;
    bool negativeRoot = false;
    double x;
    if (r.paraFlags & PF_TEXT) {
        x = r.physValue;
    } else {
        factorZero = r.physFactor == 0;
        // A zero factor is only noted here; its message comes after the PF_NO_CONVERSION check.
        x = (r.physValue - r.physOffset) / r.physFactor;
    }
    // The square root is applied only when x is not negative; a negative x is reported below.
    if (r.paraFlags & PF_SQUARE) {
        if (x < 0)
            negativeRoot = true;
        else
            x = std::sqrt(x);
    }
    if (r.paraFlags & PF_RECIPROCAL) {
        // The test is on physValue, not on x, e.g. a physical value of 0 is refused even when the
        // offset is not 0.
        if (r.physValue == 0) {
            ShowError(LineReciprocalZero, "     0 is an invalid parameter value");
            return -1;
        }
        x = 1.0 / x;
    }
    // Returns 1 without writing the list, before any check of the factor or of x.
    if (r.paraFlags & PF_NO_CONVERSION)
        return 1;

    if (factorZero) {
        ShowError(LineFactorZero, "     the parameter's factor is 0");
        return -1;
    }
    if (negativeRoot || !std::isfinite(x)) {
        ShowError(LineNotConvertible, "     the value cannot be converted");
        return -1;
    }

    // Beyond what a raw value holds the limit applies, as for any value
    // beyond the limits.
    const bool asUnsigned = Is16Bit() && (r.paraFlags & PF_DOUBLE_WORD) && !(r.paraFlags & PF_SIGNED);
    // The bounds are the range the raw type holds: 0..4294967295 for unsigned 16-bit double words,
    // and the signed 32-bit range otherwise.
    const double low = asUnsigned ? 0.0 : -2147483648.0;
    const double high = asUnsigned ? 4294967295.0 : 2147483647.0;
    const double rounded = std::round(x);
    std::int32_t digits;
    if (rounded < low)
        digits = r.minDigits;
    else if (rounded > high)
        digits = r.maxDigits;
    else
        digits = static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::int64_t>(rounded)));
    // The value is clamped to the description's limits before it is written.
    MinMax(index, &digits, 1);
    list[e].digitValue = digits;
    return 0;
}

int RoundUp(int *exponent, float value)
{
    if (exponent == nullptr)
        return 0;
    if (value == 0) {
        *exponent = 0;
        return 0;
    }
    const float l = std::log10(std::fabs(value));
    if (!std::isfinite(l)) {
        *exponent = 0;
        return 0;
    }
    // e.g. 250: l is 2.398 and n is 2, so the exponent is int(3.398) = 3; 0.05: l is -1.301, so
    // the exponent is int(-2.301) = -2.
    const float n = std::round(l);
    if (n >= 0)
        *exponent = static_cast<int>(l + 1);
    else if (l == std::floor(l))
        *exponent = static_cast<int>(n);
    else
        *exponent = static_cast<int>(l - 1);
    return 0;
}

int BuildValue(int *decimals, int exponent, int s, double *value)
{
    if (decimals == nullptr || value == nullptr)
        return 0;
    // With exponent -2 and s 3 the decimals are 2 + 3 - 1 = 4; with s 4 and exponent 3 they are 1.
    if (s == 0) {
        *decimals = 0;
    } else if (exponent < 0) {
        *decimals = -exponent + s - 1;
    } else if (s - exponent < 0) {
        // e.g. s 2 and exponent 4 give p = 100, so 12345 becomes round(123.45) * 100 = 12300.
        const double p = std::pow(10.0, exponent - s);
        *value = std::round(*value / p) * p;
        *decimals = 0;
    } else if (*value == 0 || s == exponent) {
        *decimals = 0;
    } else {
        *decimals = s - exponent;
    }
    return 0;
}
