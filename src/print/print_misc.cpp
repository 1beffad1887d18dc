/*
 * Parses column formats and reads tree cells for the print-outs. FieldStart and ParseStringFmtSpec
 * split a format into ";"-ended fields. ReadFmtSpecInIntArr reads the "&"-joined column numbers,
 * and GetStringFromTreeCtrl fetches those columns through CellText and joins the non-empty texts.
 * CountTreeEntries and CheckForValues find the labelled item with GetTreeItemFromLabel, then count
 * or scan the items after it by list index.
 */
#include "print/print_misc.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "model/parameter_model.h"
#include "platform/ui/userint.h"

namespace {

// A column number: decimal digits up to "&", ";" or ">".
int ReadColumn(const char *p)
{
    // strtol stops at the first non-digit, so "12&3;" gives 12; text with no leading digits gives
    // 0.
    return static_cast<int>(std::strtol(p, nullptr, 10));
}

// The text of a cell (column 0: the label), empty on a bad address.
std::string CellText(int panel, int control, int item, int column)
{
    // The first call asks for the length; the second fetches the text with one byte more for its
    // end.
    int length = 0;
    int rc = column == 0 ? GetTreeItemAttribute(panel, control, item, ATTR_LABEL_TEXT_LENGTH, &length)
                         : GetTreeCellAttribute(panel, control, item, column, ATTR_LABEL_TEXT_LENGTH, &length);
    if (rc != 0 || length <= 0)
        return {};
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    rc = column == 0 ? GetTreeItemAttribute(panel, control, item, ATTR_LABEL_TEXT, text.data(), length + 1)
                     : GetTreeCellAttribute(panel, control, item, column, ATTR_LABEL_TEXT, text.data(), length + 1);
    if (rc != 0)
        return {};
    // Trims to the text actually written, in case it is shorter than the reported length.
    text.resize(std::strlen(text.c_str()));
    return text;
}

// Only ";"-ended text counts as a field: "0;1&2;" has 2 and "0;1" has 1.
int FieldCount(const char *format)
{
    return format ? FindStringRepetitions(format, ";") : 0;
}

// Start of the k-th field (from 0), null when there is none.
const char *FieldStart(const char *format, int k)
{
    if (!format || k < 0 || k >= FieldCount(format))
        return nullptr;
    const char *p = format;
    // Each step passes one ";"; since k < FieldCount, strchr always finds one.
    for (int i = 0; i < k; ++i)
        p = std::strchr(p, ';') + 1;
    return p;
}

int ItemCount(int panel, int control)
{
    int count = 0;
    return GetNumListItems(panel, control, &count) == 0 ? count : 0;
}

int LabelledItem(int panel, int control, const char *label)
{
    int index = -1;
    // A null label is searched as an empty one.
    if (GetTreeItemFromLabel(panel, control, VAL_ALL, 0, label ? label : "", &index) != 0)
        return -1;
    return index;
}

}  // namespace

int FindStringRepetitions(const char *text, const char *pattern)
{
    if (!text || !pattern || !*pattern)
        return 0;
    int hits = 0;
    // Restarting one byte after each hit counts overlapping matches: "aa" occurs twice in "aaa".
    for (std::size_t at = FindNoCase(text, pattern); at != std::string_view::npos;
         at = FindNoCase(text, pattern, at + 1))
        ++hits;
    return hits;
}

int ReadFmtSpecInIntArr(const char *format, int *columns)
{
    if (!format || !columns)
        return 0;
    // With no "&" there is one column; the count is capped so columns never overflows.
    int count = FindStringRepetitions(format, "&") + 1;
    if (count > MaxFormatColumns)
        count = MaxFormatColumns;
    const char *p = format;
    for (int i = 0; i < count; ++i) {
        columns[i] = ReadColumn(p);
        const char *amp = std::strchr(p, '&');
        // The last number has no "&" after it, so the loop ends there.
        if (!amp)
            break;
        p = amp + 1;
    }
    return 0;
}

int GetStringFromTreeCtrl(int panel, int control, int item, const char *format, char *text, int *length)
{
    int columns[MaxFormatColumns] = {};
    // This is the same count ReadFmtSpecInIntArr uses, so columns[0..count) are all filled.
    int count = FindStringRepetitions(format, "&") + 1;
    if (count > MaxFormatColumns)
        count = MaxFormatColumns;
    ReadFmtSpecInIntArr(format, columns);

    std::string joined;
    std::size_t sum = 0;
    for (int i = 0; i < count; ++i) {
        const std::string cell = CellText(panel, control, item, columns[i]);
        sum += cell.size();
        // Empty cells add nothing and get no blank. For "1&2;" with cells "12" and "mV" the text
        // is "12 mV".
        if (cell.empty())
            continue;
        if (i > 0)
            joined += ' ';
        joined += cell;
    }
    // Room for every joining blank and the end, never less than for two
    // columns.
    const int room = sum == 0 ? 0 : static_cast<int>(sum) + (count > 2 ? count : 2);
    if (length)
        *length = room;
    if (text) {
        text[0] = '\0';
        if (room > 0)
            std::memcpy(text, joined.c_str(), joined.size() + 1);
    }
    return 0;
}

int CountTreeEntries(int panel, int control, const char *label)
{
    const int index = LabelledItem(panel, control, label);
    if (index < 0)
        return -1;
    // The labelled index is counted from itself to the list end: label at 4 of 10 items gives 6.
    return ItemCount(panel, control) - index;
}

int CheckForValues(int panel, int control, int column, const char *label)
{
    const int index = LabelledItem(panel, control, label);
    if (index < 0)
        return 0;
    const int total = ItemCount(panel, control);
    // The scan starts after the labelled item and stops at the first non-empty cell.
    for (int i = index + 1; i < total; ++i)
        if (!CellText(panel, control, i, column).empty())
            return 1;
    return 0;
}

int ParseStringFmtSpec(const char *format, int k, char *field, int size)
{
    const char *p = FieldStart(format, k);
    if (!p || !field || size <= 0)
        return -1;
    // FieldStart guarantees a ";" after p; the copy is cut to size-1 bytes and always ended.
    const std::size_t n = static_cast<std::size_t>(std::strchr(p, ';') - p);
    const std::size_t copied = n < static_cast<std::size_t>(size - 1) ? n : static_cast<std::size_t>(size - 1);
    std::memcpy(field, p, copied);
    field[copied] = '\0';
    return 0;
}

int ConvertStrInIntArr(const char *format, int *values, int maxValues)
{
    const int fields = FieldCount(format);
    // Each field yields its first number, so "1&2;3;" gives 1 and 3. The return is the field count
    // even when maxValues stored fewer.
    for (int k = 0; k < fields && k < maxValues && values; ++k)
        values[k] = ReadColumn(FieldStart(format, k));
    return fields;
}

int FindIntInFormString(const char *format, int k, int *columns)
{
    char field[256];
    // k counts from 1 and maps to field k-1; a field longer than 255 bytes is cut there.
    if (k < 1 || ParseStringFmtSpec(format, k - 1, field, sizeof field) != 0)
        return -1;
    // The count is taken from this field alone, not the whole format.
    int count = FindStringRepetitions(field, "&") + 1;
    if (count > MaxFormatColumns)
        count = MaxFormatColumns;
    if (columns)
        ReadFmtSpecInIntArr(field, columns);
    return count;
}
