#pragma once
// The comparison behind the compare panel's Compare button: a source (the
// data of the main parameter tree, or a parameter file) against a
// destination parameter file, one row per parameter in the compare tree,
// rows whose value texts differ in red.
//
// Device mode converts both columns with the loaded configuration; file
// mode leaves the model alone and reads each parameter file together with
// the configuration file found for its own header, through the small
// section readers below.
//
// File arguments are files open for reading; lines are read up to 255
// characters, the rest of a longer line is dropped.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "model/parameter_model.h"

// Text colour of the cells of a differing row.
constexpr int CompareDiffColour = 0xFF0000;

// Longest line the readers take, and a value-text line buffer.
constexpr std::size_t CMP_LINE_LENGTH = 255;
using ValueTextLine = std::array<char, CMP_LINE_LENGTH + 1>;

// What the file-mode fill reads about one parameter from a configuration file.
struct CmpParaInfo {
    double physOffset;
    double physFactor;
    std::uint32_t paraFlags;   // PF_ bits; PF_TEXT and PF_IP_ADDRESS decide here
    std::uint32_t sigDigits;
    std::uint32_t textCount;   // value texts of a text parameter
    char unit[50];
    std::vector<ValueTextLine> valueTexts;
};

// Compare button callback: one comparison on a commit. Returns 0.
int CompareObjects(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);

// Fills header from a parameter file (title, [Kennung] device name and
// format id, the values of the first three [Liste] entries), then rewinds.
// 0; -1 when the file lacks [Kennung] or [Liste] or their values are not
// numbers (header partly filled).
int GetParaFileHeaderInfos(std::FILE *file, ParaFileHead *header);

// 0 comparable, -3 different devices, -2 an internal against an external
// file, -1 incompatible firmware.
int ProofConformity(const ParaFileHead *source, const ParaFileHead *destination);

// Device mode: rows from the destination file's list, source values from the
// model, both converted with the loaded configuration; parameters 1 to 3 of
// the source from the source header (head when none is given). Rows on one
// side only (numbers the configuration lacks, parameters the source keeps in
// files and the file lacks) are added and marked. Returns 0.
int ReadCmpFile_FillTree(int panel, int tree, std::FILE *destination, const ParaFileHead *source = nullptr);

// File mode, one column (1 source: creates the rows; 2 destination: fills
// them and marks differences) from a parameter file and its configuration.
// Rows on one side only are marked; a destination parameter the source
// lacks gets a row of its own. 0; -1 when there was such a parameter
// (warned "different parameter!" once, after the busy cursor went).
int FillCompareTree(int panel, int tree, std::FILE *config, std::FILE *parameters, int column);

// ---- configuration-file section readers -----------------------------------------

// The line after "[Geraet]" into name (cut to size - 1); rewinds. Returns 0.
int GetDeviceNameFromConfigFile(std::FILE *config, int number, char *name, std::size_t size);

// Row label "NNN   name" of the number from the name block of language
// (the last one when there are fewer); label untouched when the number has
// no name line. Rewinds. 0 found, -1 not.
int GetParaNameFromConfigFile(std::FILE *config, int number, char *label, std::size_t size, int language);

// Offset, factor, flags, unit and significant digits of the number's
// [Parameter] record; info untouched when it has none. Rewinds.
// 0 found, -1 not.
int GetConfigInfos(std::FILE *config, CmpParaInfo *info, int number);

// Number of value texts below the number's name line in the first
// language's name block (0 without a name line). Restores the file position.
// Returns 0.
int GetAmtStringParameter(std::FILE *config, int number, int *count);

// Copies up to count value-text lines of the number from the name block of
// the current language into lines (count buffers); the rest stay empty.
// Rewinds. Returns 0.
int GetTxtParaInStrArray(std::FILE *config, int number, int count, ValueTextLine *lines);

// text := the text of the first line whose raw value (between the first "."
// and the tab) equals raw. 0 found; -2 none, text "invalid".
int GetParameterTextValFromArray(const ValueTextLine *lines, int count, char *text, std::size_t size,
                                 std::int32_t raw);

// Word-size flag of the "[Protokoll]" line: 1 when it holds "16", else 0.
// Rewinds. Returns 0.
int GetProtocol(std::FILE *config, int *is16Bit);

// Physical value text of raw with unit ("-": none); the dotted quad of raw
// for PF_IP_ADDRESS. Returns 0.
int CalcPhysVal(int is16Bit, std::int32_t raw, const CmpParaInfo &info, char *text, std::size_t size);
