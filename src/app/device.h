#pragma once
// Online values and fault memory: the value lists the sequencer hands to the
// link worker, their display copies, the rows of the online tree (panel8)
// and of the fault tree (panel7), the fault-memory ordering, switching
// single online values off and on, and the identity hand-over.
#include <cstdint>
#include <cstdio>
#include <vector>

#include "model/parameter_model.h"

// Online list: one entry per PF_ONLINE description in configuration order
// and an all-zero end entry; amtOnlPar + 1 entries. The fault list
// (ptrFaultValues, amtFltPar entries, no end entry) is in the model.
extern std::vector<ParaListEntry> pOnlineValues;
// Display copies the sequencer fills after a read.
extern std::vector<ParaListEntry> pOnlineValuesCpy;
extern std::vector<ParaListEntry> ptrFaultValuesCpy;
// Per run of equal memory numbers in "[FMem]", in file order: the first
// parameter's description index * 65536 + its number.
extern std::vector<std::uint32_t> ptrSortFMem;

// Bit of faultMemNo on the first parameter of a memory.
constexpr std::uint32_t FaultMemoryFirst = 0x80000000u;

struct FaultSortRecord {
    int paraNumber;
    int digitValue;
    int memoryNumber;
};

// Popup menu of the online tree (menu bar menu8) and its commands.
constexpr int MENU8_POPUP = 2;
constexpr int MENU8_OFF = 3;
constexpr int MENU8_ON = 4;
constexpr int MENU8_ALL_OFF = 6;
constexpr int MENU8_ALL_ON = 7;

// Label of the fault tree's first item.
inline constexpr const char *kErrorMemoryLabel = "Error Memory:";

// head := device number, software id, hardware id of the identity list
// (entries for parameters 1, 2, 3). buffer (at least 20 characters, may be
// null) receives the newest possible configuration name DDDDFFFF99.ozc.
// Returns 0.
int ReadDevHeader(const ParaListEntry *header, char *buffer);

// Builds the online list (allocate 1) and the rows of the online tree.
// 0; -1 out of memory; -2 when allocating and there is no online value.
int CheckOnlineParameter(int language, int panel, int *count, int allocate);

// Builds the fault list (allocate 1), reads the memory groups from file
// (positioned behind the [Pfile] list; may be null) and the fault tree rows.
// 0; -1 out of memory; -2 when allocating and there is no fault value.
int CheckFaultParameter(int language, int panel, int *count, std::FILE *file, int allocate);

// Shows the raw values of count entries of list in the tree of panel
// (online or fault); on the fault tree then orders the memories. Returns 0.
int FillOnlineList(const ParaListEntry *list, int count, int panel, int control);

// Callbacks of the online tree and its popup menu.
int MeasureTree(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);
void MN8_item(int menuBar, int menuItem, void *callbackData, int panel);
// Online rows: switched-on (image 1) first, then by list position.
int SortMeasureTree(int panel, int control, int item1, int item2, void *callbackData);

// Switches the online value of a row of the online tree off (on 0) or on.
// 0; -1 when the row is no online value.
int ListIndexOnOff(int item, int on);

// Index of the first description with that list position. 0; -1 (index
// untouched).
int FindPositionInStructure(std::uint32_t position, std::uint32_t *index);

// Name of n among the language's first lines name lines; "" when none.
const char *FindStringInputNumber(int language, std::uint32_t n, int lines);

// Orders records by digitValue, highest first, keeping ties in order.
void bsort(FaultSortRecord *records, int n);
void swap(FaultSortRecord *records, int i, int j);
// Records with that paraNumber; -1 when none.
int CountMultiplyNumbers(const FaultSortRecord *records, int count, int n);
