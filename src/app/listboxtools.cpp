/*
 * Builds and refreshes the parameter tree of panel10 and the identity rows under its root item,
 * and supplies the text look-ups these need: name, help and unit lines by parameter number and the
 * display text of a raw value. FillListTree either rebuilds the rows under the parameter head and
 * the groups read from the configuration file, or only rewrites the values, images and digit cells
 * of rows already present, found by their list position. Collapsed top-level items are remembered
 * by label before rows are deleted, and they are collapsed again after a rebuild of the same
 * configuration file. A raw value whose reciprocal conversion would divide by zero shows as
 * "invalid" and is reported once per parameter number until ForgetConversionReports.
 */
#include "app/listboxtools.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/fenmora.h"
#include "connection/threadsafe_vars.h"
#include "model/calculate.h"
#include "model/config_search.h"
#include "model/parameter_model.h"
#include "model/fenmorabox.h"
#include "model/lookup_index.h"
#include "platform/file/readfile.h"
#include "platform/ui/userint.h"

namespace {

constexpr int kRootItem = 0;
constexpr int kLineWidth = 1023;
constexpr int kNoValue = static_cast<int>(0x80000000u);
// Title number of the zero-reciprocal notice of the trees; fixed, so that
// edits of this file never change what the user reads.
constexpr int LineReciprocalZeroShown = 544;

// ---- text helpers -------------------------------------------------------------

void CopyCut(char *dest, std::size_t size, const std::string &text)
{
    // Null or zero-sized destinations are left alone; otherwise the text is cut to size-1
    // characters and always terminated.
    if (dest == nullptr || size == 0)
        return;
    std::snprintf(dest, size, "%s", text.c_str());
}

std::size_t BoundedLength(const char *text, std::size_t width)
{
    // Length up to the first zero byte, or width when the fixed-width field has none.
    const void *end = std::memchr(text, '\0', width);
    return end ? static_cast<std::size_t>(static_cast<const char *>(end) - text) : width;
}

bool IsNameLineOf(const char *line, std::size_t width, std::uint32_t n)
{
    double v = 0;
    std::size_t end = 0;
    // Only an exact match counts: a line starting with 12.5 is not a name line of 12.
    return LeadingNumber(line, BoundedLength(line, width), &v, &end) && v == static_cast<double>(n);
}

// Tool tip of a help line: the text after a tab right behind the number,
// else the number text.
std::string HelpOfLine(const char *line, std::uint32_t n, bool bracketed)
{
    const std::size_t length = BoundedLength(line, HELP_LINE_WIDTH);
    double v = 0;
    std::size_t end = 0;
    if (!LeadingNumber(line, length, &v, &end))
        return {};
    // Example: "17\tSpeed" gives "Speed", or "[17] Speed" when bracketed; "17 Speed" without a tab
    // gives "17".
    if (end < length && line[end] == '\t') {
        std::string text(line + end + 1, length - end - 1);
        if (bracketed)
            return "[" + std::to_string(n) + "] " + text;
        return text;
    }
    return std::string(line, end);
}

// One line of at most maxChars characters (the rest is skipped).
bool ReadLine(std::FILE *f, char *buffer, int maxChars)
{
    // The extra byte holds the terminator.
    return ReadFileLine(f, buffer, static_cast<std::size_t>(maxChars) + 1);
}

// ---- the parameter model ----------------------------------------------------------

std::size_t DescriptionCount()
{
    // Bounded by both the vector and paraCount, so neither can index past the other.
    return std::min<std::size_t>(pConfigPara.size(), pConfig->paraCount);
}

int DigitCellText(const ConfigParameter &d, char (&text)[16])
{
    const auto raw = static_cast<std::uint32_t>(d.digitValue);
    // Single-word values show only their low 16 bits: a digitValue of -1 prints 65535, or
    // 4294967295 with PF_DOUBLE_WORD.
    return std::snprintf(text, sizeof text, "%u", (d.paraFlags & PF_DOUBLE_WORD) ? raw : (raw & 0xFFFFu));
}

int RowImage(const ConfigParameter &d, std::uint32_t listFlags)
{
    const bool service = (d.paraFlags & PF_SERVICE) != 0;
    const bool modified = (listFlags & LF_MODIFIED) != 0;
    if (service)
        return modified ? ImageChangedServiceParameter : ImageServiceParameter;
    return modified ? ImageChangedParameter : ImageParameter;
}

// The read/write list entry of a description, or null.
const ParaListEntry *ListEntry(const ConfigParameter &d)
{
    unsigned at = 0;
    // A negative amountReadWriteables counts as 0, and the count never exceeds the list; a nonzero
    // search result means the number is not in the list.
    const unsigned count = static_cast<unsigned>(std::min<std::size_t>(pParalist.size(),
                                                                       amountReadWriteables > 0 ? amountReadWriteables : 0));
    if (FindNumberInStrucParList(pParalist.data(), count, static_cast<int>(d.paraNumber), &at) != 0)
        return nullptr;
    return &pParalist[at];
}

int LeadingInteger(const char *text)
{
    int value = 0;
    const char *p = text;
    // Leading spaces are skipped and parsing stops at the first non-digit, so " 42 rpm" gives 42;
    // with no digits the result stays 0.
    while (*p == ' ')
        ++p;
    std::from_chars(p, p + std::strlen(p), value);
    return value;
}

// ---- tree helpers -----------------------------------------------------------------

int ParameterHead(int panel)
{
    int index = -1;
    GetTreeItemFromLabel(panel, PANEL10_TREE, VAL_CHILD, VAL_TOP_LEVEL, kParameterHeadLabel, &index);
    return index;
}

// First top-level item with that value after the item after.
int TopLevelByValue(int panel, int control, int value, int after)
{
    int index = -1;
    // Only the first top-level item with that value is considered; when it lies at or before
    // after, the result is -1 rather than a later match.
    if (GetTreeItemFromValue(panel, control, VAL_CHILD, VAL_TOP_LEVEL, value, &index) != 0 || index <= after)
        return -1;
    return index;
}

bool Shown(const ConfigParameter &d, int mask, const ParaListEntry **entry)
{
    *entry = ListEntry(d);
    // A row is shown only when none of its flags is in the mask, it has a read/write list entry,
    // and that entry isn't marked unavailable; entry is set in every case.
    return (d.paraFlags & static_cast<std::uint32_t>(mask)) == 0 && *entry != nullptr &&
           ((*entry)->listFlags & LF_UNAVAILABLE) == 0;
}

// A service parameter hidden by the mask still gets its value converted.
bool HiddenService(const ConfigParameter &d, int mask)
{
    // True only when PF_SERVICE is the one masked flag the parameter has.
    return (d.paraFlags & static_cast<std::uint32_t>(mask)) == PF_SERVICE && ListEntry(d) != nullptr;
}

void ConvertHidden(int language, const ConfigParameter &d)
{
    ParaTextBlock block{};
    // The filled block is discarded; only what the conversion inside SearchNumberInString changes
    // remains, such as the stored digitValue and the once-only report.
    if (const char *line = FindNameLine(language, d.paraNumber, NameLineCount()))
        SearchNumberInString(line, d.paraNumber, &block);
}

// Closes the group file when Rebuild, which owns it, returns on any path.
struct GroupFile {
    std::FILE *file = nullptr;
    ~GroupFile()
    {
        if (file)
            std::fclose(file);
    }
};

// Group items from "[PGrp_<language>]"; their numbers in file order.
std::vector<int> InsertGroups(int panel, int language, int parameterHead, GroupFile *gf)
{
    std::vector<int> groups;
    // No file name, or a language outside pLanguage, gives no groups.
    if (pConfig->configFileName[0] == '\0' || language < 0 ||
        static_cast<std::size_t>(language) >= pLanguage.size())
        return groups;
    const std::string path = ConfigDirectory() + "/" + std::string(pConfig->configFileName);
    gf->file = OpenRegularFile(path);
    if (!gf->file)
        return groups;
    const std::string label = "[PGrp_" + std::string(pLanguage[static_cast<std::size_t>(language)].data()) + "]";
    char line[kLineWidth + 1];
    bool found = false;
    while (ReadLine(gf->file, line, kLineWidth)) {
        // The first line that contains the label in any letter case ends the search. Groups are
        // read only when that line is exactly the label, so other surrounding text or another case
        // gives none.
        if (ContainsNoCase(line, label)) {
            found = std::strcmp(line, label.c_str()) == 0;
            break;
        }
    }
    if (!found)
        return groups;
    // The line count is taken from just after the label and the position restored, so reading
    // resumes at the first group line.
    const long position = std::ftell(gf->file);
    const int count = CountLines(gf->file);
    std::fseek(gf->file, position, SEEK_SET);
    for (int i = 0; i < count && ReadLine(gf->file, line, kLineWidth); ++i) {
        const char *p = line;
        while (*p == ' ' || *p == '\t')
            ++p;
        int number = 0;
        const auto res = std::from_chars(p, p + std::strlen(p), number);
        p = res.ptr;
        // Exactly one character after the number is skipped. Example: "  20 Drive" becomes the
        // top-level item "Drive" with value 20.
        if (*p != '\0')
            ++p; // the one white-space character after the number
        const int item = InsertTreeItem(panel, PANEL10_TREE, VAL_CHILD, VAL_TOP_LEVEL, VAL_LAST, p, nullptr, number);
        if (item < 0)
            continue;
        SetTreeItemAttribute(panel, PANEL10_TREE, item, ATTR_IMAGE_INDEX, ImageGroup);
        SetTreeItemAttribute(panel, PANEL10_TREE, item, ATTR_LABEL_BOLD, 1);
        SetTreeItemAttribute(panel, PANEL10_TREE, item, ATTR_COLLAPSED, 0);
        SetTreeItemAttribute(panel, PANEL10_TREE, parameterHead, ATTR_LABEL_BOLD, 1);
        groups.push_back(number);
    }
    return groups;
}

void SetDigitCell(int panel, int item, int digitColumn, const ConfigParameter &d, bool colour)
{
    // Nothing is written unless the digit view is on and the digit column exists.
    if (!tabletoogle || digitColumn < 0)
        return;
    char text[16];
    DigitCellText(d, text);
    SetTreeCellAttribute(panel, PANEL10_TREE, item, digitColumn, ATTR_LABEL_TEXT, text);
    if (colour)
        SetTreeCellAttribute(panel, PANEL10_TREE, item, digitColumn, ATTR_TEXT_COLOR, DigitColumnColour);
}

void ExpandFixedItems(int panel, int parameterHead)
{
    SetTreeItemAttribute(panel, PANEL10_TREE, parameterHead, ATTR_COLLAPSED, 0);
    SetTreeItemAttribute(panel, PANEL10_TREE, kRootItem, ATTR_COLLAPSED, 0);
}

void Rebuild(int panel, int mask, int language)
{
    // A temporary last column carries each row's sort key; it is removed again on both exits.
    const int keyColumn = InsertTreeColumn(panel, PANEL10_TREE, -1, "");
    const int parameterHead = ParameterHead(panel);
    if (parameterHead < 0) {
        if (keyColumn > 0)
            DeleteTreeColumn(panel, PANEL10_TREE, keyColumn);
        return;
    }
    int children = 0;
    GetTreeItemNumChildren(panel, PANEL10_TREE, parameterHead, &children);
    // The collapsed state of the top-level items is saved before any children are deleted, but
    // only when the head has children.
    if (children > 0) {
        ManageCollapsedTreeSiblings(panel, PANEL10_TREE, 0);
        DeleteTreeItemChildren(panel, PANEL10_TREE, parameterHead);
    }
    int total = 0;
    GetNumListItems(panel, PANEL10_TREE, &total);
    // Everything after the parameter head goes, which includes the groups of the previous build
    // and their rows.
    if (total > parameterHead + 1)
        DeleteListItem(panel, PANEL10_TREE, parameterHead + 1, VAL_LAST_ITEM);

    GroupFile groupFile;
    const std::vector<int> groups = InsertGroups(panel, language, parameterHead, &groupFile);
    const int digitColumn = FindTreeColumn(panel, PANEL10_TREE, kDigitColumnHeader);
    // Each parent's item and its last row, found once: a row inserted moves
    // every later item down by one, which is counted here instead of
    // searching the tree for the group and for the end of its rows.
    struct Parent {
        int item;
        int lastRow;
    };
    std::vector<Parent> parents = {{parameterHead, -1}};
    std::vector<std::size_t> parentOfGroup;
    // A group whose item isn't found maps to the parameter head, and groups that resolve to the
    // same item share one Parent entry.
    for (int g : groups) {
        const int item = TopLevelByValue(panel, PANEL10_TREE, g, parameterHead);
        std::size_t at = 0;
        while (at < parents.size() && parents[at].item != (item >= 0 ? item : parameterHead))
            ++at;
        if (at == parents.size())
            parents.push_back({item, -1});
        parentOfGroup.push_back(at);
    }

    int added = 0;
    for (std::size_t i = 0; i < DescriptionCount(); ++i) {
        ConfigParameter &d = pConfigPara[i];
        const ParaListEntry *entry = nullptr;
        if (!Shown(d, mask, &entry)) {
            if (HiddenService(d, mask))
                ConvertHidden(language, d);
            continue;
        }
        const char *line = FindNameLine(language, d.paraNumber, NameLineCount());
        ParaTextBlock block{};
        if (line == nullptr || SearchNumberInString(line, d.paraNumber, &block) == nullptr)
            continue;

        char label[96];
        // Example: number 7 named Speed gives the label "007     Speed".
        std::snprintf(label, sizeof label, "%03u     %s", d.paraNumber, block.nameText);
        std::size_t parent = 0;
        // The parent is the last group in file order whose number is below the list position, else
        // the parameter head. With groups 100 and 200, position 150 goes under 100 and position
        // 100 under the head.
        for (std::size_t g = groups.size(); g-- > 0;) {
            if (static_cast<std::uint32_t>(groups[g]) < d.listPosition) {
                parent = parentOfGroup[g];
                break;
            }
        }
        // The parent's last child: right after its last row.
        const Parent &p = parents[parent];
        const int value = static_cast<int>(d.listPosition);
        const int row = p.lastRow < 0
                            ? InsertTreeItem(panel, PANEL10_TREE, VAL_CHILD, p.item, VAL_LAST, label, nullptr, value)
                            : InsertTreeItem(panel, PANEL10_TREE, VAL_SIBLING, p.lastRow, VAL_NEXT, label, nullptr, value);
        if (row < 0)
            continue;
        // Every stored item and last row at or after the new row moves down by one, so the indices
        // stay right without searching the tree. p stays valid because parents doesn't grow inside
        // this loop.
        for (Parent &q : parents) {
            if (q.item >= row)
                ++q.item;
            if (q.lastRow >= row)
                ++q.lastRow;
        }
        // The new row becomes the parent's last row, so that parent's next row follows it.
        parents[parent].lastRow = row;
        ++added;
        std::string tip;
        // Row tool tips carry the help text without the bracketed number.
        if (FindHelpText(language, d.paraNumber, false, &tip) && !tip.empty())
            SetTreeItemAttribute(panel, PANEL10_TREE, row, ATTR_TOOLTIP_TEXT, tip.c_str());
        SetTreeCellAttribute(panel, PANEL10_TREE, row, 1, ATTR_LABEL_TEXT, block.valueText);
        SetTreeCellAttribute(panel, PANEL10_TREE, row, 2, ATTR_LABEL_TEXT, block.unitText);
        // Padded wide enough that positions above 999 sort by number too.
        char key[16];
        std::snprintf(key, sizeof key, "%010u", d.listPosition);
        SetTreeCellAttribute(panel, PANEL10_TREE, row, keyColumn, ATTR_LABEL_TEXT, key);
        SetTreeItemAttribute(panel, PANEL10_TREE, row, ATTR_IMAGE_INDEX, RowImage(d, entry->listFlags));
        SetDigitCell(panel, row, digitColumn, d, true);
        // Parameter 3's value text sets head.hardwareId, as Refresh also does.
        if (d.paraNumber == 3)
            head.hardwareId = LeadingInteger(block.valueText);
    }

    // Collapsed groups are restored only when the same configuration file as before was loaded.
    if (std::strcmp(pConfig->prevConfigFileName, pConfig->configFileName) == 0)
        ManageCollapsedTreeSiblings(panel, PANEL10_TREE, 1);

    if (added > 0) {
        // Only when rows were added are they ordered by the key column: first under the head, then
        // under each group that has an item, last group first.
        SortTreeItems(panel, PANEL10_TREE, parameterHead, keyColumn, 0, 1, nullptr, nullptr);
        for (auto g = groups.rbegin(); g != groups.rend(); ++g) {
            const int item = TopLevelByValue(panel, PANEL10_TREE, *g, parameterHead);
            if (item >= 0)
                SortTreeItems(panel, PANEL10_TREE, item, keyColumn, 0, 1, nullptr, nullptr);
        }
    }
    ExpandFixedItems(panel, parameterHead);
    if (keyColumn > 0)
        DeleteTreeColumn(panel, PANEL10_TREE, keyColumn);
}

void Refresh(int panel, int mask, int language)
{
    const int parameterHead = ParameterHead(panel);
    const int digitColumn = FindTreeColumn(panel, PANEL10_TREE, kDigitColumnHeader);
    // Mapping starts after the parameter head, or at 0 without one, and only child rows enter the
    // map.
    const auto rows = RowsByValue(panel, PANEL10_TREE, parameterHead < 0 ? 0 : parameterHead + 1);
    for (std::size_t i = 0; i < DescriptionCount(); ++i) {
        ConfigParameter &d = pConfigPara[i];
        const ParaListEntry *entry = nullptr;
        if (!Shown(d, mask, &entry)) {
            if (HiddenService(d, mask))
                ConvertHidden(language, d);
            continue;
        }
        const char *line = FindNameLine(language, d.paraNumber, NameLineCount());
        ParaTextBlock block{};
        if (line == nullptr || SearchNumberInString(line, d.paraNumber, &block) == nullptr)
            continue;
        // Set before the row look-up, so the hardware id is updated even when its row isn't in the
        // tree.
        if (d.paraNumber == 3)
            head.hardwareId = LeadingInteger(block.valueText);
        const auto row = rows.find(static_cast<int>(d.listPosition));
        // No row is added here, so a description without a row is skipped until the next rebuild.
        if (row == rows.end())
            continue;
        SetTreeCellAttribute(panel, PANEL10_TREE, row->second, 1, ATTR_LABEL_TEXT, block.valueText);
        SetDigitCell(panel, row->second, digitColumn, d, false);
        SetTreeItemAttribute(panel, PANEL10_TREE, row->second, ATTR_IMAGE_INDEX, RowImage(d, entry->listFlags));
    }
    if (parameterHead >= 0)
        ExpandFixedItems(panel, parameterHead);
}

// ---- collapsed-group memory -------------------------------------------------------

struct CollapsedItemRecord {
    int panel;
    int control;
    int itemIndex;
    std::string label;
    // 1 for a record seen collapsed in the latest save; records still at 0 when the save ends are
    // dropped.
    int mark;
};

// Records of the top-level items found collapsed at the last save. A restore finds the items by
// label and uses itemIndex only as a bound check.
std::vector<CollapsedItemRecord> s_collapsedItems;

// ---- conversion reports -------------------------------------------------------------

std::mutex s_reportMutex;
// Parameter numbers already reported for a zero reciprocal, guarded by s_reportMutex, so each is
// reported once until ForgetConversionReports.
std::set<std::int32_t> s_reportedZero;

bool ReciprocalOfZero(const ConfigParameter &d, std::int32_t raw)
{
    // Only PF_RECIPROCAL parameters are checked. The raw value is read with factor 1, offset 0 and
    // without the reciprocal and square steps, and a result of 0 would be inverted into a division
    // by zero.
    if (!(d.paraFlags & PF_RECIPROCAL))
        return false;
    // The raw value as the conversion reads it, before inverting.
    const double x = FM_DigiToVal(raw, d.paraFlags & ~(PF_RECIPROCAL | PF_SQUARE), 1.0, 0.0,
                                  WordSize() == WORD_SIZE_16_BIT ? 1 : 0);
    return x == 0;
}

} // namespace

// ---- shared look-ups -------------------------------------------------------------------

const char *FindNameLine(int language, std::uint32_t n, int lines)
{
    if (language < 0 || static_cast<std::size_t>(language) >= pt3dPnames.size())
        return nullptr;
    const auto &table = pt3dPnames[static_cast<std::size_t>(language)];
    // A lines count of zero or less scans nothing. The scan begins where ScanStart places it for
    // the indexed line and runs forward, and the first line whose number is exactly n is returned.
    const std::size_t count = std::min<std::size_t>(table.size(), lines > 0 ? static_cast<std::size_t>(lines) : 0);
    for (std::size_t i = ScanStart(IndexedNameLine(language, n), count); i < count; ++i)
        if (IsNameLineOf(table[i].data(), NAME_LINE_WIDTH, n))
            return table[i].data();
    return nullptr;
}

std::string NameOfLine(const char *line)
{
    const std::size_t length = BoundedLength(line, NAME_LINE_WIDTH);
    // Example: "12\tPressure" gives "Pressure"; "12   Pressure" without a tab drops the number and
    // the spaces after it.
    const char *tab = static_cast<const char *>(std::memchr(line, '\t', length));
    if (tab)
        return std::string(tab + 1, length - static_cast<std::size_t>(tab + 1 - line));
    double v = 0;
    std::size_t end = 0;
    if (!LeadingNumber(line, length, &v, &end))
        end = 0;
    while (end < length && line[end] == ' ')
        ++end;
    return std::string(line + end, length - end);
}

bool FindHelpText(int language, std::uint32_t n, bool bracketed, std::string *tip)
{
    if (language < 0 || static_cast<std::size_t>(language) >= pt3dHlpTextArray.size())
        return false;
    const auto &table = pt3dHlpTextArray[static_cast<std::size_t>(language)];
    // The help table is bounded by paraCount, not by a line count as the name table is.
    const std::size_t count = std::min<std::size_t>(table.size(), pConfig->paraCount);
    for (std::size_t i = ScanStart(IndexedHelpLine(language, n), count); i < count; ++i) {
        const char *line = table[i].data();
        double v = 0;
        std::size_t end = 0;
        // Here the number is truncated, so a help line starting with 12.3 also belongs to
        // parameter 12.
        if (LeadingNumber(line, BoundedLength(line, HELP_LINE_WIDTH), &v, &end) && std::trunc(v) == static_cast<double>(n)) {
            *tip = HelpOfLine(line, n, bracketed);
            return true;
        }
    }
    return false;
}

int ConvertForDisplay(std::int32_t number, std::int32_t raw, int count, char *text, std::size_t size)
{
    std::uint32_t index = 0xFFFFFFFFu;
    FindNumberInStructure(static_cast<std::uint32_t>(number), &index);
    // index starts out of range, so a failed search skips the check; the index must also be below
    // count.
    if (index < pConfigPara.size() && static_cast<int>(index) < count && ReciprocalOfZero(pConfigPara[index], raw)) {
        // The raw value is stored in the description although the text shows invalid.
        pConfigPara[index].digitValue = raw;
        CopyCut(text, size, "invalid");
        bool first;
        {
            std::lock_guard<std::mutex> lock(s_reportMutex);
            // insert reports whether the number is new, and the popup is shown after the lock is
            // released.
            first = s_reportedZero.insert(number).second;
        }
        if (first) {
            char title[48];
            std::snprintf(title, sizeof title, "Error! (listboxtools %d)", LineReciprocalZeroShown);
            char message[96];
            std::snprintf(message, sizeof message, "     0 is an invalid parameter value\n(parameter %03d)", number);
            MessagePopup(title, message);
        }
        // -2 makes SearchNumberInString keep the invalid text.
        return -2;
    }
    return DigitsToPhys(number, &raw, count, text, size, nullptr);
}

void ForgetConversionReports(void)
{
    std::lock_guard<std::mutex> lock(s_reportMutex);
    s_reportedZero.clear();
}

int FindTreeColumn(int panel, int control, const char *header)
{
    int columns = 0;
    if (GetNumTreeColumns(panel, control, &columns) != 0)
        return -1;
    // Column 0 is never compared; -1 comes back when no header matches or the column count can't
    // be read.
    for (int c = 1; c < columns; ++c) {
        char text[64] = {};
        if (GetTreeColumnAttribute(panel, control, c, ATTR_LABEL_TEXT, text, sizeof text) == 0 &&
            std::strcmp(text, header) == 0)
            return c;
    }
    return -1;
}

std::unordered_map<int, int> RowsByValue(int panel, int control, int from)
{
    std::unordered_map<int, int> rows;
    int count = 0;
    GetNumListItems(panel, control, &count);
    for (int i = from; i < count; ++i) {
        int level = 0, value = 0;
        // Top-level items, the head and the groups, are skipped; for duplicate values the first
        // index is kept.
        if (GetTreeItemLevel(panel, control, i, &level) != 0 || level == 0)
            continue;
        if (GetValueFromIndex(panel, control, i, &value) == 0)
            rows.emplace(value, i);
    }
    return rows;
}

const char *FileNamePart(const char *path)
{
    const char *name = path;
    // Both separators count, so "C:\dir/a.par" gives "a.par".
    for (const char *p = path; *p != '\0'; ++p)
        if (*p == '\\' || *p == '/')
            name = p + 1;
    return name;
}

void AppendFileRow(const char *label)
{
    const int item =
        InsertTreeItem(panel10, PANEL10_TREE, VAL_CHILD, kRootItem, VAL_LAST, label, nullptr, FileRowValue);
    if (item < 0)
        return;
    char path[FILE_NAME_WIDTH] = {};
    // glFileName is copied one byte short of the width, so the copy is always terminated.
    std::memcpy(path, glFileName, FILE_NAME_WIDTH - 1);
    SetTreeCellAttribute(panel10, PANEL10_TREE, item, 1, ATTR_LABEL_TEXT, FileNamePart(path));
    SetTreeItemAttribute(panel10, PANEL10_TREE, item, ATTR_IMAGE_INDEX, ImageIdentityRow);
}

// ---- the tree ------------------------------------------------------------------------

void FillListTree(int panel, int mask, int language, int mode)
{
    if (!pConfig)
        return;
    // The look-up index is held for the whole fill and released when the scope ends.
    const LookupIndexScope index;
    if (mode == 0)
        Rebuild(panel, mask, language);
    else
        Refresh(panel, mask, language);
}

int FillSoftHardIdTree(int language, ConnectInfo *, int)
{
    // Every child of the root item is removed, including a File row, which LanguageOne appends
    // again when it was there.
    DeleteTreeItemChildren(panel10, PANEL10_TREE, kRootItem);
    ConnectInfo *ci = GetPointerTostrToConnectInfo();
    const int fromFile = ci ? ci->valuesFromFile : 0;
    ReleasePointerTostrToConnectInfo();
    // Ids come from head for device values and from parafileHead when values were loaded from a
    // file; the flag is read while the connection record is held.
    const ParaFileHead &ids = fromFile == 0 ? head : parafileHead;

    const struct {
        std::uint32_t number;
        const char *fallback;
        std::int32_t id;
    } rows[] = {{2, "Software id", ids.softwareId}, {3, "Hardware id", ids.hardwareId}};
    for (const auto &r : rows) {
        const char *line = FindNameLine(language, r.number, NameLineCount());
        const std::string label = (line ? NameOfLine(line) : std::string(r.fallback)) + ":";
        const int index = FindUnitForNumber(r.number, nullptr);
        // A number without a description ends the fill with -1, and a Software id row inserted
        // before it stays.
        if (index < 0)
            return -1;
        // The item value is the description's list position negated;
        // ShowDeviceWithoutConfiguration uses the fixed values -2 and -3 for the same rows.
        const int item = InsertTreeItem(panel10, PANEL10_TREE, VAL_CHILD, kRootItem, VAL_LAST, label.c_str(), nullptr,
                                        -static_cast<int>(pConfigPara[static_cast<std::size_t>(index)].listPosition));
        if (item < 0)
            continue;
        char text[16];
        std::snprintf(text, sizeof text, "%d", r.id);
        SetTreeCellAttribute(panel10, PANEL10_TREE, item, 1, ATTR_LABEL_TEXT, text);
        SetTreeItemAttribute(panel10, PANEL10_TREE, item, ATTR_IMAGE_INDEX, ImageIdentityRow);
    }
    return 0;
}

int ClearMainListControlls(void)
{
    // The collapsed state is saved before any rows are deleted.
    ManageCollapsedTreeSiblings(panel10, PANEL10_TREE, 0);
    DeleteTreeItemChildren(panel10, PANEL10_TREE, kRootItem);
    const int parameterHead = ParameterHead(panel10);
    if (parameterHead >= 0) {
        DeleteTreeItemChildren(panel10, PANEL10_TREE, parameterHead);
        int total = 0;
        GetNumListItems(panel10, PANEL10_TREE, &total);
        if (total > parameterHead + 1)
            DeleteListItem(panel10, PANEL10_TREE, parameterHead + 1, VAL_LAST_ITEM);
    }
    SetTreeItemAttribute(panel10, PANEL10_TREE, kRootItem, ATTR_LABEL_TEXT, kDeviceRootLabel);

    DeleteTreeItemChildren(panel8, PANEL8_TREE, 0);
    DeleteTreeItemChildren(panel7, PANEL7_TREE, 0);
    int total = 0;
    GetNumListItems(panel7, PANEL7_TREE, &total);
    // The fault tree keeps only its item 0, and every later item is deleted as well.
    if (total > 1)
        DeleteListItem(panel7, PANEL7_TREE, 1, VAL_LAST_ITEM);
    return 0;
}

void ShowDeviceWithoutConfiguration(void)
{
    ClearMainListControlls();
    char label[64];
    std::snprintf(label, sizeof label, "%s %d", kDeviceRootLabel, head.deviceNumber);
    SetTreeItemAttribute(panel10, PANEL10_TREE, kRootItem, ATTR_LABEL_TEXT, label);
    const struct {
        const char *label;
        int value;
        std::int32_t id;
    } rows[] = {{"Software id:", -2, head.softwareId}, {"Hardware id:", -3, head.hardwareId}};
    for (const auto &r : rows) {
        const int item = InsertTreeItem(panel10, PANEL10_TREE, VAL_CHILD, kRootItem, VAL_LAST, r.label, nullptr, r.value);
        if (item < 0)
            continue;
        char text[16];
        std::snprintf(text, sizeof text, "%d", r.id);
        SetTreeCellAttribute(panel10, PANEL10_TREE, item, 1, ATTR_LABEL_TEXT, text);
        SetTreeItemAttribute(panel10, PANEL10_TREE, item, ATTR_IMAGE_INDEX, ImageIdentityRow);
    }
}

int ManageCollapsedTreeSiblings(int panel, int control, int mode)
{
    switch (mode) {
    case 0: {
        // A save clears every mark and marks each record whose label matches a collapsed top-level
        // item with a nonempty label. It adds a record for a new label and then drops the unmarked
        // ones.
        for (auto &r : s_collapsedItems)
            r.mark = 0;
        int count = 0;
        GetNumListItems(panel, control, &count);
        for (int i = 0; i < count; ++i) {
            int level = 0, collapsed = 0;
            if (GetTreeItemLevel(panel, control, i, &level) != 0 || level != 0)
                continue;
            GetTreeItemAttribute(panel, control, i, ATTR_COLLAPSED, &collapsed);
            char label[256] = {};
            GetTreeItemAttribute(panel, control, i, ATTR_LABEL_TEXT, label, sizeof label);
            if (!collapsed || label[0] == '\0')
                continue;
            bool known = false;
            for (auto &r : s_collapsedItems)
                if (r.label == label) {
                    r.mark = 1;
                    known = true;
                }
            if (!known)
                s_collapsedItems.push_back({panel, control, i, label, 1});
        }
        std::erase_if(s_collapsedItems, [](const CollapsedItemRecord &r) { return r.mark == 0; });
        return 0;
    }
    case 1: {
        int count = 0;
        GetNumListItems(panel, control, &count);
        for (const auto &r : s_collapsedItems) {
            // A record whose saved index is past the current item count clears all records and
            // ends the restore; items collapsed before it stay collapsed.
            if (r.itemIndex >= count) {
                s_collapsedItems.clear();
                break;
            }
            int item = -1;
            // The item is searched by label among all items, in the panel and control passed in,
            // not by the saved index.
            if (GetTreeItemFromLabel(panel, control, VAL_ALL, 0, r.label.c_str(), &item) == 0 && item >= 0)
                SetTreeItemAttribute(panel, control, item, ATTR_COLLAPSED, 1);
        }
        return 0;
    }
    case 2:
        s_collapsedItems.clear();
        return 0;
    default:
        return -1;
    }
}

namespace {

// Adds or removes the "Digit:" column (always column 3) and sets the widths.
void DesignColumns(int panel, int control, int digits, const double (&off)[3], const double (&on)[4],
                   bool offUsesFullWidth)
{
    const int digitColumn = FindTreeColumn(panel, control, kDigitColumnHeader);
    int width = 0, scrollBar = 0;
    GetCtrlAttribute(panel, control, ATTR_WIDTH, &width);
    GetCtrlAttribute(panel, control, ATTR_SCROLL_BAR_SIZE, &scrollBar);
    if (!digits) {
        if (digitColumn > 0)
            DeleteTreeColumn(panel, control, digitColumn);
        const int w = offUsesFullWidth ? width : width - scrollBar;
        // Example: width 600 and scroll bar 20 give 580, so the parameter tree's columns become
        // 348, 118 and 118; the online tree uses the full 600.
        for (int c = 0; c < 3; ++c)
            SetTreeColumnAttribute(panel, control, c, ATTR_COLUMN_WIDTH, static_cast<int>(w * off[c]));
        return;
    }
    // The column is inserted only when absent, and coloured only when the insert lands at position
    // 3.
    if (digitColumn < 0 && InsertTreeColumn(panel, control, 3, kDigitColumnHeader) == 3)
        SetTreeColumnAttribute(panel, control, 3, ATTR_TEXT_COLOR, DigitColumnColour);
    const int w = width - scrollBar;
    // With digits the scroll bar is always subtracted: 580 gives 290, 104, 104 and 87 for the
    // parameter tree.
    for (int c = 0; c < 4; ++c)
        SetTreeColumnAttribute(panel, control, c, ATTR_COLUMN_WIDTH, static_cast<int>(w * on[c]));
}

} // namespace

int DesignTabPar(int digits)
{
    DesignColumns(panel10, PANEL10_TREE, digits, {0.6, 0.205, 0.205}, {0.5, 0.18, 0.18, 0.15}, false);
    return 0;
}

int DesignTabMess(int digits)
{
    int active = 0;
    // When the fault tab is active, the online tab is made active for the resize and the fault tab
    // is restored afterwards. A failed read of the attribute switches nothing.
    const bool faultShown = EasyTab_GetAttribute(panel1, tabCtrl, ATTR_EASY_TAB_ACTIVE_PANEL, &active) == 0 &&
                            panel7 != 0 && active == panel7;
    if (faultShown)
        EasyTab_SetAttribute(panel1, tabCtrl, ATTR_EASY_TAB_ACTIVE_PANEL, panel8);
    DesignColumns(panel8, PANEL8_TREE, digits, {0.51, 0.27, 0.23}, {0.55, 0.15, 0.15, 0.16}, true);
    if (faultShown)
        EasyTab_SetAttribute(panel1, tabCtrl, ATTR_EASY_TAB_ACTIVE_PANEL, panel7);
    return 0;
}

// ---- text look-ups -------------------------------------------------------------------

const char *SearchNumberInString(const char *line, std::uint32_t n, ParaTextBlock *block)
{
    static const char invalid[] = "invalid";
    // Null arguments, or a line that isn't the name line of n, give null.
    if (line == nullptr || block == nullptr || !IsNameLineOf(line, NAME_LINE_WIDTH, n))
        return nullptr;
    CopyCut(block->nameText, sizeof block->nameText, NameOfLine(line));
    // raw starts as DIGITS_NOT_READ and keeps that value when FindValueForNumber doesn't set it.
    std::int32_t raw = DIGITS_NOT_READ;
    FindValueForNumber(static_cast<std::int32_t>(n), &raw);
    char unit[sizeof block->unitText] = {};
    FindUnitForNumber(n, unit);
    char text[sizeof block->valueText] = {};
    const int status = ConvertForDisplay(static_cast<std::int32_t>(n), raw, amount, text, sizeof text);
    // The unit is copied whatever the conversion status.
    std::memcpy(block->unitText, unit, sizeof unit);
    if (status == 2) {
        std::memcpy(block->valueText, text, sizeof text);
        return block->nameText;
    }
    if (status == -2) {
        std::memcpy(block->valueText, text, sizeof text);
        // The static invalid text is returned in place of the name. Rebuild and Refresh test only
        // for null, so such a row is still shown.
        return invalid;
    }
    // Any other status shows the raw value as a signed decimal.
    std::snprintf(block->valueText, sizeof block->valueText, "%d", raw);
    return block->nameText;
}

int FindUnitForNumber(std::uint32_t n, char *unit)
{
    int found = -1;
    const std::size_t count = DescriptionCount();
    for (std::size_t i = ScanStart(IndexedDescription(n), count); i < count; ++i) {
        if (pConfigPara[i].paraNumber == n) {
            found = static_cast<int>(i);
            // The copy is limited to the size of paraUnit, so unit must hold at least that many
            // bytes.
            if (unit)
                CopyCut(unit, sizeof pConfigPara[i].paraUnit,
                        std::string(pConfigPara[i].paraUnit, BoundedLength(pConfigPara[i].paraUnit, sizeof pConfigPara[i].paraUnit)));
            break;
        }
    }
    // unit must be a terminated string even when no description matches, since it is compared
    // here; a unit of "-" shows as a blank.
    if (unit && std::strcmp(unit, "-") == 0)
        std::strcpy(unit, " ");
    return found;
}

void GetValueFormatedInString(std::uint32_t n, std::int32_t *raw, int given, ParaTextBlock *block)
{
    if (raw == nullptr || block == nullptr)
        return;
    // With given 0 the raw value is fetched first: numbers 1 to 3 come from head and others from
    // the description, and a missing description leaves *raw unchanged.
    if (given == 0) {
        if (n == 1)
            *raw = head.deviceNumber;
        else if (n == 2)
            *raw = head.softwareId;
        else if (n == 3)
            *raw = head.hardwareId;
        else
            ShowDigitValue(n, raw, static_cast<int>(DescriptionCount()));
    }
    char unit[sizeof block->unitText] = {};
    FindUnitForNumber(n, unit);
    char text[sizeof block->valueText] = {};
    // Converted by DigitsToPhysII directly, without ConvertForDisplay's zero-reciprocal check and
    // report.
    const int status = DigitsToPhysII(static_cast<std::int32_t>(n), *raw, static_cast<int>(DescriptionCount()), text,
                                      sizeof text, nullptr);
    if (status == 2 || status == -2)
        std::memcpy(block->valueText, text, sizeof text);
    else
        std::snprintf(block->valueText, sizeof block->valueText, "%d", *raw);
    std::memcpy(block->unitText, unit, sizeof unit);
}

int ShowDigitValue(std::uint32_t n, std::int32_t *raw, int count)
{
    // A count of zero or less searches nothing and returns -1.
    const std::size_t limit = std::min<std::size_t>(pConfigPara.size(), count > 0 ? static_cast<std::size_t>(count) : 0);
    for (std::size_t i = ScanStart(IndexedDescription(n), limit); i < limit; ++i) {
        if (pConfigPara[i].paraNumber == n) {
            if (raw)
                *raw = pConfigPara[i].digitValue;
            return static_cast<int>(i);
        }
    }
    return -1;
}

int SearchNumberAndReturnIndex(const char *lines, std::size_t width, int count, int n)
{
    // lines is read as count lines of width bytes each, one after another.
    if (lines == nullptr || width == 0)
        return -1;
    for (int i = 0; i < count; ++i) {
        const char *line = lines + static_cast<std::size_t>(i) * width;
        const std::size_t length = BoundedLength(line, width);
        const char *tab = static_cast<const char *>(std::memchr(line, '\t', length));
        const std::string number(line, tab ? static_cast<std::size_t>(tab - line) : length);
        // Numbers with a dot never match: with n 12, "12\tSpeed" matches and "12.1\tFast" does
        // not.
        if (number.find('.') != std::string::npos)
            continue;
        int value = 0;
        const char *p = number.c_str();
        while (*p == ' ')
            ++p;
        const auto res = std::from_chars(p, number.c_str() + number.size(), value);
        // Text after the digits is accepted, so a number field "12 x" also matches 12.
        if (res.ec == std::errc() && value == n)
            return i;
    }
    return -1;
}

int ReplaceUnderlines(const char *source, char *destination)
{
    if (destination == nullptr)
        return 0;
    std::size_t i = 0;
    // At most 99 characters are copied, so destination needs 100 bytes; a null source gives an
    // empty string.
    for (; source && source[i] != '\0' && i < 99; ++i)
        destination[i] = source[i] == '_' ? ' ' : source[i];
    destination[i] = '\0';
    return 0;
}
