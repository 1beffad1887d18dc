#include "compare/comparepanel_subs.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "app/fenmora.h"
#include "app/listboxtools.h"
#include "app/sequencer_hold.h"
#include "compare/comparepanel_main.h"
#include "connection/threadsafe_vars.h"
#include "model/calculate.h"
#include "model/config_search.h"
#include "model/fenmorabox.h"
#include "model/file_funct.h"
#include "model/parameter_model.h"
#include "platform/file/readfile.h"
#include "platform/ui/userint.h"

namespace {

using Line = char[CMP_LINE_LENGTH + 1];

constexpr const char *kWarning = "Warning!";

// One line without its line end: its length, -1 at the end of the file.
int ReadLine(std::FILE *f, Line &line)
{
    return ReadFileLine(f, line, sizeof line) ? static_cast<int>(std::strlen(line)) : -1;
}

// Reads up to and including the line equal to the label; false at the end.
bool SkipToLineEqual(std::FILE *f, const char *label)
{
    Line line;
    while (ReadLine(f, line) >= 0)
        if (EqualsNoCase(line, label))
            return true;
    return false;
}

bool SkipToLineContaining(std::FILE *f, const char *label)
{
    Line line;
    while (ReadLine(f, line) >= 0)
        if (ContainsNoCase(line, label))
            return true;
    return false;
}

const char *SkipBlanks(const char *p)
{
    while (*p == ' ' || *p == '\t')
        ++p;
    return p;
}

// A decimal integer in signed or unsigned 32-bit spelling, kept as its bit
// pattern (two-word values are written either way).
bool ParseInt32(const char *&p, std::int32_t *value)
{
    p = SkipBlanks(p);
    if (*p == '+')
        ++p;
    std::int64_t v = 0;
    const auto res = std::from_chars(p, p + std::strlen(p), v);
    if (res.ec != std::errc() || v < std::numeric_limits<std::int32_t>::min() ||
        v > std::numeric_limits<std::uint32_t>::max())
        return false;
    p = res.ptr;
    *value = static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
    return true;
}

// A list line: the number, a tab (or blanks), the value.
bool ParseListLine(const char *line, std::int32_t *number, std::int32_t *value)
{
    const char *p = line;
    if (!ParseInt32(p, number) || (*p != '\t' && *p != ' '))
        return false;
    return ParseInt32(p, value);
}

// The text before the first tab (the whole line without one).
std::string NumberPart(const char *line)
{
    const char *tab = std::strchr(line, '\t');
    return tab ? std::string(line, static_cast<std::size_t>(tab - line)) : std::string(line);
}

const char *TextBehindTab(const char *line)
{
    const char *tab = std::strchr(line, '\t');
    return tab ? tab + 1 : "";
}

// The name line of number: no "." before the tab, the integer there equal.
bool IsNameLineOf(const char *line, int number)
{
    const std::string part = NumberPart(line);
    if (part.find('.') != std::string::npos)
        return false;
    const char *p = part.c_str();
    std::int32_t n = 0;
    return ParseInt32(p, &n) && *SkipBlanks(p) == '\0' && n == number;
}

// A value-text line of number: "number.raw<TAB>text".
bool IsValueTextLineOf(const char *line, int number)
{
    const std::string part = NumberPart(line);
    const std::size_t point = part.find('.');
    if (point == std::string::npos || std::strchr(line, '\t') == nullptr)
        return false;
    const std::string before = part.substr(0, point);
    const char *p = before.c_str();
    std::int32_t n = 0;
    return ParseInt32(p, &n) && *SkipBlanks(p) == '\0' && n == number;
}

void CopyCut(char *destination, std::size_t size, const char *source)
{
    if (destination == nullptr || size == 0)
        return;
    const std::size_t n = std::min(std::strlen(source), size - 1);
    std::memcpy(destination, source, n);
    destination[n] = '\0';
}

// Positions the file on the first line of the name block of language (the
// last one when the configuration lists fewer). False without [Sprachen] or
// without that block.
bool SeekNameBlock(std::FILE *config, int language)
{
    std::rewind(config);
    if (!SkipToLineContaining(config, "[Sprachen]"))
        return false;
    int languages = 0;
    Line line;
    while (ReadLine(config, line) > 0)
        ++languages;
    const int index = std::max(0, std::min(language, languages - 1));
    for (int i = 0; i <= index; ++i)
        if (!SkipToLineContaining(config, "[Pnamen_"))
            return false;
    return true;
}

// Reads the block up to and including the name line of number; false at an
// empty line or the end of the file.
bool SeekNameLine(std::FILE *config, int number, Line &line)
{
    while (ReadLine(config, line) > 0)
        if (IsNameLineOf(line, number))
            return true;
    return false;
}

std::string CellText(int panel, int tree, int item, int column)
{
    char text[256] = {};
    GetTreeCellAttribute(panel, tree, item, column, ATTR_LABEL_TEXT, text, sizeof text);
    return text;
}

void SetCell(int panel, int tree, int item, int column, const std::string &text)
{
    SetTreeCellAttribute(panel, tree, item, column, ATTR_LABEL_TEXT, text.c_str());
}

void MarkRow(int panel, int tree, int item)
{
    // The label's colour travels in its colour escape.
    char label[CMP_LINE_LENGTH + 32] = {};
    GetTreeItemAttribute(panel, tree, item, ATTR_LABEL_TEXT, label, sizeof label);
    char escape[16];
    std::snprintf(escape, sizeof escape, "%s%06X", VAL_COLOR_ESCAPE, CompareDiffColour);
    if (std::strncmp(label, VAL_COLOR_ESCAPE, std::strlen(VAL_COLOR_ESCAPE)) != 0)
        SetTreeItemAttribute(panel, tree, item, ATTR_LABEL_TEXT, (std::string(escape) + label).c_str());
    for (int column = 1; column < 3; ++column)
        SetTreeCellAttribute(panel, tree, item, column, ATTR_TEXT_COLOR, CompareDiffColour);
}

// What the source column shows for a value the source has not got: the
// device refused the parameter, or the first full read has not reached it.
constexpr const char *kNotRead = "not read";

// Cell text of the source's value of number, from the model; for the
// identity numbers 1, 2 and 3 from the given values. False (and "not read")
// when the read/write list holds no value for it.
bool SourceCell(std::int32_t number, const std::int32_t (&identity)[3], std::string *cell)
{
    if (number >= 1 && number <= 3) {
        ParaTextBlock block{};
        std::int32_t raw = identity[number - 1];
        GetValueFormatedInString(static_cast<std::uint32_t>(number), &raw, 1, &block);
        *cell = std::string(block.valueText) + "  " + block.unitText;
        return true;
    }
    const unsigned count =
        static_cast<unsigned>(std::min<std::size_t>(pParalist.size(), std::max(amountReadWriteables, 0)));
    unsigned index = 0;
    if (FindNumberInStrucParList(pParalist.data(), count, number, &index) == 0 &&
        (pParalist[index].listFlags & LF_UNAVAILABLE) != 0) {
        *cell = kNotRead;
        return false;
    }
    ParaTextBlock block{};
    std::int32_t raw = 0;
    GetValueFormatedInString(static_cast<std::uint32_t>(number), &raw, 0, &block);
    *cell = std::string(block.valueText) + "  " + block.unitText;
    return true;
}

// The warning for a file that is not read: what, which file and why.
std::string NotOpenedText(const char *what, const std::string &path, const std::string &reason)
{
    return std::string(what) + "\n" + path + "\n(" + reason + ")";
}

// Opens a parameter file and reads its header; warns and gives null when
// it cannot be opened or is no parameter file.
std::FILE *OpenWithHeader(const std::string &path, ParaFileHead *header)
{
    std::string reason;
    std::FILE *f = OpenRegularFile(path, &reason);
    if (f == nullptr) {
        MessagePopup(kWarning, NotOpenedText("parameterfile cannot be opened!", path, reason).c_str());
        return nullptr;
    }
    // A truncated or altered file would compare as if whole.
    if (GetParaFileHeaderInfos(f, header) != 0 || CheckParameterFileOnly(path.c_str()) != 0) {
        std::fclose(f);
        MessagePopup(kWarning, "invalid parameterfile!");
        return nullptr;
    }
    return f;
}

// Warns about headers that cannot be compared; the rule's result.
int CheckConformity(const ParaFileHead &source, const ParaFileHead &destination)
{
    const int rc = ProofConformity(&source, &destination);
    if (rc == -3)
        MessagePopup(kWarning, "different devices, not compareable!");
    else if (rc == -2)
        MessagePopup("!!! INTERN !!!", "Vergleich interner mit\nexterner Parameterfile!");
    else if (rc == -1)
        MessagePopup(kWarning, "different firmware, not compareable!");
    return rc;
}

void FillFromDestination(int panel, int tree, const std::string &path, const ParaFileHead &source)
{
    std::string reason;
    std::FILE *f = OpenRegularFile(path, &reason);
    if (f == nullptr) {
        MessagePopup(kWarning, NotOpenedText("parameterfile cannot be opened!", path, reason).c_str());
        return;
    }
    ReadCmpFile_FillTree(panel, tree, f, &source);
    std::fclose(f);
}

// The loaded configuration belongs to the source: without it the values
// would be shown with another device's names and scaling.
bool SourceConfigurationLoaded(const ParaFileHead &source)
{
    if (pConfig && !pt3dPnames.empty() && pConfig->deviceNumber == source.deviceNumber &&
        pConfig->softwareId == source.softwareId)
        return true;
    char text[96];
    std::snprintf(text, sizeof text, "coult not find configuration (%04d%04d*.ozc)...", source.deviceNumber,
                  source.softwareId);
    MessagePopup("Warning !", text);
    return false;
}

// The sequencer rebuilds the model within its ticks: it is held while the
// comparison reads the model.
class SequencerHeld {
public:
    SequencerHeld() : held_(HoldSequencerAndWorker(HoldAnyStep) != HoldRoadRunning) {}
    ~SequencerHeld()
    {
        if (held_)
            ReleaseSequencerAndWorker(ReleaseAsBefore);
    }
    SequencerHeld(const SequencerHeld &) = delete;
    SequencerHeld &operator=(const SequencerHeld &) = delete;

private:
    bool held_;
};

// The values the main tree shows are a parameter file's, loaded offline:
// then that file's header describes them, else the device's does. A file
// only saved, or an Open cancelled after it, leaves the device's values and
// the "File:" row in the tree, so the row tells nothing of whose they are.
bool ShownValuesFromFile()
{
    const ConnectInfo *ci = GetPointerTostrToConnectInfo();
    const int linkUp = ci != nullptr ? ci->linkUp : 0;
    const int fromFile = ci != nullptr ? ci->valuesFromFile : 0;
    ReleasePointerTostrToConnectInfo();
    return linkUp == 0 && fromFile == 1;
}

void CompareWithDevice(int panel, int tree)
{
    const std::string destPath = KeptPath(panel, CMP_DEST_NAME);
    if (destPath.empty()) {
        MessagePopup(kWarning, "no parameterfile selected!");
        return;
    }
    ParaFileHead destination{};
    std::FILE *f = OpenWithHeader(destPath, &destination);
    if (f == nullptr)
        return;
    std::fclose(f);

    const SequencerHeld held;
    const ParaFileHead source = ShownValuesFromFile() ? parafileHead : head;
    const int rc = CheckConformity(source, destination);
    // An internal device may still be set against an external file.
    if ((rc == 0 || (rc == -2 && head.formatId < 0)) && SourceConfigurationLoaded(source)) {
        SetWaitCursor(1);
        FillFromDestination(panel, tree, destPath, source);
        SetWaitCursor(0);
        if (rc == 0)
            SetActiveCtrl(panel, tree);
    }
}

// The text of a column header behind "File: ".
std::string HeaderFileName(int panel, int tree, int column)
{
    char header[CMP_PATH_WIDTH] = {};
    GetTreeColumnAttribute(panel, tree, column, ATTR_LABEL_TEXT, header, sizeof header);
    const std::string text = header;
    const std::string prefix = "File: ";
    return text.compare(0, prefix.size(), prefix) == 0 ? text.substr(prefix.size()) : text;
}

// One column of the file-mode comparison. false when the configuration file
// is missing (warned) and the comparison stops.
bool FillColumnFromFile(int panel, int tree, const std::string &path, const ParaFileHead &header, int column)
{
    std::string reason;
    std::FILE *parameters = OpenRegularFile(path, &reason);
    if (parameters == nullptr) {
        MessagePopup(kWarning, NotOpenedText("parameterfile cannot be opened!", path, reason).c_str());
        return false;
    }
    char configPath[CONFIG_PATH_WIDTH] = {};
    if (BuildOZC_Name(&header, configPath) != 0) {
        std::fclose(parameters);
        return false;
    }
    std::FILE *config = OpenRegularFile(configPath, &reason);
    if (config == nullptr) {
        std::fclose(parameters);
        MessagePopup(kWarning, NotOpenedText("configfile cannot be opened!", configPath, reason).c_str());
        return false;
    }
    SetPanelAttribute(prog_panel, ATTR_TITLE, HeaderFileName(panel, tree, column).c_str());
    SetCtrlVal(prog_panel, PROG_PROGRESS, 0);
    // The destination's progress stays where the source's was shown.
    if (column == 1) {
        PanelPoint at{};
        CenterChildPanel(panel, prog_panel, &at);
        SetPanelAttribute(prog_panel, ATTR_LEFT, at.x);
        SetPanelAttribute(prog_panel, ATTR_TOP, at.y);
    }
    DisplayPanel(prog_panel);
    FillCompareTree(panel, tree, config, parameters, column);
    HidePanel(prog_panel);
    std::fclose(config);
    std::fclose(parameters);
    return true;
}

void CompareFiles(int panel, int tree)
{
    const std::string sourcePath = KeptPath(panel, CMP_SOURCE_NAME);
    if (sourcePath.empty()) {
        MessagePopup(kWarning, "no parameterfile selected!");
        return;
    }
    ParaFileHead source{};
    std::FILE *f = OpenWithHeader(sourcePath, &source);
    if (f == nullptr)
        return;
    std::fclose(f);

    const std::string destPath = KeptPath(panel, CMP_DEST_NAME);
    if (destPath.empty()) {
        MessagePopup(kWarning, "no parameterfile selected!");
        return;
    }
    ParaFileHead destination{};
    f = OpenWithHeader(destPath, &destination);
    if (f == nullptr)
        return;
    std::fclose(f);

    if (CheckConformity(source, destination) != 0)
        return;
    SetWaitCursor(1);
    ClearListCtrl(panel, tree);
    if (FillColumnFromFile(panel, tree, sourcePath, source, 1))
        FillColumnFromFile(panel, tree, destPath, destination, 2);
    SetWaitCursor(0);
    SetActiveCtrl(panel, tree);
}

// Value text and unit of one file-mode cell; false when the cell stays
// empty and the row is not compared (a text parameter without texts).
bool FileCellText(std::FILE *config, std::int32_t number, std::int32_t raw, std::string *cell)
{
    if (raw == DIGITS_NOT_READ) {
        *cell = kNotRead;
        return true;
    }
    CmpParaInfo info{};
    if (GetConfigInfos(config, &info, number) != 0) {
        // Not described: the raw value as it stands in the file.
        *cell = std::to_string(raw);
        return true;
    }
    if (!(info.paraFlags & PF_TEXT)) {
        int is16Bit = 0;
        GetProtocol(config, &is16Bit);
        char text[256] = {};
        CalcPhysVal(is16Bit, raw, info, text, sizeof text);
        *cell = text;
        return true;
    }
    int count = 0;
    GetAmtStringParameter(config, number, &count);
    if (count <= 0)
        return false;
    info.textCount = static_cast<std::uint32_t>(count);
    info.valueTexts.assign(static_cast<std::size_t>(count), ValueTextLine{});
    GetTxtParaInStrArray(config, number, count, info.valueTexts.data());
    char text[CMP_LINE_LENGTH + 1] = {};
    GetParameterTextValFromArray(info.valueTexts.data(), count, text, sizeof text, raw);
    *cell = text;
    return true;
}

// Title, [Kennung] name and format id, then parameters 1, 2 and 3 of the list.
bool ReadHeader(std::FILE *file, ParaFileHead *header)
{
    Line line;
    if (ReadLine(file, line) < 0)
        return false;
    CopyCut(header->fileTitle, sizeof header->fileTitle, line);
    if (!SkipToLineEqual(file, "[Kennung]") || ReadLine(file, line) < 0)
        return false;
    CopyCut(header->deviceName, sizeof header->deviceName, line);
    // The device number of [Kennung] is not used: the list's first entry is.
    if (ReadLine(file, line) < 0 || ReadLine(file, line) < 0)
        return false;
    const char *p = line;
    if (!ParseInt32(p, &header->formatId) || !SkipToLineEqual(file, "[Liste]"))
        return false;
    std::int32_t *const values[3] = {&header->deviceNumber, &header->softwareId, &header->hardwareId};
    for (std::int32_t *value : values) {
        std::int32_t number = 0;
        if (ReadLine(file, line) <= 0 || !ParseListLine(line, &number, value))
            return false;
    }
    return true;
}

} // namespace

int CompareObjects(int panel, int, int event, void *, int, int)
{
    if (event != EVENT_COMMIT)
        return 0;
    int deviceMode = 0;
    GetCtrlVal(panel, CMP_DEVICE_BOX, &deviceMode);
    // As from the menu: while the list is read or written the tree holds no
    // whole set of the device.
    if (deviceMode && SequencerOwnRoadRunning()) {
        MessagePopup(kSequencerBusyTitle, kSequencerBusyText);
        return 0;
    }
    if (deviceMode)
        CompareWithDevice(panel, CMP_TREE);
    else
        CompareFiles(panel, CMP_TREE);
    return 0;
}

int GetParaFileHeaderInfos(std::FILE *file, ParaFileHead *header)
{
    const int rc = ReadHeader(file, header) ? 0 : -1;
    std::rewind(file);
    return rc;
}

int ProofConformity(const ParaFileHead *a, const ParaFileHead *b)
{
    if (a->deviceNumber != b->deviceNumber)
        return -3;
    if (a->softwareId == b->softwareId)
        return 0;
    if ((a->formatId < 0) != (b->formatId < 0))
        return -2;
    const auto magnitude = [](std::int32_t v) { return std::llabs(static_cast<long long>(v)); };
    if (a->softwareId < magnitude(b->formatId) || b->softwareId < magnitude(a->formatId))
        return -1;
    return 0;
}

int ReadCmpFile_FillTree(int panel, int tree, std::FILE *destination, const ParaFileHead *source)
{
    ClearListCtrl(panel, tree);
    if (!SkipToLineEqual(destination, "[Liste]"))
        return 0;
    int nameLines = 0;
    const NameLine *names = nullptr;
    if (pConfig && lVar >= 0 && static_cast<std::size_t>(lVar) < pt3dPnames.size()) {
        const auto &table = pt3dPnames[static_cast<std::size_t>(lVar)];
        nameLines = static_cast<int>(std::min<std::size_t>(pConfig->paraCount + pConfig->extraNameLines,
                                                           table.size()));
        names = table.data();
    }
    const ParaFileHead &identity = source != nullptr ? *source : head;
    const std::int32_t identityValues[3] = {identity.deviceNumber, identity.softwareId, identity.hardwareId};
    std::vector<std::int32_t> listed;
    Line line;
    int rows = 0;
    while (ReadLine(destination, line) > 0) {
        std::int32_t number = 0, value = 0;
        if (!ParseListLine(line, &number, &value))
            continue;
        listed.push_back(number);
        const int index = names != nullptr ? SearchNumberAndReturnIndex(names, nameLines, number) : -1;
        if (index < 0) {
            // Unknown to the source's configuration: a row of the file only.
            const int item = InsertTreeItem(panel, tree, VAL_CHILD, VAL_TOP_LEVEL, VAL_LAST, line, nullptr, number);
            SetCell(panel, tree, item, 2, std::to_string(value));
            MarkRow(panel, tree, item);
            ++rows;
            continue;
        }
        char nameLine[NAME_LINE_WIDTH + 1] = {};
        std::memcpy(nameLine, names[index].data(), NAME_LINE_WIDTH);
        char label[NAME_LINE_WIDTH + 16];
        std::snprintf(label, sizeof label, "%03d   %s", number, TextBehindTab(nameLine));
        const int item = InsertTreeItem(panel, tree, VAL_CHILD, VAL_TOP_LEVEL, VAL_LAST, label, nullptr, number);
        ++rows;

        // A file saved while the device refused the value holds the marker.
        std::string destCell = kNotRead;
        if (value != DIGITS_NOT_READ) {
            ParaTextBlock file{};
            std::int32_t fileRaw = value;
            GetValueFormatedInString(static_cast<std::uint32_t>(number), &fileRaw, 1, &file);
            destCell = std::string(file.valueText) + "  " + file.unitText;
        }
        // The identity rows come from the header chosen as the source.
        std::string sourceCell;
        const bool read = SourceCell(number, identityValues, &sourceCell);
        SetCell(panel, tree, item, 1, sourceCell);
        SetCell(panel, tree, item, 2, destCell);
        if (!read || value == DIGITS_NOT_READ || sourceCell != destCell)
            MarkRow(panel, tree, item);
        SetActiveTreeItem(panel, tree, 0);
    }
    // What the source would store in a file and the file lacks.
    for (int i = 0; i < static_cast<int>(std::min<std::size_t>(pParalist.size(), std::max(amountReadWriteables, 0)));
         ++i) {
        const ParaListEntry &e = pParalist[static_cast<std::size_t>(i)];
        if (!(e.listFlags & LF_PARAFILE) || std::find(listed.begin(), listed.end(), e.paraNumber) != listed.end())
            continue;
        const int index = names != nullptr ? SearchNumberAndReturnIndex(names, nameLines, e.paraNumber) : -1;
        char label[NAME_LINE_WIDTH + 16];
        if (index >= 0) {
            char nameLine[NAME_LINE_WIDTH + 1] = {};
            std::memcpy(nameLine, names[index].data(), NAME_LINE_WIDTH);
            std::snprintf(label, sizeof label, "%03d   %s", e.paraNumber, TextBehindTab(nameLine));
        } else {
            std::snprintf(label, sizeof label, "%03d", e.paraNumber);
        }
        const int item = InsertTreeItem(panel, tree, VAL_CHILD, VAL_TOP_LEVEL, VAL_LAST, label, nullptr, e.paraNumber);
        std::string sourceCell;
        SourceCell(e.paraNumber, identityValues, &sourceCell);
        SetCell(panel, tree, item, 1, sourceCell);
        MarkRow(panel, tree, item);
        if (++rows == 1)
            SetActiveTreeItem(panel, tree, 0);
    }
    return 0;
}

int FillCompareTree(int panel, int tree, std::FILE *config, std::FILE *parameters, int column)
{
    if (!SkipToLineEqual(parameters, "[Liste]"))
        return 0;
    const long listStart = std::ftell(parameters);
    Line line;
    int n = 0;
    while (ReadLine(parameters, line) > 0)
        ++n;
    std::fseek(parameters, listStart, SEEK_SET);

    int sourceRows = 0;
    GetNumListItems(panel, tree, &sourceRows);
    std::vector<bool> seen(static_cast<std::size_t>(std::max(sourceRows, 0)), false);
    bool extra = false;
    for (int i = 0; i < n; ++i) {
        SetCtrlVal(prog_panel, PROG_PROGRESS, i * 100 / n);
        ProcessDrawEvents();
        if (ReadLine(parameters, line) <= 0)
            break;
        std::int32_t number = 0, value = 0;
        if (!ParseListLine(line, &number, &value))
            continue;
        if (number == 1) {
            if (column == 1) {
                char device[sizeof(ParaFileHead::deviceName)] = {};
                GetDeviceNameFromConfigFile(config, number, device, sizeof device);
                InsertTreeItem(panel, tree, VAL_CHILD, VAL_TOP_LEVEL, VAL_LAST,
                               (std::string("Device: ") + device).c_str(), nullptr, 1);
            }
            continue;
        }
        int item = -1;
        if (column == 2)
            GetTreeItemFromValue(panel, tree, VAL_CHILD, VAL_TOP_LEVEL, number, &item);
        const bool onlyHere = column == 2 && (item < 0 || item >= sourceRows);
        if (item < 0) {
            char label[CMP_LINE_LENGTH + 16] = {};
            CopyCut(label, sizeof label, line);
            GetParaNameFromConfigFile(config, number, label, sizeof label, lVar);
            item = InsertTreeItem(panel, tree, VAL_CHILD, VAL_TOP_LEVEL, VAL_LAST, label, nullptr, number);
        }
        if (column == 2 && item >= 0 && item < sourceRows)
            seen[static_cast<std::size_t>(item)] = true;
        std::string cell;
        const bool filled = FileCellText(config, number, value, &cell);
        if (filled)
            SetCell(panel, tree, item, column, cell);
        if (onlyHere) {
            extra = true;
            MarkRow(panel, tree, item);
        } else if (column == 2 && filled &&
                   (cell != CellText(panel, tree, item, 1) || cell == kNotRead)) {
            MarkRow(panel, tree, item);
        }
    }
    if (column != 2)
        return 0;
    // Rows of the source that the destination lacks.
    for (int item = 0; item < sourceRows; ++item) {
        int number = 0;
        GetValueFromIndex(panel, tree, item, &number);
        if (!seen[static_cast<std::size_t>(item)] && number != 1)
            MarkRow(panel, tree, item);
    }
    if (extra) {
        SetWaitCursor(0);
        MessagePopup(kWarning, "different parameter!");
        return -1;
    }
    return 0;
}

int GetDeviceNameFromConfigFile(std::FILE *config, int, char *name, std::size_t size)
{
    std::rewind(config);
    Line line;
    if (SkipToLineEqual(config, "[Geraet]") && ReadLine(config, line) >= 0)
        CopyCut(name, size, line);
    std::rewind(config);
    return 0;
}

int GetParaNameFromConfigFile(std::FILE *config, int number, char *label, std::size_t size, int language)
{
    int rc = -1;
    Line line;
    if (SeekNameBlock(config, language) && SeekNameLine(config, number, line)) {
        char text[CMP_LINE_LENGTH + 16];
        std::snprintf(text, sizeof text, "%03d   %s", number, TextBehindTab(line));
        CopyCut(label, size, text);
        rc = 0;
    }
    std::rewind(config);
    return rc;
}

int GetConfigInfos(std::FILE *config, CmpParaInfo *info, int number)
{
    std::rewind(config);
    int rc = -1;
    Line line;
    if (SkipToLineEqual(config, "[Parameter]")) {
        while (rc != 0 && ReadLine(config, line) > 0) {
            const char *p = line;
            std::int32_t n = 0;
            if (!ParseInt32(p, &n) || n != number)
                continue;
            // number, minimum, maximum, offset, factor, flags, unit, digits, position
            char tokens[9][CMP_LINE_LENGTH + 1] = {};
            int count = 0;
            for (const char *q = line; count < 9;) {
                q = SkipBlanks(q);
                if (*q == '\0')
                    break;
                std::size_t length = std::strcspn(q, " \t");
                std::memcpy(tokens[count++], q, length);
                q += length;
            }
            if (count < 8)
                break;
            double offset = 0, factor = 0;
            std::int32_t flags = 0, digits = 0;
            const char *f = tokens[5], *d = tokens[7];
            const bool ok =
                std::from_chars(tokens[3], tokens[3] + std::strlen(tokens[3]), offset).ec == std::errc() &&
                std::from_chars(tokens[4], tokens[4] + std::strlen(tokens[4]), factor).ec == std::errc() &&
                ParseInt32(f, &flags) && ParseInt32(d, &digits);
            if (!ok)
                break;
            info->physOffset = offset;
            info->physFactor = factor;
            info->paraFlags = static_cast<std::uint32_t>(flags);
            CopyCut(info->unit, sizeof info->unit, tokens[6]);
            info->sigDigits = static_cast<std::uint32_t>(digits);
            rc = 0;
        }
    }
    std::rewind(config);
    return rc;
}

int GetAmtStringParameter(std::FILE *config, int number, int *count)
{
    const long position = std::ftell(config);
    std::rewind(config);
    int found = 0;
    Line line;
    if (SkipToLineContaining(config, "[Pnamen_") && SeekNameLine(config, number, line))
        while (ReadLine(config, line) > 0 && IsValueTextLineOf(line, number))
            ++found;
    *count = found;
    std::fseek(config, position, SEEK_SET);
    return 0;
}

int GetTxtParaInStrArray(std::FILE *config, int number, int count, ValueTextLine *lines)
{
    for (int i = 0; i < count; ++i)
        lines[i][0] = '\0';
    Line line;
    if (SeekNameBlock(config, lVar) && SeekNameLine(config, number, line))
        // Only the parameter's own texts: a language with fewer leaves the rest empty.
        for (int i = 0; i < count && ReadLine(config, line) > 0 && IsValueTextLineOf(line, number); ++i)
            CopyCut(lines[i].data(), lines[i].size(), line);
    std::rewind(config);
    return 0;
}

int GetParameterTextValFromArray(const ValueTextLine *lines, int count, char *text, std::size_t size,
                                 std::int32_t raw)
{
    for (int i = 0; i < count; ++i) {
        const char *line = lines[i].data();
        const char *point = std::strchr(line, '.');
        const char *tab = std::strchr(line, '\t');
        if (point == nullptr || tab == nullptr || tab < point)
            continue;
        const char *p = point + 1;
        std::int32_t value = 0;
        if (ParseInt32(p, &value) && p == tab && value == raw) {
            CopyCut(text, size, tab + 1);
            return 0;
        }
    }
    CopyCut(text, size, "invalid");
    return -2;
}

int GetProtocol(std::FILE *config, int *is16Bit)
{
    std::rewind(config);
    int flag = 0;
    Line line;
    if (SkipToLineContaining(config, "[Protokoll]") && ReadLine(config, line) >= 0) {
        if (std::strstr(line, "14") != nullptr)
            flag = 0;
        if (std::strstr(line, "16") != nullptr)
            flag = 1;
    }
    *is16Bit = flag;
    std::rewind(config);
    return 0;
}

int CalcPhysVal(int is16Bit, std::int32_t raw, const CmpParaInfo &info, char *text, std::size_t size)
{
    double v = FM_DigiToVal(raw, info.paraFlags, info.physFactor, info.physOffset, is16Bit);
    const int d = DisplayDecimals(&v, info.sigDigits);
    char buffer[768];
    const auto res = std::to_chars(buffer, buffer + sizeof buffer - 1, v, std::chars_format::fixed, d);
    if (res.ec == std::errc())
        *res.ptr = '\0';
    else
        std::snprintf(buffer, sizeof buffer, "%g", v);
    TreatZero(buffer);
    std::string out = buffer;
    if (std::strcmp(info.unit, "-") != 0)
        out += std::string("  ") + info.unit;
    if (info.paraFlags & PF_IP_ADDRESS) {
        const auto a = static_cast<std::uint32_t>(raw);
        char quad[20];
        std::snprintf(quad, sizeof quad, "%u.%u.%u.%u", (a >> 24) & 0xFFu, (a >> 16) & 0xFFu, (a >> 8) & 0xFFu,
                      a & 0xFFu);
        out = quad;
    }
    CopyCut(text, size, out.c_str());
    return 0;
}
