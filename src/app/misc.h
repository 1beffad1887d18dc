#pragma once
// The check of configuration, device and parameter file before a write, the
// conversion of parameter files of older formats by the configuration's
// "[Pfiles_<id>]" rules, and the freeing of the language tables.
#include <cstddef>
#include <cstdio>
#include <string>

#include "connection/connect.h"
#include "model/parameter_model.h"

// 1 when configuration, device and (with a download pending) parameter file
// belong together, else -1. A file of an older listed format has its
// read/write list rebuilt after the device configuration's [Parameter]
// records and converted by the rules of its format; when rules exist but
// cannot be read or applied the result is -1 and the list stays as it was.
// The record argument is not read.
int ShortCompConfToDevice(ConnectInfo *connection);

// Finds the first line containing label (letter case as written) and takes
// the lines after it up to an empty line. size := the length of the joined
// text (each line followed by "\n\r"); with text, the joined lines are
// appended to it. 0 found and read; -1 end of file or read error (label not
// found, or the section runs into the end); -2 a line of 1023 characters or
// more. labelFound, when given, tells whether the label line was reached.
int GetSectionInConfigFile(std::FILE *file, const char *label, std::size_t *size, std::string *text,
                           int *labelFound = nullptr);

// Rebuilds pParalist from the joined [Parameter] records, taking over the
// values and flags of the old entries with the same numbers, and applies the
// joined rules. 0 done (also when there is no record); -1 out of memory, the
// old list kept.
int ManipulateParameterList(const std::string &rules, const std::string &records);

// Number of joined [Parameter] records without PF_INTERNAL; with entries
// (room for that many) fills them in record order.
int BuildNewPparalist(const std::string &records, ParaListEntry *entries);

// Index of the first of count entries with that number, -1 when none.
int FindParaNbInParaList(int number, int count, const ParaListEntry *entries);

// Applies the first rule line with the entry's number: digitValue :=
// round(factor x digitValue + addend); factor 0 makes it a fixed value that
// is written (LF_UNAVAILABLE cleared, LF_PARAFILE set). Returns 0.
int LookForNewRule(const std::string &rules, ParaListEntry *entry);

// 0 when every joined rule line reads as a number and up to two decimal
// numbers (a decimal comma allowed, missing ones count as 0), else -1.
int CheckRuleLines(const std::string &rules);

// Nearest integer, halves away from zero; clamped to the int range.
int RoundLikeZovurovo(double value);

// Frees a language-by-line text table: nothing for an absent one.
template <std::size_t Width>
void Free3D_Pointer(LanguageTextTable<Width> &table, int /*languages*/, int /*lines*/)
{
    // The table knows its own extent; the counts are the caller's record of it.
    table.clear();
    table.shrink_to_fit();
}
