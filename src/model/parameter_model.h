#pragma once
// The parameter model: header and parameter descriptions of the loaded
// configuration, the language tables, the identity records and the
// look-ups shared by the trees, the file readers and the comparison.
//
// Module globals, no lock: only one context writes them at a time (a
// configuration load in a sequencer tick, or a user-interface command
// while no tick runs).

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <memory>
#include <vector>

#include "connection/connect.h"

// Raw value that stands for "not delivered yet"; also the error result of
// the digit conversions.
constexpr std::int32_t DIGITS_NOT_READ = static_cast<std::int32_t>(0xF7FFFFFFu);

// Parameter flags (ConfigParameter::paraFlags). No other bit has a meaning.
constexpr std::uint32_t PF_INTERNAL = 0x0001;      // never transferred, listed or shown
constexpr std::uint32_t PF_SERVICE = 0x0002;       // shown in administrator mode only
constexpr std::uint32_t PF_TEXT = 0x0004;          // raw value selects a value text
constexpr std::uint32_t PF_DOUBLE_WORD = 0x0008;   // value of two words
constexpr std::uint32_t PF_SIGNED = 0x0010;        // raw value is signed
constexpr std::uint32_t PF_RECIPROCAL = 0x0020;    // raw value inverted before scaling
constexpr std::uint32_t PF_SQUARE = 0x0040;        // (inverted) raw value squared
constexpr std::uint32_t PF_NO_CONVERSION = 0x0080; // entered value not converted back
constexpr std::uint32_t PF_ONLINE = 0x0100;        // online (measurement) value
constexpr std::uint32_t PF_PARAFILE = 0x0200;      // stored in parameter files
constexpr std::uint32_t PF_FAULT_MEMORY = 0x0400;  // fault-memory value
constexpr std::uint32_t PF_IP_ADDRESS = 0x1000;    // raw value is an IPv4 address

// Widths of the fixed text fields; a field of n characters holds n - 1.
constexpr std::size_t NAME_LINE_WIDTH = 80;
constexpr std::size_t HELP_LINE_WIDTH = 200;
constexpr std::size_t LANGUAGE_NAME_WIDTH = 50;
constexpr std::size_t MAX_PFILE_IDS = 10;
constexpr std::size_t PARA_FILE_TEXT_WIDTH = 1000;
constexpr std::size_t FILE_NAME_WIDTH = 300;

// A path that does not fit the buffer that takes it is refused, never cut:
// the cut would name another file. The text tells the user so.
inline constexpr const char *kPathTooLongTitle = "Error!";
std::string PathTooLongText(const char *path, std::size_t width);

// Header values of the loaded configuration file.
struct ConfigFileHeader {
    char ozcId[50];                 // first line, holds "Konfig-File_v0.1"
    char deviceName[30];            // from [Geraet]
    std::int32_t deviceNumber;      // parameter 1 of the device
    std::int32_t softwareId;        // parameter 2 of the device
    std::uint32_t paraCount;        // P: number of [Parameter] records
    std::uint32_t extraNameLines;   // X: value-text lines per name block
    std::int32_t pfileIds[MAX_PFILE_IDS]; // [Pfile] format ids; [0] is written
    char protocolWord[20];          // [Protokoll] word
    char adminPasswordToken[30];    // [System] word, scrambled password
    char configFileName[20];        // configuration file loaded last
    char prevConfigFileName[22];    // the one loaded before it
    std::int32_t lparameterCount;   // [Lparameter] count, -1 without the section
};

// One parameter description. The first nine fields are the tokens of a
// [Parameter] record; the last three are run-time values.
struct ConfigParameter {
    std::uint32_t paraNumber;   // device address of the value
    std::int32_t minDigits;     // lower raw limit
    std::int32_t maxDigits;     // upper raw limit
    double physOffset;          // physical = x * physFactor + physOffset
    double physFactor;
    std::uint32_t paraFlags;    // PF_ bits
    char paraUnit[20];          // "-" means no unit
    std::uint32_t sigDigits;    // significant digits shown
    std::uint32_t listPosition; // position in the parameter tree
    std::uint32_t faultMemNo;   // fault-memory group, bit 31 on a group's first
    double physValue;           // current physical value
    std::int32_t digitValue;    // current raw value
};

// Identity values of a parameter file or of the connected device.
struct ParaFileHead {
    char fileTitle[50];
    char deviceName[30];
    std::int32_t deviceNumber;
    std::int32_t formatId;      // negative: an internal file
    std::int32_t softwareId;
    std::int32_t hardwareId;
};

// Text buffer filled by the parameter tree's look-ups.
struct ParaTextBlock {
    char nameText[60];
    char valueText[100];
    char unitText[20];
};

// Per language a table of fixed-width lines, indexed [language][line].
// An empty table is "none".
template <std::size_t Width>
using LanguageTextTable = std::vector<std::vector<std::array<char, Width>>>;

using NameLine = std::array<char, NAME_LINE_WIDTH>;
using HelpLine = std::array<char, HELP_LINE_WIDTH>;
using LanguageName = std::array<char, LANGUAGE_NAME_WIDTH>;

// --- module globals ---------------------------------------------------------

// Header of the loaded configuration; zero-filled until the first load.
extern std::unique_ptr<ConfigFileHeader> pConfig;
// Descriptions of the [Parameter] section, paraCount of them.
extern std::vector<ConfigParameter> pConfigPara;
// paraCount + extraNameLines while the name tables are built, paraCount after.
extern int amount;
// Language names in [Sprachen] order and their count.
extern std::vector<LanguageName> pLanguage;
extern int amountLanguages;
// Name lines (names and value texts) and help lines per language.
extern LanguageTextTable<NAME_LINE_WIDTH> pt3dPnames;
extern LanguageTextTable<HELP_LINE_WIDTH> pt3dHlpTextArray;
// Number of [Pfile] format ids.
extern int amountPfileSektions;
// Read/write list: one entry per description without PF_INTERNAL, in
// configuration order, and its size.
extern std::vector<ParaListEntry> pParalist;
extern int amountReadWriteables;
// Identity list: parameters 1, 2, 3 (device number, software id, hardware id).
extern std::vector<ParaListEntry> ptrHeader;
// Sizes of the online and fault lists.
extern int amtOnlPar;
extern int amtFltPar;
// Fault list: one entry per description with PF_FAULT_MEMORY, amtFltPar of
// them, built with the online list when a configuration is loaded.
extern std::vector<ParaListEntry> ptrFaultValues;
// The connected device and the parameter file opened last.
extern ParaFileHead head;
extern ParaFileHead parafileHead;
// [Text] section of the parameter file read or written last.
extern char paraFileText[PARA_FILE_TEXT_WIDTH];
// Path of the parameter file loaded or saved last.
extern char glFileName[FILE_NAME_WIDTH];
// Current language index.
extern int lVar;
// Access level: 3 user, 1 administrator.
extern int admin;

// --- word size ----------------------------------------------------------------

constexpr int WORD_SIZE_14_BIT = 14;
constexpr int WORD_SIZE_16_BIT = 16;

// 14 when the word contains "_14-Bit", else 16 when it contains "_16-Bit",
// else 14 (letter case as written).
int WordSize(const char *protocolWord);
// The word size of the loaded configuration.
int WordSize();

// --- look-ups -------------------------------------------------------------------

// Position of the first description with that number in index; index is
// left alone when there is none. Always returns 0.
int FindNumberInStructure(std::uint32_t number, std::uint32_t *index);

// Raw value of a parameter number: from the read/write list, else from the
// fault list. Returns the entry's position in the list that held it (the
// result does not tell which), or -1 with digits untouched.
int FindValueForNumber(std::int32_t number, std::int32_t *digits);

// Name lines per language of the loaded configuration: a name line for each
// parameter and the value-text lines (0 before any load).
int NameLineCount();

// Value text of a value-list parameter: the first of the lineCount name lines
// of that language containing the key; valueText gets the text after its TAB
// (the whole line without one). 0 found, -1 found but empty, -2 none
// ("invalid"). valueText is cut to valueTextSize - 1 characters.
int SearchFloatNumberInString(int language, int lineCount, const char *key,
                              char *valueText, std::size_t valueTextSize);
template <std::size_t N>
int SearchFloatNumberInString(int language, int lineCount, const char *key, char (&valueText)[N])
{
    return SearchFloatNumberInString(language, lineCount, key, valueText, N);
}

// The one line reader of the text files: a line without its end (LF or
// CR LF; a lone CR is text), cut at maxChars characters with the rest of
// the line skipped. False at the end of the file with nothing read.
bool ReadFileLine(std::FILE *file, std::string *line, std::size_t maxChars);
// The same into dest of width bytes (at most width - 1 characters).
bool ReadFileLine(std::FILE *file, char *dest, std::size_t width);

// Text helpers of the readers and look-ups; letter case is ignored for
// ASCII letters only, as the files' labels are ASCII.
// Position of the first key in text at or after from, npos without one.
std::size_t FindNoCase(std::string_view text, std::string_view key, std::size_t from = 0);
bool ContainsNoCase(std::string_view text, std::string_view key);
bool EqualsNoCase(std::string_view a, std::string_view b);

// Number of non-empty lines from the current position up to the first empty
// line (consumed) or the end of the file. The position is not restored.
int CountLines(std::FILE *file);
