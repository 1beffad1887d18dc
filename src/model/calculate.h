#pragma once
// Conversion between a parameter's raw device value (digits) and its
// physical value, with the display rounding to significant digits.

#include <cstddef>
#include <cstdint>

#include "connection/connect.h"

// Converts the raw value of parameter number, found among the first count
// descriptions, into its display text (cut to textSize - 1 characters).
// Stores digitValue and physValue in the description; sets *outOfRange to 1
// when the raw value lies outside the limits (never to 0).
// 2 done; -2 value text not found (text "invalid"); -4 number not described.
int DigitsToPhys(std::int32_t number, const std::int32_t *raw, int count, char *text,
                 std::size_t textSize, int *outOfRange);
template <std::size_t N>
int DigitsToPhys(std::int32_t number, const std::int32_t *raw, int count, char (&text)[N], int *outOfRange)
{
    return DigitsToPhys(number, raw, count, text, N, outOfRange);
}

// The display rounding: rounds v to sigDigits significant digits (at most
// 15 decimals) and gives the decimals to show (0 for whole tens, hundreds).
int DisplayDecimals(double *v, std::uint32_t sigDigits);

// As DigitsToPhys, but writes nothing into the description.
int DigitsToPhysII(std::int32_t number, std::int32_t raw, int count, char *text,
                   std::size_t textSize, int *outOfRange);
template <std::size_t N>
int DigitsToPhysII(std::int32_t number, std::int32_t raw, int count, char (&text)[N], int *outOfRange)
{
    return DigitsToPhysII(number, raw, count, text, N, outOfRange);
}

// Checks a raw value against the limits of description index: 0 inside,
// -1 outside, and with clamp set the value becomes the violated limit.
// Unsigned two-word values of the 16-bit word size compare unsigned.
int MinMax(int index, std::int32_t *raw, int clamp);

// Value-text key "number.value"; returns its length.
int FormatStringParameterNo(int number, int value, char *key, std::size_t keySize);
template <std::size_t N>
int FormatStringParameterNo(int number, int value, char (&key)[N])
{
    return FormatStringParameterNo(number, value, key, N);
}

// Removes trailing zeros of the fraction and a point left bare.
// 1 when a fraction digit remains, else 0.
int TreatZero(char *text);

// Converts physValue of description index back into the digits of its entry
// in list (found by parameter number), clamped to the limits.
// 0 stored; 1 nothing stored (PF_NO_CONVERSION); -1 nothing stored: the
// value cannot be converted (message) or the list lacks the parameter.
int PhysToDigits(ParaListEntry *list, int index);

// Decimal exponent of value, for the display of the limits.
int RoundUp(int *exponent, float value);

// Decimals for s significant digits at the exponent; may round value to
// tens, hundreds, ... when the exponent exceeds s. Returns 0.
int BuildValue(int *decimals, int exponent, int s, double *value);
