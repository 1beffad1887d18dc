#pragma once
// Helper box: numeric helpers for values, digits and rounding.

#include <cstdint>

// Raw device value to physical value by sign and word width, reciprocal,
// square, factor and offset. A zero raw value of a reciprocal parameter
// shows a message and gives DIGITS_NOT_READ as a double.
double FM_DigiToVal(std::int32_t raw, std::uint32_t flags, double factor, double offset, int is16Bit);

// Physical value back to the raw value, rounded half away from zero.
// DIGITS_NOT_READ when it cannot be converted: physical 0 of a reciprocal
// parameter (message), factor 0, square root of a negative, or a result that
// is not finite or does not fit the raw value.
std::int32_t FM_ValToDigi(double physical, std::uint32_t flags, double factor, double offset);

// x rounded to n decimals, halves up; n above 15 counts as 15, negative n
// round to tens, hundreds, ...
double FM_RoundDoubleVal(double x, int n);

// x cut to n decimals (see the rounding rules of the conversions: negative
// values become floor + 1).
double FM_RoundDoubleValDown(double x, int n);

// Magnitude of x.
double FM_BuildAbsVal(double x);

// Decimals (at most n, n at most 37) that the fraction of x needs.
int FM_SnapPostDecPnt(double x, int n);

// Decimal digit of value at position (0 = units; negative gives the units).
// -1 for a value below 1, -2 for a position above the top digit.
int FM_DecomposeInt(int value, int position);

// ---- registry and sizing ------------------------------------------------------

// The language index kept in the registry ("Language" under the product's
// Language key). 0 read and set; -1 the value cannot be read (missing, or a
// text of more than 4 characters), language unchanged; -2 not a number.
int FM_CheckRegistryEntry(int *language);
// 0 written; -1 the write failed.
int FM_WriteRegistryEntry(int language);

// Sizes a panel to the screen less margin on each side and less the top
// offset and the title allowance (panel attribute 579), and places it at
// (margin + top, margin). 0 placed; -1 no screen size; -2 attribute 579 not
// readable; -3 the size or -4 the position could not be set.
int FM_CalcXYPanelPos(int panel, int margin, int top);

// A rectangle; in per mille of the panel's size as input of the placing
// functions, in pixels as their result.
struct CtrlRect {
    int top;
    int left;
    int height;
    int width;
};

// Places a control by per-mille bounds of its panel. Non-zero offsets a and
// b shrink the reference height; when both are given the control also
// moves down by a + b. The result holds the pixel bounds, its top without
// the offsets.
CtrlRect FM_SetCtrlSize(int panel, int control, CtrlRect perMille, int a, int b);
// The same rule without offsets for the interior bounds of a tab control.
CtrlRect FM_SetTabCtrlSize(int panel, int tabControl, CtrlRect perMille);
