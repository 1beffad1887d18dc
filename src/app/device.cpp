/*
 * Builds the online tree (PANEL8) and the fault-memory tree (PANEL7) from the configuration
 * descriptions in pConfigPara, and keeps the matching value lists that the worker reads and writes
 * under the record's lock. CheckOnlineParameter and CheckFaultParameter size those lists (when
 * allocate is set) and insert one row per parameter; each row's tree value is the parameter's list
 * position. FillOnlineList then finds rows by that position and writes the converted values into
 * them. The user's on/off switches go through MeasureTree or MN8_item to ListIndexOnOff, which
 * flips LF_SKIP_READ, and then the rows are re-sorted with SortMeasureTree. Fault groups come from
 * the file's "[FMem]" section, and OrderMemories ranks them by raw value.
 */
#include "app/device.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <unordered_map>

#include "app/fenmora.h"
#include "app/listboxtools.h"
#include "connection/threadsafe_vars.h"
#include "model/lookup_index.h"
#include "platform/ui/userint.h"

// One entry per online parameter, in configuration order, plus an all-zero end entry whose
// paraNumber of 0 stops OnlineCount.
std::vector<ParaListEntry> pOnlineValues;
// Sized exactly like pOnlineValues, end entry included.
std::vector<ParaListEntry> pOnlineValuesCpy;
// Sized like ptrFaultValues, one entry per fault-memory parameter, with no end entry.
std::vector<ParaListEntry> ptrFaultValuesCpy;
// One word per memory run: index * 65536 + paraNumber of the run's first parameter. Example: index
// 12 and parameter 300 give 786732, and dividing by 65536 gives back 12, as long as paraNumber
// stays below 65536.
std::vector<std::uint32_t> ptrSortFMem;

namespace {

// Tree item 0: the parent of the online rows, and the "Error Memory:" item of the fault tree.
constexpr int kFirstItem = 0;
constexpr int kImageOn = 1;
constexpr int kImageOff = 2;
constexpr int kImageMemory = 0;
// The line buffer in ReadMemorySection holds this many characters plus two.
constexpr int kLineWidth = 1023;
const char kNoMemory[] = "          not enough memory!";

std::size_t DescriptionCount()
{
    // The smaller of the two counts, so no loop indexes past either the vector or the
    // configuration's own count.
    return std::min<std::size_t>(pConfigPara.size(), pConfig->paraCount);
}

// The row label: the name, or the number when the language has no name line.
std::string RowLabel(int language, std::uint32_t n)
{
    if (const char *line = FindNameLine(language, n, NameLineCount()))
        return NameOfLine(line);
    char number[16];
    // A parameter with no name line is labelled by its number in three digits, so 7 becomes "007".
    std::snprintf(number, sizeof number, "%03u", n);
    return number;
}

// Sets the number and the two-word mark of an entry, as one hold of the
// record's lock under which the worker writes values and flags.
void SetEntry(ParaListEntry &entry, const ConfigParameter &d)
{
    GetPointerTostrToConnectInfo();
    entry.paraNumber = static_cast<std::int32_t>(d.paraNumber);
    // Only adds LF_TWO_WORD. Flags already set on a reused entry, such as LF_SKIP_READ, stay in
    // place.
    if (d.paraFlags & PF_DOUBLE_WORD)
        entry.listFlags |= LF_TWO_WORD;
    ReleasePointerTostrToConnectInfo();
}

// Inserts a value row as the last child of parent; its index or < 0.
int InsertValueRow(int panel, int control, int parent, int language, const ConfigParameter &d, int image)
{
    const std::string label = RowLabel(language, d.paraNumber);
    // The item value is the list position. RowsByValue and ListIndexOnOff use it later to get back
    // from the row to its parameter.
    const int row = InsertTreeItem(panel, control, VAL_CHILD, parent, VAL_LAST, label.c_str(), nullptr,
                                   static_cast<int>(d.listPosition));
    if (row < 0)
        return row;
    std::string tip;
    if (FindHelpText(language, d.paraNumber, true, &tip) && !tip.empty())
        SetTreeItemAttribute(panel, control, row, ATTR_TOOLTIP_TEXT, tip.c_str());
    char unit[20] = {};
    FindUnitForNumber(d.paraNumber, unit);
    // The unit goes into column 2. Column 1 receives the value in FillOnlineList.
    SetTreeCellAttribute(panel, control, row, 2, ATTR_LABEL_TEXT, unit);
    SetTreeItemAttribute(panel, control, row, ATTR_IMAGE_INDEX, image);
    return row;
}

// Replaces a list with count entries that hold no value read; false when
// memory runs out.
bool Reallocate(std::vector<ParaListEntry> &list, std::size_t count)
{
    // Frees the old storage before allocating, so the old and new lists never exist at the same
    // time.
    std::vector<ParaListEntry>().swap(list);
    try {
        // DIGITS_NOT_READ marks an unread value, which FillOnlineList shows as empty.
        list.assign(count, ParaListEntry{0, DIGITS_NOT_READ, 0});
    } catch (const std::bad_alloc &) {
        return false;
    }
    return true;
}

void ShowError(int line, const char *text)
{
    char title[40];
    // line is the number shown in the title to tell the call sites apart (108 online, 281 fault).
    std::snprintf(title, sizeof title, "Error! (device %d)", line);
    MessagePopup(title, text);
}

std::string MemoryTag(std::uint32_t memory)
{
    // Example: memory 3 gives "Memory 3:". Group items keep this tag even after OrderMemories
    // relabels them with their rank.
    return "Memory " + std::to_string(memory) + ":";
}

int CompareByValue(int panel, int control, int item1, int item2, void *)
{
    // Items are ordered by their tree value, which is the parameter's list position.
    int a = 0, b = 0;
    GetValueFromIndex(panel, control, item1, &a);
    GetValueFromIndex(panel, control, item2, &b);
    return a < b ? -1 : (a > b ? 1 : 0);
}

// The "[FMem]" pairs after the file position; those naming a parameter the
// configuration lacks are left out, as no description can take them.
struct MemoryPair {
    std::uint32_t index;
    std::uint32_t memory;
};

bool ReadMemorySection(std::FILE *file, std::vector<MemoryPair> *pairs)
{
    char line[kLineWidth + 2];
    bool found = false;
    while (ReadFileLine(file, line, sizeof line)) {
        if (ContainsNoCase(line, "[FMem]")) {
            // The search ends at the first line that contains "[FMem]" in any letter case. The
            // section counts only if that line is exactly "[FMem]", so "[fmem]" returns false.
            found = std::strcmp(line, "[FMem]") == 0;
            break;
        }
    }
    if (!found)
        return false;
    // CountLines reads ahead, so the position is saved first. clearerr drops the end-of-file state
    // before seeking back.
    const long position = std::ftell(file);
    const int count = CountLines(file);
    std::clearerr(file);
    std::fseek(file, position, SEEK_SET);
    for (int i = 0; i < count; ++i) {
        long number = 0, memory = 0;
        // Reading stops at the first line that is not two numbers.
        if (std::fscanf(file, "%ld %ld", &number, &memory) != 2)
            break;
        // If the number is not found, this value stays out of range and the bound check below
        // drops the pair.
        std::uint32_t index = 0xFFFFFFFFu;
        FindNumberInStructure(static_cast<std::uint32_t>(number), &index);
        if (index >= pConfigPara.size())
            continue;
        pairs->push_back({index, static_cast<std::uint32_t>(memory)});
    }
    return true;
}

// Orders the memories by the raw value of their first parameter and numbers
// them from the top.
void OrderMemories(int panel, int control)
{
    int groups = 0;
    GetTreeItemNumChildren(panel, control, VAL_TOP_LEVEL, &groups);
    // The top-level items include the "Error Memory:" item, which is not a memory group.
    groups -= 1; // "Error Memory:"
    if (groups <= 0)
        return;
    // Records default to all zero. A zero record leaves its group where it is in the loop below.
    std::vector<FaultSortRecord> records(static_cast<std::size_t>(groups), FaultSortRecord{0, 0, 0});
    for (int g = 0; g < groups && static_cast<std::size_t>(g) < ptrSortFMem.size(); ++g) {
        const std::uint32_t index = ptrSortFMem[static_cast<std::size_t>(g)] / 65536u;
        if (index >= pConfigPara.size())
            continue;
        const ConfigParameter &d = pConfigPara[index];
        // Parameters with a negative factor or offset, or with PF_RECIPROCAL, keep a zero record,
        // so their memory is not moved.
        if (d.physFactor < 0 || d.physOffset < 0 || (d.paraFlags & PF_RECIPROCAL))
            continue;
        records[static_cast<std::size_t>(g)] = {static_cast<int>(d.paraNumber), d.digitValue,
                                                static_cast<int>(d.faultMemNo & ~FaultMemoryFirst)};
    }
    // Highest raw value first: 5, 9, 2 becomes 9, 5, 2.
    bsort(records.data(), groups);

    // The cursor walks the top level from item 0. Each ranked group is moved right after the
    // cursor, and the cursor then steps onto it and renames it "Memory g+1:". So the highest value
    // becomes "Memory 1:".
    int cursor = kFirstItem;
    for (int g = 0; g < groups; ++g) {
        const FaultSortRecord &r = records[static_cast<std::size_t>(g)];
        if (r.paraNumber != 0 || r.digitValue != 0 || r.memoryNumber != 0) {
            int item = -1;
            if (GetTreeItemFromTag(panel, control, MemoryTag(static_cast<std::uint32_t>(r.memoryNumber)).c_str(),
                                   &item) == 0 &&
                item != cursor)
                MoveTreeItem(panel, control, item, VAL_SIBLING, cursor, VAL_NEXT);
        }
        int next = -1;
        GetTreeItem(panel, control, VAL_SIBLING, cursor, VAL_NEXT, &next);
        if (next < 0)
            break;
        cursor = next;
        const std::string label = "Memory " + std::to_string(g + 1) + ":";
        SetTreeItemAttribute(panel, control, cursor, ATTR_LABEL_TEXT, label.c_str());
    }
}

void SortOnlineRows(int panel)
{
    // Re-sorts only the children of item 0.
    SortTreeItems(panel, PANEL8_TREE, kFirstItem, 0, 0, 0, SortMeasureTree, nullptr);
}

// Entries of the online list before its end entry.
unsigned OnlineCount()
{
    unsigned n = 0;
    // Stops at the end entry, or earlier at any entry whose number has not been set yet.
    while (n < pOnlineValues.size() && pOnlineValues[n].paraNumber != 0)
        ++n;
    return n;
}

} // namespace

int ReadDevHeader(const ParaListEntry *header, char *buffer)
{
    if (header == nullptr)
        return 0;
    // The header entries are, in order: device number, software id, hardware id.
    head.deviceNumber = header[0].digitValue;
    head.softwareId = header[1].digitValue;
    head.hardwareId = header[2].digitValue;
    // Numbers beyond four digits give a name no configuration file has; the
    // loader then reports the missing configuration.
    if (buffer)
        std::snprintf(buffer, 20, "%04d%04d99.ozc", head.deviceNumber, head.softwareId);
    return 0;
}

// With allocate at 0, the kept lists are reused and *count is left as it is. The rows are rebuilt
// either way.
int CheckOnlineParameter(int language, int panel, int *count, int allocate)
{
    if (!pConfig || count == nullptr)
        return 0;
    const LookupIndexScope index;
    std::size_t online = 0;
    if (allocate) {
        for (std::size_t i = 0; i < DescriptionCount(); ++i)
            if (pConfigPara[i].paraFlags & PF_ONLINE)
                ++online;
        ForgetConversionReports();
        std::vector<ParaListEntry>().swap(pOnlineValues);
        std::vector<ParaListEntry>().swap(pOnlineValuesCpy);
        // One extra entry holds the end entry. If either allocation fails, both lists are freed,
        // so neither is left half-built, and -1 is returned.
        if (online > 0 && (!Reallocate(pOnlineValues, online + 1) || !Reallocate(pOnlineValuesCpy, online + 1))) {
            std::vector<ParaListEntry>().swap(pOnlineValues);
            std::vector<ParaListEntry>().swap(pOnlineValuesCpy);
            ShowError(108, kNoMemory);
            return -1;
        }
        if (online > 0) {
            // the end entry stays all zero
            pOnlineValues.back() = ParaListEntry{};
            pOnlineValuesCpy.back() = ParaListEntry{};
        }
    }
    // The rows are cleared before the -2 return, so a configuration with no online parameters
    // leaves an empty tree.
    DeleteTreeItemChildren(panel, PANEL8_TREE, kFirstItem);
    if (allocate && online == 0)
        return -2;

    // The hidden key column is created once and reused. It holds the list position that
    // SortMeasureTree compares.
    int keyColumn = FindTreeColumn(panel, PANEL8_TREE, kSortKeyColumnHeader);
    if (keyColumn < 0)
        keyColumn = InsertTreeColumn(panel, PANEL8_TREE, -1, kSortKeyColumnHeader);

    // Leaves out the end entry. A reused list limits how many rows are built.
    const std::size_t entries = pOnlineValues.empty() ? 0 : pOnlineValues.size() - 1;
    std::size_t k = 0;
    for (std::size_t i = 0; i < DescriptionCount() && k < entries; ++i) {
        const ConfigParameter &d = pConfigPara[i];
        if (!(d.paraFlags & PF_ONLINE))
            continue;
        ParaListEntry &entry = pOnlineValues[k++];
        SetEntry(entry, d);
        const int row = InsertValueRow(panel, PANEL8_TREE, kFirstItem, language, d,
                                       (entry.listFlags & LF_SKIP_READ) ? kImageOff : kImageOn);
        if (row < 0 || keyColumn < 0)
            continue;
        char key[16];
        std::snprintf(key, sizeof key, "%03u", d.listPosition);
        SetTreeCellAttribute(panel, PANEL8_TREE, row, keyColumn, ATTR_LABEL_TEXT, key);
    }
    if (allocate)
        *count = static_cast<int>(online);
    if (*count > 0)
        SortOnlineRows(panel);
    // Column 0 holds the labels and is never hidden here.
    if (keyColumn > 0)
        SetTreeColumnAttribute(panel, PANEL8_TREE, keyColumn, ATTR_COLUMN_VISIBLE, 0);
    return 0;
}

int CheckFaultParameter(int language, int panel, int *count, std::FILE *file, int allocate)
{
    if (!pConfig || count == nullptr)
        return 0;
    const LookupIndexScope index;
    std::size_t faults = 0;
    if (allocate) {
        for (std::size_t i = 0; i < DescriptionCount(); ++i)
            if (pConfigPara[i].paraFlags & PF_FAULT_MEMORY)
                ++faults;
        // Unlike the online list, this list has no end entry.
        std::vector<ParaListEntry>().swap(ptrFaultValues);
        std::vector<ParaListEntry>().swap(ptrFaultValuesCpy);
        if (faults > 0 && (!Reallocate(ptrFaultValues, faults) || !Reallocate(ptrFaultValuesCpy, faults))) {
            std::vector<ParaListEntry>().swap(ptrFaultValues);
            std::vector<ParaListEntry>().swap(ptrFaultValuesCpy);
            ShowError(281, kNoMemory);
            return -1;
        }
    }

    // Memory section: the memory number of each listed parameter, and the
    // first parameter of each run of equal numbers.
    bool sectionRead = false;
    std::size_t runs = 0;
    // faults is counted only when allocate is set, so a call without allocate never reads the
    // file.
    if (file != nullptr && faults > 0) {
        std::vector<MemoryPair> pairs;
        sectionRead = ReadMemorySection(file, &pairs);
        if (sectionRead) {
            // The first pass counts runs of equal memory numbers for the reserve: memories 1, 1,
            // 2, 2, 2, 3 give 3 runs.
            for (std::size_t p = 0; p < pairs.size(); ++p) {
                pConfigPara[pairs[p].index].faultMemNo = pairs[p].memory;
                if (p == 0 || pairs[p].memory != pairs[p - 1].memory)
                    ++runs;
            }
            std::vector<std::uint32_t>().swap(ptrSortFMem);
            ptrSortFMem.reserve(runs);
            for (std::size_t p = 0; p < pairs.size(); ++p) {
                ConfigParameter &d = pConfigPara[pairs[p].index];
                d.faultMemNo = pairs[p].memory;
                if (p == 0 || pairs[p].memory != pairs[p - 1].memory) {
                    // The FaultMemoryFirst bit marks a run's first parameter. Every comparison of
                    // memory numbers masks it off.
                    d.faultMemNo |= FaultMemoryFirst;
                    ptrSortFMem.push_back(pairs[p].index * 65536u + d.paraNumber);
                }
            }
        }
    }

    int total = 0;
    GetNumListItems(panel, PANEL7_TREE, &total);
    // Keeps item 0 and removes everything from item 1 on.
    if (total > 1)
        DeleteListItem(panel, PANEL7_TREE, 1, VAL_LAST_ITEM);
    if (allocate && faults == 0)
        return -2;

    // One group item per memory, while the numbers rise in configuration order.
    std::uint32_t last = 0;
    std::size_t groups = 0;
    for (std::size_t i = 0; i < DescriptionCount(); ++i) {
        // Groups are made in configuration order while memory numbers rise. For 1, 1, 2, 3, 2,
        // groups 1, 2 and 3 are made and the loop stops at the second 2. When the section was
        // read, it also stops once every run has its group.
        if (sectionRead && groups == runs)
            break;
        const std::uint32_t memo = pConfigPara[i].faultMemNo & ~FaultMemoryFirst;
        if (pConfigPara[i].faultMemNo == 0 || memo == last)
            continue;
        if (memo < last)
            break;
        last = memo;
        const std::string tag = MemoryTag(memo);
        // The item's tag and label are both "Memory n:", and its value is n.
        const int item = InsertTreeItem(panel, PANEL7_TREE, VAL_CHILD, VAL_TOP_LEVEL, VAL_LAST, tag.c_str(),
                                        tag.c_str(), static_cast<int>(memo));
        if (item < 0)
            continue;
        ++groups;
        SetTreeItemAttribute(panel, PANEL7_TREE, item, ATTR_IMAGE_INDEX, kImageMemory);
        SetTreeItemAttribute(panel, PANEL7_TREE, item, ATTR_LABEL_BOLD, 1);
    }

    std::size_t k = 0;
    for (std::size_t i = 0; i < DescriptionCount() && k < ptrFaultValues.size(); ++i) {
        const ConfigParameter &d = pConfigPara[i];
        if (!(d.paraFlags & PF_FAULT_MEMORY))
            continue;
        SetEntry(ptrFaultValues[k++], d);
        int parent = -1;
        if (GetTreeItemFromTag(panel, PANEL7_TREE, MemoryTag(d.faultMemNo & ~FaultMemoryFirst).c_str(), &parent) != 0)
            parent = kFirstItem;
        InsertValueRow(panel, PANEL7_TREE, parent, language, d, kImageOn);
    }

    if (allocate)
        *count = static_cast<int>(faults);
    if (*count > 0) {
        int parent = kFirstItem;
        // Sorts the children of item 0 and of each following top-level item by list position.
        while (parent >= 0) {
            SortTreeItems(panel, PANEL7_TREE, parent, 0, 0, 0, CompareByValue, nullptr);
            int next = -1;
            GetTreeItem(panel, PANEL7_TREE, VAL_SIBLING, parent, VAL_NEXT, &next);
            parent = next;
        }
    }
    return 0;
}

int FillOnlineList(const ParaListEntry *list, int count, int panel, int control)
{
    if (!pConfig || list == nullptr)
        return 0;
    const LookupIndexScope index;
    const bool online = panel == panel8;
    // The digit column is only used on the online panel while tabletoogle is set.
    const int digitColumn = online && tabletoogle ? FindTreeColumn(panel, control, kDigitColumnHeader) : -1;
    // Built once per call: it maps a list position to its row.
    const auto rows = RowsByValue(panel, control);
    for (int i = 0; i < count; ++i) {
        const ParaListEntry &entry = list[i];
        // A value nobody read yet is shown empty: no number stands for it.
        const bool read = entry.digitValue != DIGITS_NOT_READ;
        char text[100] = {};
        // A conversion result of -4 skips the row, which keeps its old text.
        if (read && ConvertForDisplay(entry.paraNumber, entry.digitValue, static_cast<int>(pConfig->paraCount), text,
                                      sizeof text) == -4)
            continue;
        std::uint32_t index = 0xFFFFFFFFu;
        FindNumberInStructure(static_cast<std::uint32_t>(entry.paraNumber), &index);
        if (index >= pConfigPara.size())
            continue;
        const auto row = rows.find(static_cast<int>(pConfigPara[index].listPosition));
        if (row == rows.end())
            continue;
        SetTreeCellAttribute(panel, control, row->second, 1, ATTR_LABEL_TEXT, text);
        if (digitColumn > 0) {
            char digits[16] = {};
            if (read)
                std::snprintf(digits, sizeof digits, "%d", entry.digitValue);
            SetTreeCellAttribute(panel, control, row->second, digitColumn, ATTR_LABEL_TEXT, digits);
            SetTreeCellAttribute(panel, control, row->second, digitColumn, ATTR_TEXT_COLOR, DigitColumnColour);
        }
    }
    // The memories are re-ranked after each fill of the fault tree while any memory runs exist.
    if (panel == panel7 && !ptrSortFMem.empty())
        OrderMemories(panel, control);
    return 0;
}

int MeasureTree(int panel, int control, int event, void *, int eventData1, int)
{
    if (event == EVENT_RIGHT_CLICK) {
        // The clicked item is selected first, so the popup's On and Off act on it.
        if (eventData1 >= 0)
            SetActiveTreeItem(panel, control, eventData1);
        RunPopupMenu(menu8, MENU8_POPUP, panel, 0, 0);
        return 0;
    }
    if (event == EVENT_LEFT_DOUBLE_CLICK) {
        int item = -1;
        GetActiveTreeItem(panel, control, &item);
        // Item 0 and "no item" are ignored.
        if (item <= kFirstItem)
            return 0;
        int image = 0;
        GetTreeItemAttribute(panel, control, item, ATTR_IMAGE_INDEX, &image);
        // The image changes only when the flag was switched. The sort afterwards moves switched-on
        // rows to the top.
        if (image == kImageOn) {
            if (ListIndexOnOff(item, 0) == 0)
                SetTreeItemAttribute(panel, control, item, ATTR_IMAGE_INDEX, kImageOff);
        } else if (ListIndexOnOff(item, 1) == 0) {
            SetTreeItemAttribute(panel, control, item, ATTR_IMAGE_INDEX, kImageOn);
        }
        SortOnlineRows(panel);
    }
    return 0;
}

void MN8_item(int, int menuItem, void *, int)
{
    const int panel = panel8;
    const auto switchItem = [panel](int item, int on) {
        if (ListIndexOnOff(item, on) == 0)
            SetTreeItemAttribute(panel, PANEL8_TREE, item, ATTR_IMAGE_INDEX, on ? kImageOn : kImageOff);
    };
    int active = -1;
    int count = 0;
    switch (menuItem) {
    case MENU8_OFF:
    case MENU8_ON:
        GetActiveTreeItem(panel, PANEL8_TREE, &active);
        if (active >= 0)
            switchItem(active, menuItem == MENU8_ON);
        break;
    case MENU8_ALL_OFF:
    case MENU8_ALL_ON:
        GetNumListItems(panel, PANEL8_TREE, &count);
        // Starts at 1 to skip item 0.
        for (int item = 1; item < count; ++item)
            switchItem(item, menuItem == MENU8_ALL_ON);
        break;
    default:
        // Other menu items return without re-sorting.
        return;
    }
    SortOnlineRows(panel);
}

int SortMeasureTree(int panel, int control, int item1, int item2, void *)
{
    int image1 = 0, image2 = 0;
    GetTreeItemAttribute(panel, control, item1, ATTR_IMAGE_INDEX, &image1);
    GetTreeItemAttribute(panel, control, item2, ATTR_IMAGE_INDEX, &image2);
    // Switched-on rows come first, then rows ordered by image index, then by list position. So on
    // rows with keys 5 and 12 come before an off row with key 1.
    const bool on1 = image1 == kImageOn, on2 = image2 == kImageOn;
    if (on1 != on2)
        return on1 ? -1 : 1;
    if (image1 != image2)
        return image1 < image2 ? -1 : 1;
    const int keyColumn = FindTreeColumn(panel, control, kSortKeyColumnHeader);
    char a[16] = {}, b[16] = {};
    GetTreeCellAttribute(panel, control, item1, keyColumn, ATTR_LABEL_TEXT, a, sizeof a);
    GetTreeCellAttribute(panel, control, item2, keyColumn, ATTR_LABEL_TEXT, b, sizeof b);
    // Reads back the "%03u" key text: "007" becomes 7.
    const int key1 = std::atoi(a), key2 = std::atoi(b);
    return key1 < key2 ? -1 : (key1 > key2 ? 1 : 0);
}

int ListIndexOnOff(int item, int on)
{
    int value = 0;
    // Goes from the tree value (the list position) to the description, to its parameter number, to
    // the entry in pOnlineValues. Any step that fails gives -1.
    if (GetValueFromIndex(panel8, PANEL8_TREE, item, &value) != 0 || value < 0)
        return -1;
    std::uint32_t index = 0;
    if (FindPositionInStructure(static_cast<std::uint32_t>(value), &index) != 0)
        return -1;
    unsigned at = 0;
    if (FindNumberInStrucParList(pOnlineValues.data(), OnlineCount(),
                                 static_cast<int>(pConfigPara[index].paraNumber), &at) != 0)
        return -1;
    // The worker reads the flag at its next pass; it changes them only
    // under the record's lock.
    GetPointerTostrToConnectInfo();
    if (on)
        pOnlineValues[at].listFlags &= ~LF_SKIP_READ;
    else
        pOnlineValues[at].listFlags |= LF_SKIP_READ;
    ReleasePointerTostrToConnectInfo();
    return 0;
}

int FindPositionInStructure(std::uint32_t position, std::uint32_t *index)
{
    const std::size_t count = DescriptionCount();
    // Scans forward up to the description count, starting where ScanStart says. -1 when no
    // description has that position.
    for (std::size_t i = ScanStart(IndexedListPosition(position), count); i < count; ++i) {
        if (pConfigPara[i].listPosition == position) {
            if (index)
                *index = static_cast<std::uint32_t>(i);
            return 0;
        }
    }
    return -1;
}

const char *FindStringInputNumber(int language, std::uint32_t n, int lines)
{
    const char *line = FindNameLine(language, n, lines);
    if (line == nullptr)
        return "";
    const char *tab = std::strchr(line, '\t');
    // The text after the first tab, the whole line when it has no tab, and "" when there is no
    // line.
    return tab ? tab + 1 : line;
}

void swap(FaultSortRecord *records, int i, int j)
{
    const FaultSortRecord t = records[i];
    records[i] = records[j];
    records[j] = t;
}

void bsort(FaultSortRecord *records, int n)
{
    if (records == nullptr)
        return;
    bool exchanged = true;
    // Repeats passes until one pass makes no exchange. Sorts by digitValue, highest first. Equal
    // values are never swapped, so they keep their order. n of 1 or less does nothing.
    while (exchanged) {
        exchanged = false;
        for (int i = 0; i + 1 < n; ++i) {
            if (records[i].digitValue < records[i + 1].digitValue) {
                swap(records, i, i + 1);
                exchanged = true;
            }
        }
    }
}

int CountMultiplyNumbers(const FaultSortRecord *records, int count, int n)
{
    int found = 0;
    for (int i = 0; records && i < count; ++i)
        if (records[i].paraNumber == n)
            ++found;
    // The number of records with that parameter number, or -1 rather than 0 when there are none.
    return found > 0 ? found : -1;
}
