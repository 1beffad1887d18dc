#pragma once
// The parameter tree: its fixed layout, the rebuild and refresh of its rows,
// the identity rows, the clearing of all three trees, the memory of
// collapsed groups, the column design of the parameter and online trees,
// and the look-ups that turn one parameter into name, value text and unit.
//
// Layout of the parameter tree (control PANEL10_TREE of panel10):
//   item 0      device root, "Device:" or the device name; cell 1 link state
//     children  software-id row, hardware-id row, "File:" row (value 3)
//   "Parameter:" top-level; rows without a group are its children
//   groups      top-level items after it, one per "[PGrp_<language>]" line
// Parameter rows carry their list position as item value.
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>

#include "model/parameter_model.h"

// Tree images of the rows.
constexpr int ImageServiceParameter = 1;
constexpr int ImageParameter = 2;
constexpr int ImageChangedParameter = 3;
constexpr int ImageChangedServiceParameter = 4;
constexpr int ImageGroup = 5;
constexpr int ImageIdentityRow = 7;

// Text colour of the "Digit:" column and its cells.
constexpr int DigitColumnColour = 0x336699;

// Labels and values of the fixed items.
inline constexpr const char *kDeviceRootLabel = "Device:";
inline constexpr const char *kParameterHeadLabel = "Parameter:";
inline constexpr const char *kFileRowLabel = "File:";
inline constexpr const char *kDigitColumnHeader = "Digit:";
constexpr int FileRowValue = 3;
// Header of the online tree's hidden last column, the rows' sort keys.
inline constexpr const char *kSortKeyColumnHeader = "Sort key";

// Rebuilds (mode 0) or refreshes (any other mode) the parameter tree of
// panel with the visibility mask (admin) in language.
void FillListTree(int panel, int mask, int language, int mode);

// Identity rows below the device root. 0; -1 when the configuration lacks
// parameter 2 or 3. The two further arguments are not used.
int FillSoftHardIdTree(int language, ConnectInfo *connection = nullptr, int unused = 0);

// Empties all three trees down to their fixed items. Returns 0.
int ClearMainListControlls(void);

// A device for which no configuration is found: the trees keep nothing of
// another device; the root reads "Device:" with the device number, and the
// identity rows the device's software and hardware ids.
void ShowDeviceWithoutConfiguration(void);

// Collapsed top-level items of a tree: mode 0 remember, 1 restore,
// 2 forget. 0; -1 for another mode.
int ManageCollapsedTreeSiblings(int panel, int control, int mode);

// Column layout of the parameter tree and of the online tree with or
// without the "Digit:" column. Return 0.
int DesignTabPar(int digits);
int DesignTabMess(int digits);

// When line is the name line of parameter n, fills block (name, value
// text, unit) and returns the name, or "invalid" when the value has no
// value text; null otherwise (block untouched).
const char *SearchNumberInString(const char *line, std::uint32_t n, ParaTextBlock *block);

// Index of the description of n, -1 when none. unit (at least 20
// characters, may be null) receives its unit; "-" becomes a blank.
int FindUnitForNumber(std::uint32_t n, char *unit);

// Value text and unit of n into block: from the model when given is 0
// (the value used goes to *raw), else from *raw.
void GetValueFormatedInString(std::uint32_t n, std::int32_t *raw, int given, ParaTextBlock *block);

// digitValue of the first of the first count descriptions with number n
// into *raw; its index, or -1 (*raw untouched).
int ShowDigitValue(std::uint32_t n, std::int32_t *raw, int count);

// Index of the name line of n among count lines of width bytes each
// (value-text lines skipped), -1 when none.
int SearchNumberAndReturnIndex(const char *lines, std::size_t width, int count, int n);
template <std::size_t W>
int SearchNumberAndReturnIndex(const char (*lines)[W], int count, int n)
{
    return SearchNumberAndReturnIndex(lines[0], W, count, n);
}
inline int SearchNumberAndReturnIndex(const NameLine *lines, int count, int n)
{
    return SearchNumberAndReturnIndex(lines->data(), sizeof(NameLine), count, n);
}

// Copies source (at most 99 characters) into destination (at least 100)
// with every '_' as a blank. Returns 0.
int ReplaceUnderlines(const char *source, char *destination);

// ---- shared by the parameter, online and fault trees -------------------------

// The name of n from the language's name lines (first paraCount +
// extraNameLines), or null when it has none.
const char *FindNameLine(int language, std::uint32_t n, int lines);
// The name text of a name line: after its first tab, else after the number.
std::string NameOfLine(const char *line);
// The help line of n among the language's first paraCount help lines:
// true with tip = the text after the tab (prefixed "[n] " when bracketed),
// or the number text when no tab follows the number.
bool FindHelpText(int language, std::uint32_t n, bool bracketed, std::string *tip);

// DigitsToPhys for a display, over count descriptions. A reciprocal
// parameter whose raw value is 0 cannot be converted: it shows "invalid"
// (status -2), and the error is shown once per parameter until
// ForgetConversionReports, so cyclic fills never pile up pop-ups.
int ConvertForDisplay(std::int32_t number, std::int32_t raw, int count, char *text, std::size_t size);
void ForgetConversionReports(void);

// Index of the column with that header (from column 1), -1 when none.
int FindTreeColumn(int panel, int control, const char *header);

// Rows of a tree by item value, first in display order, among the children
// of top-level items from index from on: a group item whose number equals a
// list position, the identity rows and the "File:" row are never taken for
// a row.
std::unordered_map<int, int> RowsByValue(int panel, int control, int from = 0);

// The part of a path after its last separator ('/' or '\\'); the whole
// path when it has none.
const char *FileNamePart(const char *path);

// Appends the "File:" row (item value 3) with that label below the device
// root of the parameter tree, showing the loaded file's name.
void AppendFileRow(const char *label = kFileRowLabel);
