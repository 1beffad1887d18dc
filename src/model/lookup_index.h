#pragma once
// Look-ups by number without a scan per look-up.
//
// A fill looks up every row's description, list entry, name line, help line
// and value text; scanning the model for each makes the fill grow with the
// square of the parameters. While a LookupIndexScope is open on a thread,
// the model's look-ups on that thread answer from an index built from the
// model as it stands (each part on its first use), and give exactly the
// position the scan gives: the first match, within the same bounds.
//
// The index lives only as long as its scope, so no later change of the
// model can make it answer wrongly. Within a scope the model's numbers and
// lines must not change; a list that is replaced or resized there is seen
// and scanned again.
#include <cstddef>
#include <cstdint>

#include "connection/connect.h"

struct LookupIndex;

class LookupIndexScope {
public:
    LookupIndexScope();
    ~LookupIndexScope();
    LookupIndexScope(const LookupIndexScope &) = delete;
    LookupIndexScope &operator=(const LookupIndexScope &) = delete;

private:
    LookupIndex *index_;
    LookupIndex *outer_;
};

// Answer of an indexed look-up: no index open on this thread (the caller
// scans), or the first position, -1 for none.
constexpr int INDEX_NOT_OPEN = -2;

// Where a scan of the first end positions for the first match starts: at
// the indexed position (the scan then checks it), past the end when the
// index knows none, at 0 without an index.
inline std::size_t ScanStart(int indexed, std::size_t end)
{
    if (indexed == INDEX_NOT_OPEN)
        return 0;
    return indexed >= 0 && static_cast<std::size_t>(indexed) < end ? static_cast<std::size_t>(indexed) : end;
}

// First of all descriptions (pConfigPara) with that number.
int IndexedDescription(std::uint32_t number);
// First of all descriptions with that list position.
int IndexedListPosition(std::uint32_t position);
// First entry of pParalist with that number; INDEX_NOT_OPEN for another list.
int IndexedListEntry(const ParaListEntry *list, std::int32_t number);
// First line of the language's name table whose leading number, read as a
// real number, equals n.
int IndexedNameLine(int language, std::uint32_t n);
// First line of the language's help table whose leading number, read as a
// real number and truncated, equals n.
int IndexedHelpLine(int language, std::uint32_t n);
// First line of the language's name table whose key part (the text up to
// its first tab, blank or CR) equals key.
int IndexedValueText(int language, const char *key);

// The leading number of a table line (after blanks) read as a real number,
// and where it ends; false when the line starts with none.
bool LeadingNumber(const char *line, std::size_t length, double *value, std::size_t *end);
// Length of the value-text key part of a name line of that length.
std::size_t KeyPartLength(const char *line, std::size_t length);
