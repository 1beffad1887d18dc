#include "model/file_funct.h"

#include "app/fenmora.h"

#include "app/device.h"
#include "app/listbox.h"
#include "app/settings.h"
#include "connection/threadsafe_vars.h"
#include "model/config_search.h"
#include "model/lookup_index.h"
#include "model/parameter_model.h"
#include "platform/file/readfile.h"
#include "platform/registry/registry.h"
#include "platform/ui/userint.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

std::string MakerWebAddress()
{
    const char key[] = "Software\\KestrovaleWerke\\Veltrano";
    const char value[] = "MakerWebAddress";
    unsigned size = 0;
    if (RegReadString(HKEY_LOCAL_MACHINE, key, value, nullptr, 0, &size) == 0 && size > 0) {
        std::vector<char> text(size + 1, '\0');
        if (RegReadString(HKEY_LOCAL_MACHINE, key, value, text.data(), size, nullptr) == 0 && text[0] != '\0')
            return text.data();
    }
    return kDefaultMakerWebAddress;
}

namespace {

// Message texts; the leading blanks centre them in the message box.
const char kInvalidConfig[] = "               invalid configfile!";
const char kInvalidLabel[] = "         invalid label in configfile!";
const char kInvalidProtocol[] = "           invalid protocoll type!";
const char kNoMemory[] = "not enough memory! (OpenConfigfile)";
const char kDuplicates[] = "multiple parameter definitions in .ozc file!\n(Function: OpenConfigfile)";

// Source lines named in the message titles.
enum MessageLine {
    LineNotFound = 339,
    LineIdentifier = 372,
    LineGeraet = 383,
    LineSystem = 400,
    LineProtokoll = 412,
    Line14BitOn16 = 433,
    Line16BitOn14 = 444,
    LineNoWordLinkUp = 455,
    LineNoWordLinkDown = 470,
    LineSprachen = 483,
    LineLanguageMemory = 498,
    LineNameMemory = 520,
    LineHelpMemory = 575,
    LineParameter = 664,
    LineRecordMemory = 677,
    LinePfile = 699,
    LineDuplicates = 727,
    LineListMemory = 738,
    LineLparameter = 760,
};

// Limits on the counts a file states, checked before anything is sized by
// them. Parameter numbers are device addresses of at most 16 bits.
constexpr std::int64_t kMaxParaCount = 65536;
constexpr std::int64_t kMaxExtraNameLines = 1 << 20;
constexpr int kMaxLanguages = 64;
constexpr std::int64_t kMaxServiceCount = 65536;

// Longest word kept; longer ones are only measured.
constexpr std::size_t kWordCap = 1023;
// Width of the lines of the [Lparameter] search.
constexpr std::size_t kScanLineWidth = 1024;

struct Rejection {
    int line;
    const char *text;
};
constexpr Rejection kAccepted = {0, nullptr};

// A configuration read in full before it replaces the model.
struct StagedConfig {
    ConfigFileHeader header = {};
    std::vector<ConfigParameter> params;
    std::vector<LanguageName> languages;
    LanguageTextTable<NAME_LINE_WIDTH> names;
    LanguageTextTable<HELP_LINE_WIDTH> helps;
    int pfileCount = 0;
    bool rebuildList = false;
    std::vector<ParaListEntry> paraList;
};

// ---- reading -------------------------------------------------------------

bool IsWhite(int c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// After a CR: a following LF belongs to the same line end.
void SkipLfAfterCr(std::FILE *f)
{
    int next = std::getc(f);
    if (next != '\n' && next != EOF)
        std::ungetc(next, f);
}

// Skips white space, takes the characters up to the next white space and
// consumes that one (a CR LF pair counts as one). Returns the word's full
// length; word keeps at most kWordCap characters of it.
std::size_t ReadWord(std::FILE *f, std::string *word)
{
    word->clear();
    int c;
    do
        c = std::getc(f);
    while (c != EOF && IsWhite(c));
    std::size_t length = 0;
    while (c != EOF && !IsWhite(c)) {
        if (word->size() < kWordCap)
            word->push_back(static_cast<char>(c));
        ++length;
        c = std::getc(f);
    }
    if (c == '\r')
        SkipLfAfterCr(f);
    return length;
}

// Consumes exactly one character (a CR LF pair counts as one); true when
// it was a line end.
bool ReadSeparator(std::FILE *f)
{
    int c = std::getc(f);
    if (c == '\r')
        SkipLfAfterCr(f);
    return c == '\r' || c == '\n';
}

bool ParseInteger(const std::string &word, std::int64_t low, std::int64_t high, std::int64_t *value)
{
    const char *begin = word.data();
    const char *end = begin + word.size();
    if (begin != end && *begin == '+')
        ++begin;
    std::int64_t v = 0;
    auto result = std::from_chars(begin, end, v);
    if (result.ec != std::errc() || result.ptr != end || v < low || v > high)
        return false;
    *value = v;
    return true;
}

// A 32-bit field: signed or unsigned spelling, stored as its bit pattern.
bool ReadInt32(std::FILE *f, std::int32_t *value)
{
    std::string word;
    std::int64_t v;
    ReadWord(f, &word);
    if (!ParseInteger(word, std::numeric_limits<std::int32_t>::min(),
                      std::numeric_limits<std::uint32_t>::max(), &v))
        return false;
    *value = static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
    return true;
}

bool ReadUInt32(std::FILE *f, std::uint32_t *value)
{
    std::int32_t v;
    if (!ReadInt32(f, &v))
        return false;
    *value = static_cast<std::uint32_t>(v);
    return true;
}

// Reals are read with a decimal point whatever the process locale says.
bool ReadReal(std::FILE *f, double *value)
{
    std::string word;
    ReadWord(f, &word);
    const char *begin = word.data();
    const char *end = begin + word.size();
    if (begin != end && *begin == '+')
        ++begin;
    double v = 0;
    auto result = std::from_chars(begin, end, v);
    if (result.ec != std::errc() || result.ptr != end || !std::isfinite(v))
        return false;
    *value = v;
    return true;
}

// Copies a word into a fixed field, cut at the field's width.
template <std::size_t N>
void CopyCut(char (&field)[N], const std::string &word)
{
    std::size_t n = std::min(word.size(), N - 1);
    std::memcpy(field, word.data(), n);
    field[n] = '\0';
}

// Help text escapes: two backslashes stand for one, a backslash and "n"
// for a line break. ESC holds the pairs while the breaks are replaced.
void ResolveHelpEscapes(char *s)
{
    const char esc = 0x1B;
    std::size_t n = std::strlen(s);
    for (std::size_t i = 0; i + 1 < n;) {
        if (s[i] == '\\' && s[i + 1] == '\\') {
            s[i] = s[i + 1] = esc;
            i += 2;
        } else {
            ++i;
        }
    }
    for (std::size_t i = 0; i + 1 < n; ++i) {
        if (s[i] == '\\' && s[i + 1] == 'n') {
            s[i] = '\r';
            s[i + 1] = '\n';
            ++i;
        }
    }
    std::size_t w = 0;
    for (std::size_t i = 0; i < n;) {
        if (s[i] == esc && i + 1 < n && s[i + 1] == esc) {
            s[w++] = '\\';
            i += 2;
        } else {
            s[w++] = s[i++];
        }
    }
    s[w] = '\0';
}

// ---- read/write list -------------------------------------------------------

int CountReadWriteables(const std::vector<ConfigParameter> &params)
{
    std::vector<std::uint32_t> numbers;
    numbers.reserve(params.size());
    int count = 0;
    for (const ConfigParameter &p : params) {
        numbers.push_back(p.paraNumber);
        if (!(p.paraFlags & PF_INTERNAL))
            ++count;
    }
    std::sort(numbers.begin(), numbers.end());
    if (std::adjacent_find(numbers.begin(), numbers.end()) != numbers.end())
        return -1;
    return count;
}

void FillParaList(const std::vector<ConfigParameter> &params, ParaListEntry *list)
{
    std::size_t k = 0;
    for (const ConfigParameter &p : params) {
        if (p.paraFlags & PF_INTERNAL)
            continue;
        ParaListEntry &e = list[k++];
        e.paraNumber = static_cast<std::int32_t>(p.paraNumber);
        e.digitValue = DIGITS_NOT_READ;
        e.listFlags = LF_UNAVAILABLE;
        if (p.paraFlags & PF_DOUBLE_WORD)
            e.listFlags |= LF_TWO_WORD;
        if (p.paraFlags & PF_PARAFILE)
            e.listFlags |= LF_PARAFILE;
    }
}

// ---- neighbours ----------------------------------------------------------

struct LinkState {
    int linkUp;
    int protocol16Bit;
    int downloadPending;
};

LinkState ReadLinkState()
{
    LinkState s = {};
    ConnectInfo *ci = GetPointerTostrToConnectInfo();
    if (ci != nullptr) {
        s.linkUp = ci->linkUp;
        s.protocol16Bit = ci->protocol16Bit;
        s.downloadPending = ci->downloadPending;
    }
    ReleasePointerTostrToConnectInfo();
    return s;
}

void StoreOzcName(const char *name)
{
    ConnectInfo *ci = GetPointerTostrToConnectInfo();
    if (ci != nullptr && ci->pOzcName != nullptr) {
        std::strncpy(ci->pOzcName, name, CONFIG_NAME_WIDTH - 1);
        ci->pOzcName[CONFIG_NAME_WIDTH - 1] = '\0';
    }
    ReleasePointerTostrToConnectInfo();
}

// The online page panel8 and the fault page panel7 of the main window.
int OnlinePanel()
{
    return panel8;
}
int FaultPanel()
{
    return panel7;
}
int MainMenuBar()
{
    return mBarHandle;
}

// Entry 22 of the main menu bar follows a loaded configuration; our menu bar
// has no such entry, so the call changes nothing there.
void EnableConfigMenuEntry()
{
    if (mBarHandle > 0)
        SetMenuBarAttribute(mBarHandle, 22, ATTR_DIMMED, 0);
}

void ShowError(int line, const char *text)
{
    char title[48];
    std::snprintf(title, sizeof title, "Error! (file_funct %d)", line);
    MessagePopup(title, text);
}

// Where a rejected configuration file went wrong, for the message: the
// file, and the line the reader stopped on (the one of the last character
// read). Memory shortage and duplicate numbers have no line of their own.
std::string RejectionPlace(std::FILE *f, const std::string &path, int messageLine)
{
    std::string place = "\n\n" + path;
    switch (messageLine) {
    case LineLanguageMemory: case LineNameMemory: case LineHelpMemory: case LineRecordMemory:
    case LineListMemory:
        return std::string();
    case LineDuplicates:
        return place;
    }
    const long stop = std::ftell(f);
    if (stop <= 0)
        return place + ", line 1";
    std::clearerr(f);
    std::rewind(f);
    long line = 1;
    for (long i = 0; i + 1 < stop; ++i) {
        const int c = std::fgetc(f);
        if (c == EOF)
            break;
        if (c == '\n')
            ++line;
    }
    return place + ", line " + std::to_string(line);
}

void ShowNotFound(const char *fileName)
{
    // Characters 2 to 4 and 6 to 8: the last three digits of each field.
    std::string name(fileName);
    name.resize(std::max<std::size_t>(name.size(), 8), ' ');
    std::string text = std::string("no configuration available - get an\nupdate on ") + MakerWebAddress() +
                       "\n\nDevice: " + name.substr(1, 3) + ", Firmware: " + name.substr(5, 3);
    MessagePopup("Error! (file_funct 339) ", text.c_str());
}

// ---- the file --------------------------------------------------------------

bool Label(std::FILE *f, const char *label)
{
    std::string word;
    ReadWord(f, &word);
    return word == label;
}

Rejection CheckProtocol(const char *word, const LinkState &link)
{
    const bool has14 = std::strstr(word, "_14-Bit") != nullptr;
    const bool has16 = std::strstr(word, "_16-Bit") != nullptr;
    if (link.linkUp == 1) {
        if (has14 && link.protocol16Bit == 1)
            return {Line14BitOn16, kInvalidProtocol};
        if (has16 && link.protocol16Bit == 0)
            return {Line16BitOn14, kInvalidProtocol};
        if (!has14 && !has16)
            return {LineNoWordLinkUp, kInvalidProtocol};
    } else if (!has14 && !has16) {
        return {LineNoWordLinkDown, kInvalidProtocol};
    }
    return kAccepted;
}

// Searches the whole file for the [Lparameter] label and reads its count.
Rejection ReadServiceCount(std::FILE *f, std::int32_t *count)
{
    *count = -1;
    std::rewind(f);
    char line[kScanLineWidth];
    bool found = false;
    while (ReadFileLine(f, line, sizeof line)) {
        if (ContainsNoCase(line, "[Lparameter]")) {
            found = std::strcmp(line, "[Lparameter]") == 0;
            break;
        }
    }
    if (!found)
        return kAccepted;
    std::string word;
    std::int64_t n;
    ReadWord(f, &word);
    // The service list is sized by it.
    if (!ParseInteger(word, 0, kMaxServiceCount, &n))
        return {LineLparameter, kInvalidConfig};
    *count = static_cast<std::int32_t>(n);
    return kAccepted;
}

Rejection ParseConfig(std::FILE *f, const LinkState &link, StagedConfig &cfg, int *memoryLine)
{
    ConfigFileHeader &h = cfg.header;
    std::string word;

    ReadFileLine(f, h.ozcId, sizeof h.ozcId);
    if (std::strstr(h.ozcId, "Konfig-File_v0.1") == nullptr)
        return {LineIdentifier, kInvalidConfig};
    ReadSeparator(f);

    if (!Label(f, "[Geraet]"))
        return {LineGeraet, kInvalidConfig};
    ReadFileLine(f, h.deviceName, sizeof h.deviceName);
    std::int64_t paraCount, extraLines;
    if (!ReadInt32(f, &h.deviceNumber) || !ReadInt32(f, &h.softwareId))
        return {LineGeraet, kInvalidConfig};
    ReadWord(f, &word);
    if (!ParseInteger(word, 0, kMaxParaCount, &paraCount))
        return {LineGeraet, kInvalidConfig};
    ReadWord(f, &word);
    if (!ParseInteger(word, 0, kMaxExtraNameLines, &extraLines))
        return {LineGeraet, kInvalidConfig};
    h.paraCount = static_cast<std::uint32_t>(paraCount);
    h.extraNameLines = static_cast<std::uint32_t>(extraLines);
    const std::size_t P = h.paraCount;
    const std::size_t nameLines = P + h.extraNameLines;
    ReadSeparator(f);

    if (!Label(f, "[System]"))
        return {LineSystem, kInvalidConfig};
    // A cut token would let another password through: too long is invalid.
    if (ReadWord(f, &word) >= sizeof h.adminPasswordToken)
        return {LineSystem, kInvalidConfig};
    CopyCut(h.adminPasswordToken, word);
    ReadSeparator(f);

    if (!Label(f, "[Protokoll]"))
        return {LineProtokoll, kInvalidLabel};
    // A cut protocol word could lose its frame width.
    if (ReadWord(f, &word) >= sizeof h.protocolWord)
        return {link.linkUp == 1 ? LineNoWordLinkUp : LineNoWordLinkDown, kInvalidProtocol};
    CopyCut(h.protocolWord, word);
    Rejection protocol = CheckProtocol(h.protocolWord, link);
    if (protocol.line != 0)
        return protocol;
    ReadSeparator(f);

    if (!Label(f, "[Sprachen]"))
        return {LineSprachen, kInvalidLabel};
    long position = std::ftell(f);
    const int L = CountLines(f);
    std::fseek(f, position, SEEK_SET);
    // Every look-up indexes the current language: a file needs one.
    if (L < 1 || L > kMaxLanguages)
        return {LineSprachen, kInvalidConfig};
    *memoryLine = LineLanguageMemory;
    cfg.languages.assign(static_cast<std::size_t>(L), LanguageName{});
    for (LanguageName &name : cfg.languages) {
        ReadWord(f, &word);
        std::size_t n = std::min(word.size(), name.size() - 1);
        std::memcpy(name.data(), word.data(), n);
    }
    ReadSeparator(f);

    // Tables grow by the lines read, never by the counts the file states: a
    // short file with large counts allocates only what it holds. A block
    // must hold its stated lines and end in an empty line; one line short,
    // the empty line would become a name and the next label lose its "[".
    *memoryLine = LineNameMemory;
    cfg.names.resize(static_cast<std::size_t>(L));
    for (auto &table : cfg.names) {
        ReadWord(f, &word);
        NameLine line;
        for (std::size_t i = 0; i < nameLines && ReadFileLine(f, line.data(), line.size()) && line[0] != '\0'; ++i)
            table.push_back(line);
        if (table.size() != nameLines || !ReadSeparator(f))
            return {LineParameter, kInvalidLabel};
    }

    *memoryLine = LineHelpMemory;
    cfg.helps.resize(static_cast<std::size_t>(L));
    for (auto &table : cfg.helps) {
        ReadWord(f, &word);
        HelpLine line;
        for (std::size_t i = 0; i < P && ReadFileLine(f, line.data(), line.size()) && line[0] != '\0'; ++i) {
            ResolveHelpEscapes(line.data());
            table.push_back(line);
        }
        if (table.size() != P || !ReadSeparator(f))
            return {LineParameter, kInvalidLabel};
    }

    if (!Label(f, "[Parameter]"))
        return {LineParameter, kInvalidLabel};
    *memoryLine = LineRecordMemory;
    for (std::size_t i = 0; i < P; ++i) {
        ConfigParameter p = {};
        // At the end of the file the [Pfile] label is missing as well.
        if (std::feof(f))
            break;
        if (!ReadUInt32(f, &p.paraNumber) || !ReadInt32(f, &p.minDigits) || !ReadInt32(f, &p.maxDigits) ||
            !ReadReal(f, &p.physOffset) || !ReadReal(f, &p.physFactor) || !ReadUInt32(f, &p.paraFlags))
            return {LineParameter, kInvalidConfig};
        ReadWord(f, &word);
        CopyCut(p.paraUnit, word);
        if (!ReadUInt32(f, &p.sigDigits) || !ReadUInt32(f, &p.listPosition))
            return {LineParameter, kInvalidConfig};
        cfg.params.push_back(p);
    }
    ReadSeparator(f);

    if (!Label(f, "[Pfile]") || cfg.params.size() != P)
        return {LinePfile, kInvalidLabel};
    position = std::ftell(f);
    const int n = CountLines(f);
    std::fseek(f, position, SEEK_SET);
    if (n < 0 || static_cast<std::size_t>(n) > MAX_PFILE_IDS)
        return {LinePfile, kInvalidConfig};
    for (int i = 0; i < n; ++i)
        if (!ReadInt32(f, &h.pfileIds[i]))
            return {LinePfile, kInvalidConfig};
    cfg.pfileCount = n;

    // The fault-memory section is read from here after the load is taken.
    position = std::ftell(f);
    Rejection service = ReadServiceCount(f, &h.lparameterCount);
    std::clearerr(f);
    std::fseek(f, position, SEEK_SET);
    if (service.line != 0)
        return service;

    // While a parameter file waits to be written, its list stays.
    if (link.downloadPending == 0) {
        int k = CountReadWriteables(cfg.params);
        if (k < 0)
            return {LineDuplicates, kDuplicates};
        *memoryLine = LineListMemory;
        cfg.paraList.assign(static_cast<std::size_t>(k), ParaListEntry{});
        FillParaList(cfg.params, cfg.paraList.data());
        cfg.rebuildList = true;
    }
    return kAccepted;
}

// Replaces the model with a configuration that was read in full.
void CommitConfig(StagedConfig &cfg, const char *fileName)
{
    if (!pConfig)
        pConfig = std::make_unique<ConfigFileHeader>();
    ConfigFileHeader &h = cfg.header;
    CopyCut(h.configFileName, std::string(fileName));
    if (pConfig->configFileName[0] != '\0')
        CopyCut(h.prevConfigFileName, std::string(pConfig->configFileName));
    else
        CopyCut(h.prevConfigFileName, std::string(h.configFileName));
    *pConfig = h;

    pConfigPara.swap(cfg.params);
    pLanguage.swap(cfg.languages);
    amountLanguages = static_cast<int>(pLanguage.size());
    pt3dPnames.swap(cfg.names);
    pt3dHlpTextArray.swap(cfg.helps);
    amount = static_cast<int>(h.paraCount);
    amountPfileSektions = cfg.pfileCount;
    head.formatId = h.pfileIds[0];
    if (cfg.rebuildList) {
        pParalist.swap(cfg.paraList);
        amountReadWriteables = static_cast<int>(pParalist.size());
    }
}

} // namespace

int OpenConfigFile(char *fileName, ConnectInfo *connection)
{
    if (fileName == nullptr)
        return -1;
    // The lists of the previous load stay only with their configuration:
    // a failed load leaves none, so no tick reads them from another device.
    amtOnlPar = 0;
    amtFltPar = 0;
    const std::string dir = ConfigDirectory();

    // fileName is DDDDFFFFNN.ozc; NN is the highest revision to try.
    std::string found;
    bool exists = false;
    if (std::strlen(fileName) == 14 && std::isdigit(static_cast<unsigned char>(fileName[8])) &&
        std::isdigit(static_cast<unsigned char>(fileName[9])) && IsOzcExtension(fileName + 10)) {
        const std::string prefix(fileName, 8);
        const int maxRevision = (fileName[8] - '0') * 10 + (fileName[9] - '0');
        exists = FindNewestConfigFile(dir, prefix.c_str(), maxRevision, &found);
    }
    if (!exists) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        ShowNotFound(fileName);
        return -1;
    }
    // The name as it stands in the folder: later look-ups open it again.
    std::memcpy(fileName, found.c_str(), found.size() + 1);

    const std::string path = dir + "/" + found;
    std::string reason;
    std::FILE *f = OpenRegularFile(path, &reason);
    if (f == nullptr) {
        ShowError(LineIdentifier, (kInvalidConfig + ("\n\n" + path + "\n(" + reason + ")")).c_str());
        return -1;
    }

    const LinkState link = ReadLinkState();
    StagedConfig cfg;
    int memoryLine = LineLanguageMemory;
    Rejection result;
    try {
        result = ParseConfig(f, link, cfg, &memoryLine);
    } catch (const std::bad_alloc &) {
        result = {memoryLine, kNoMemory};
    }
    if (result.line != 0) {
        const std::string text = result.text + RejectionPlace(f, path, result.line);
        std::fclose(f);
        ShowError(result.line, text.c_str());
        return -1;
    }

    CommitConfig(cfg, fileName);
    StoreOzcName(fileName);
    ChangeLanguage(pLanguage.data(), amountLanguages, MainMenuBar(), connection);

    CheckOnlineParameter(lVar, OnlinePanel(), &amtOnlPar, 1);
    CheckFaultParameter(lVar, FaultPanel(), &amtFltPar, f, 1);

    std::fclose(f);
    EnableConfigMenuEntry();
    return 0;
}

int CheckReadWriteParameter()
{
    return CountReadWriteables(pConfigPara);
}

int InitParanumber(ParaListEntry *list)
{
    if (list != nullptr)
        FillParaList(pConfigPara, list);
    return 0;
}

// ===========================================================================
// Parameter files (.ozr): opening, checksum and reading.
// ===========================================================================

namespace {

const char kInvalidDatafile[] = "              invalid datafile!";
const char kInvalidParafile[] = "              invalid parameterfile!";
const char kInvalidParaLabel[] = "        invalid label in parameterfile!";
const char kParaMemory[] = "memory fault!\n(OpenParameterfile)";

enum ParaFileLine {
    LineTitle = 99,
    LineKennung = 111,
    LineListLabel = 121,
    LineEntryMemory = 149,
    LineChecksum = 167,
    LineTextLabel = 829,
};


// Where the list entries of the file checked last begin; ReadParaFile
// starts there.
long paraListFilePos = 0;

// Entries of an older two-word file may be written as unsigned 32-bit
// numbers; they are kept as their bit pattern.
bool ParseValue(const std::string &word, std::int32_t *value)
{
    std::int64_t v;
    if (!ParseInteger(word, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::uint32_t>::max(),
                      &v))
        return false;
    *value = static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
    return true;
}

bool ReadEntry(std::FILE *f, ParaListEntry *entry)
{
    std::string word;
    std::int32_t number, value;
    ReadWord(f, &word);
    if (!ParseValue(word, &number))
        return false;
    ReadWord(f, &word);
    if (!ParseValue(word, &value))
        return false;
    *entry = ParaListEntry{number, value, 0};
    return true;
}

// The sum is 64-bit: a 32-bit one overflows with a few two-word values,
// and every file whose sum fits 32 bits keeps its checksum.
void AddToChecksum(std::int64_t *sum, const ParaListEntry &e)
{
    *sum += static_cast<std::int64_t>(static_cast<std::uint32_t>(e.paraNumber)) + e.digitValue;
}

// 5/4 is exact in integers, and a sum changed by one always changes the
// result. Integer division cuts toward zero.
std::int64_t ScaleChecksum(std::int64_t sum)
{
    return sum * 5 / 4;
}

// Reads lines from the current position until one contains label in any
// letter case; false at the end of the file.
bool FindLabelLine(std::FILE *f, const char *label)
{
    char line[PARA_LABEL_LINE_WIDTH + 1];
    while (ReadFileLine(f, line, sizeof line))
        if (LineHasLabel(line, label))
            return true;
    return false;
}

// Characters from..from+count-1 of a service line as an integer (leading
// zeros, an optional sign).
bool ServiceField(const char *line, std::size_t from, std::size_t count, std::int32_t *value)
{
    const std::size_t length = std::strlen(line);
    if (length <= from)
        return false;
    const char *begin = line + from;
    const char *end = line + std::min(length, from + count);
    if (begin != end && *begin == '+')
        ++begin;
    auto result = std::from_chars(begin, end, *value);
    return result.ec == std::errc() && result.ptr != begin;
}

// The value of one online or fault entry from the [Service] lines at
// position s: the first line with the entry's number; a two-word value takes
// the next line as its low word.
bool ReadServiceValue(std::FILE *f, long s, ParaListEntry *entry, int wordSize)
{
    std::clearerr(f);
    std::fseek(f, s, SEEK_SET);
    char line[PARA_LABEL_LINE_WIDTH + 1];
    while (ReadFileLine(f, line, sizeof line) && line[0] != '\0') {
        std::int32_t number, high, low;
        if (!ServiceField(line, 0, 3, &number) || number != entry->paraNumber)
            continue;
        if (!ServiceField(line, 4, 5, &high))
            return false;
        if (!(entry->listFlags & LF_TWO_WORD)) {
            entry->digitValue = high;
            return true;
        }
        if (!ReadFileLine(f, line, sizeof line) || !ServiceField(line, 4, 5, &low))
            return false;
        const std::uint32_t joined = (static_cast<std::uint32_t>(high) << wordSize) + static_cast<std::uint32_t>(low);
        entry->digitValue = static_cast<std::int32_t>(joined);
        return true;
    }
    return false;
}

// Values of every entry of a list; true when each was found.
bool ReadServiceList(std::FILE *f, long s, std::vector<ParaListEntry> &list, int count)
{
    const std::size_t n = std::min(list.size(), static_cast<std::size_t>(std::max(count, 0)));
    const int wordSize = WordSize();
    bool all = true;
    for (std::size_t j = 0; j < n; ++j)
        if (!ReadServiceValue(f, s, &list[j], wordSize))
            all = false;
    return all;
}

// Why a parameter file is not read: the reader's text, the file and the
// reason.
std::string NotOpenedText(const char *path, const std::string &reason)
{
    return std::string(kInvalidDatafile) + "\n\n" + path + "\n(" + reason + ")";
}

int FailParaFile(std::FILE *f, int line, const char *text)
{
    if (f != nullptr)
        std::fclose(f);
    ShowError(line, text);
    return -1;
}

int Refuse(std::FILE *f, bool report, int line, const char *text)
{
    if (report)
        return FailParaFile(f, line, text);
    std::fclose(f);
    return -1;
}

// Checks the opened file and fills fh (reporting a fault when report is
// set); the entries stay behind the list
// position for ReadParaFile.
int CheckParameterFile(std::FILE *f, ParaFileHead *fh, long *listPos, bool report = true)
{
    std::string word;
    ReadWord(f, &word);
    if (word.find("_Parameter-File") == std::string::npos)
        return Refuse(f, report, LineTitle, kInvalidDatafile);
    CopyCut(fh->fileTitle, word);
    ReadSeparator(f);

    if (!Label(f, "[Kennung]"))
        return Refuse(f, report, LineKennung, kInvalidDatafile);
    ReadFileLine(f, fh->deviceName, sizeof fh->deviceName);
    if (!ReadInt32(f, &fh->deviceNumber) || !ReadInt32(f, &fh->formatId))
        return Refuse(f, report, LineKennung, kInvalidDatafile);
    ReadWord(f, &word);
    std::int64_t storedChecksum = 0;
    const bool checksumRead =
        ParseInteger(word, std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max(),
                     &storedChecksum);
    ReadSeparator(f);

    // Without the label the list reads as empty and a stored 0 would pass.
    if (!FindLabelLine(f, "[Liste]"))
        return Refuse(f, report, LineListLabel, kInvalidDatafile);

    ParaListEntry header[3] = {};
    for (ParaListEntry &e : header)
        if (!ReadEntry(f, &e))
            return Refuse(f, report, LineChecksum, kInvalidParafile);
    fh->softwareId = header[1].digitValue;
    fh->hardwareId = header[2].digitValue;

    *listPos = std::ftell(f);
    const int n = CountLines(f);
    std::clearerr(f);
    std::fseek(f, *listPos, SEEK_SET);
    std::vector<ParaListEntry> entries;
    try {
        entries.resize(static_cast<std::size_t>(n));
    } catch (const std::bad_alloc &) {
        return Refuse(f, report, LineEntryMemory, kParaMemory);
    }
    for (ParaListEntry &e : entries)
        if (!ReadEntry(f, &e))
            return Refuse(f, report, LineChecksum, kInvalidParafile);

    if (!checksumRead || ProofCheck(entries.data(), header, n, storedChecksum) != 0)
        return Refuse(f, report, LineChecksum, kInvalidParafile);
    std::fclose(f);
    return 0;
}

} // namespace

int OpenParameterfile(char *configName, char *path, std::size_t pathSize, int pathGiven)
{
    if (path == nullptr || pathSize == 0)
        return -1;
    if (pathGiven == 0) {
        const std::string directory = ParameterFileDialogDirectory();
        char chosen[MAX_PATHNAME_LEN] = "";
        if (FileSelectPopup(directory.c_str(), "*.ozr", "*.ozr", "Sourcefile", VAL_LOAD_BUTTON, 0, 1, 1, 0, chosen) <= 0)
            return -1;
        // A cut path would name another file.
        if (std::strlen(chosen) >= pathSize) {
            MessagePopup(kPathTooLongTitle, PathTooLongText(chosen, pathSize).c_str());
            return -1;
        }
        std::strcpy(path, chosen);
    }

    std::string reason;
    std::FILE *f = OpenRegularFile(path, &reason);
    if (f == nullptr)
        return FailParaFile(nullptr, LineTitle, NotOpenedText(path, reason).c_str());
    ParaFileHead fh = {};
    long listPos = 0;
    if (CheckParameterFile(f, &fh, &listPos) != 0)
        return -1;

    parafileHead = fh;
    paraListFilePos = listPos;
    if (configName != nullptr)
        std::snprintf(configName, CONFIG_NAME_WIDTH, "%04d%04d99.ozc", fh.deviceNumber, fh.softwareId);
    return 0;
}

int CheckParameterFileOnly(const char *path)
{
    std::FILE *f = path != nullptr ? OpenRegularFile(path) : nullptr;
    if (f == nullptr)
        return -1;
    ParaFileHead fh = {};
    long listPos = 0;
    return CheckParameterFile(f, &fh, &listPos, false);
}

int ProofCheck(const ParaListEntry *entries, const ParaListEntry *headerEntries, int count,
               std::int64_t storedChecksum)
{
    std::int64_t sum = 0;
    if (headerEntries != nullptr)
        for (int i = 0; i < 3; ++i)
            AddToChecksum(&sum, headerEntries[i]);
    for (int i = 0; entries != nullptr && i < count; ++i)
        AddToChecksum(&sum, entries[i]);
    return ScaleChecksum(sum) == storedChecksum ? 0 : -1;
}

std::int32_t StoredDigits(const ParaListEntry &entry)
{
    return (entry.listFlags & LF_UNAVAILABLE) != 0 ? DIGITS_NOT_READ : entry.digitValue;
}

void CalculateChecksum(const ParaListEntry *list, int count, std::int64_t *sum, ConnectInfo * /*connection*/)
{
    if (sum == nullptr)
        return;
    int valuesFromFile = 0;
    ConnectInfo *ci = GetPointerTostrToConnectInfo();
    if (ci != nullptr)
        valuesFromFile = ci->valuesFromFile;
    ReleasePointerTostrToConnectInfo();
    const ParaFileHead &h = valuesFromFile == 1 ? parafileHead : head;

    const LookupIndexScope index;
    std::int64_t total = 0;
    AddToChecksum(&total, ParaListEntry{1, h.deviceNumber, 0});
    AddToChecksum(&total, ParaListEntry{2, h.softwareId, 0});
    AddToChecksum(&total, ParaListEntry{3, h.hardwareId, 0});
    for (int i = 0; list != nullptr && i < count; ++i) {
        // Preset past the end: entries the configuration lacks do not count.
        std::uint32_t index = static_cast<std::uint32_t>(pConfigPara.size());
        FindNumberInStructure(static_cast<std::uint32_t>(list[i].paraNumber), &index);
        if (index < pConfigPara.size() && (pConfigPara[index].paraFlags & PF_PARAFILE))
            AddToChecksum(&total, ParaListEntry{list[i].paraNumber, StoredDigits(list[i]), 0});
    }
    *sum = ScaleChecksum(total);
}

int ReadParaFile(const char *path, ConnectInfo * /*connection*/)
{
    ConnectInfo *ci = GetPointerTostrToConnectInfo();
    if (ci != nullptr)
        ci->fileHasService = ci->fileHasOnline = ci->fileHasFault = 0;
    ReleasePointerTostrToConnectInfo();

    if (path == nullptr)
        return -1;
    std::string reason;
    std::FILE *f = OpenRegularFile(path, &reason);
    if (f == nullptr)
        return FailParaFile(nullptr, LineTitle, NotOpenedText(path, reason).c_str());

    const LookupIndexScope index;
    std::fseek(f, paraListFilePos, SEEK_SET);
    const int n = CountLines(f);
    std::clearerr(f);
    std::fseek(f, paraListFilePos, SEEK_SET);
    const unsigned listSize = static_cast<unsigned>(
        std::min<std::size_t>(pParalist.size(), static_cast<std::size_t>(std::max(amountReadWriteables, 0))));
    std::string word;
    for (int i = 0; i < n; ++i) {
        ReadWord(f, &word);
        std::int32_t number = 0;
        unsigned index = 0;
        if (!ParseValue(word, &number) ||
            FindNumberInStrucParList(pParalist.data(), listSize, number, &index) != 0) {
            const std::string text = "Parameternr.:" + word;
            MessagePopup("Info", text.c_str());
            ReadWord(f, &word);
            continue;
        }
        ReadWord(f, &word);
        ParaListEntry &e = pParalist[index];
        ParseValue(word, &e.digitValue);
        // Entries outside the file keep their flags: their values stay
        // unavailable; so does a value the device refused when it was saved.
        if (e.digitValue == DIGITS_NOT_READ)
            e.listFlags |= LF_UNAVAILABLE;
        else if (e.listFlags & LF_PARAFILE)
            e.listFlags &= ~LF_UNAVAILABLE;
    }

    ReadSeparator(f);
    if (!Label(f, "[Text]"))
        return FailParaFile(f, LineTextLabel, kInvalidParaLabel);

    const long p = std::ftell(f);
    std::string rest;
    char chunk[4096];
    std::size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0)
        rest.append(chunk, got);
    const ParaFileTextSection section = SplitTextSection(rest);
    std::memset(paraFileText, 0, sizeof paraFileText);
    std::memcpy(paraFileText, section.text.data(), section.text.size());

    int service = 0, online = 0, fault = 0;
    if (section.serviceLabel != std::string::npos) {
        service = 1;
        const long s = p + static_cast<long>(section.serviceLines);
        online = ReadServiceList(f, s, pOnlineValues, amtOnlPar) ? 1 : 0;
        fault = ReadServiceList(f, s, ptrFaultValues, amtFltPar) ? 1 : 0;
    }
    std::fclose(f);

    ci = GetPointerTostrToConnectInfo();
    if (ci != nullptr) {
        ci->fileHasService = service;
        ci->fileHasOnline = online;
        ci->fileHasFault = fault;
        ci->valuesFromFile = 1;
    }
    ReleasePointerTostrToConnectInfo();
    return 0;
}

bool LineHasLabel(std::string_view line, const char *label)
{
    return ContainsNoCase(line.substr(0, std::min(line.size(), PARA_LABEL_LINE_WIDTH)), label);
}

ParaFileTextSection SplitTextSection(const std::string &afterText)
{
    ParaFileTextSection section;
    // The label is the last [Service] line: the writer puts one behind any
    // text that holds such a line, so the text may carry "[" and
    // "[Service]" alike.
    for (std::size_t at = 0; at < afterText.size();) {
        const std::size_t lf = afterText.find('\n', at);
        const std::size_t next = lf == std::string::npos ? afterText.size() : lf + 1;
        if (LineHasLabel(std::string_view(afterText).substr(at, next - at), "[Service]")) {
            section.serviceLabel = at;
            section.serviceLines = next;
        }
        at = next;
    }
    const std::size_t end = std::min(section.serviceLabel, afterText.size());
    std::string text;
    text.reserve(end);
    for (std::size_t i = 0; i < end; ++i)
        if (!(afterText[i] == '\r' && i + 1 < end && afterText[i + 1] == '\n'))
            text.push_back(afterText[i]);
    // The writer ends the text with two line ends; a file without them is
    // cut at its last pair of line breaks.
    if (text.size() >= 2 && text.compare(text.size() - 2, 2, "\n\n") == 0)
        text.resize(text.size() - 2);
    else if (const std::size_t cut = text.rfind("\n\n"); cut != std::string::npos)
        text.resize(cut);
    if (text.size() > PARA_FILE_TEXT_WIDTH - 1)
        text.resize(PARA_FILE_TEXT_WIDTH - 1);
    section.text = std::move(text);
    return section;
}

bool TextNeedsServiceLabel(const std::string &text)
{
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t lf = text.find('\n', at);
        const std::size_t next = lf == std::string::npos ? text.size() : lf + 1;
        if (LineHasLabel(std::string_view(text).substr(at, next - at), "[Service]"))
            return true;
        at = next;
    }
    return false;
}
