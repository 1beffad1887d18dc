#pragma once
// The configuration-file reader and the read/write list builders.
#include <cstddef>
#include <string>

#include "connection/connect.h"

// Room of a configuration file name (DDDDFFFFNN.ozc).
constexpr std::size_t CONFIG_NAME_WIDTH = 20;

// Web address shown when a device has no configuration file: the string
// value "MakerWebAddress" of the machine's product key
// (HKEY_LOCAL_MACHINE\Software\KestrovaleWerke\Veltrano), else the default.
inline constexpr const char *kDefaultMakerWebAddress = "www.kestrovale-werke.com";
std::string MakerWebAddress();

// Loads the newest configuration file for the name DDDDFFFFNN.ozc in
// fileName (at least CONFIG_NAME_WIDTH bytes): revisions NN down to 00 are
// tried. On success fileName holds the name loaded and the parameter model
// is replaced, result 0. Not found or rejected: -1, the message has been
// shown and the model is as it was. The record argument is not read; the
// link state comes from strToConnectInfo.
int OpenConfigFile(char *fileName, ConnectInfo *connection);

// Number of descriptions without PF_INTERNAL, or -1 when two descriptions
// (internal ones included) share a parameter number.
int CheckReadWriteParameter();

// Fills list, which holds CheckReadWriteParameter() entries, with one entry
// per description without PF_INTERNAL, in configuration order. Returns 0.
int InitParanumber(ParaListEntry *list);

// ===========================================================================
// Parameter files (.ozr): opening, checksum and reading.
// ===========================================================================
#include <cstdint>

// Checks a parameter file: its title, [Kennung], list label and checksum.
// With pathGiven 0 the "Sourcefile" dialog asks for the path first (path then
// receives it; cut paths are refused). On success: 0, parafileHead and the
// list position for ReadParaFile are set, and configName (CONFIG_NAME_WIDTH)
// holds DDDDFFFF99.ozc from the file's device number and software id.
// Otherwise -1 (message shown, or the dialog cancelled); parafileHead stays.
int OpenParameterfile(char *configName, char *path, std::size_t pathSize, int pathGiven);
template <std::size_t N>
int OpenParameterfile(char *configName, char (&path)[N], int pathGiven)
{
    return OpenParameterfile(configName, path, N, pathGiven);
}

// The checks of OpenParameterfile on the file at path (title, [Kennung],
// list label, whole entries, checksum), without a message and without
// touching parafileHead. 0 sound, -1 not a sound parameter file.
int CheckParameterFileOnly(const char *path);

// 0 when the checksum of the entries and the three header entries equals
// storedChecksum, -1 otherwise. The checksum: the sum of (number + value)
// over all of them, taken in 64 bits so that two-word values cannot overflow
// it, times 5/4, cut toward zero.
int ProofCheck(const ParaListEntry *entries, const ParaListEntry *headerEntries, int count,
               std::int64_t storedChecksum);

// The raw value a file stores for an entry: the marker DIGITS_NOT_READ for
// an entry without a value (never read, or refused by the device, whose
// refusal still carries a data word), else its digits. Read back, the marker
// keeps the entry unavailable, so it is never written to a device.
std::int32_t StoredDigits(const ParaListEntry &entry);

// The checksum the writers store for list: the header values of parafileHead
// when valuesFromFile is 1, else of head, and every entry whose description
// has PF_PARAFILE. The record argument is not read.
void CalculateChecksum(const ParaListEntry *list, int count, std::int64_t *sum, ConnectInfo *connection);

// Reads the list values, the free text and the service values of the file
// that the OpenParameterfile just before checked. Sets fileHasService,
// fileHasOnline, fileHasFault and valuesFromFile in the connection record.
// 0 read; -1 the file cannot be opened or its [Text] label is missing. The
// record argument is not read.
int ReadParaFile(const char *path, ConnectInfo *connection);

#include <string>
#include <string_view>

// Labels are searched in the first PARA_LABEL_LINE_WIDTH characters of a
// line, in any letter case, by the readers and the writers alike.
constexpr std::size_t PARA_LABEL_LINE_WIDTH = 80;
bool LineHasLabel(std::string_view line, const char *label);

// What follows the [Text] line of a parameter file: the free text (LF line
// breaks, at most PARA_FILE_TEXT_WIDTH - 1 characters) and the offsets of
// the [Service] label line and of the line after it (npos without one).
// The text ends only at that label line.
struct ParaFileTextSection {
    std::string text;
    std::size_t serviceLabel = std::string::npos;
    std::size_t serviceLines = std::string::npos;
};
ParaFileTextSection SplitTextSection(const std::string &afterText);

// True when a line of text would read as a [Service] label: the writers
// then put a label of their own behind the text.
bool TextNeedsServiceLabel(const std::string &text);
