#include "model/file_funct_write.h"

#include "app/InitToolbar.h"
#include "app/fenmora.h"
#include "app/listboxtools.h"
#include "app/sequencer_hold.h"
#include "app/settings.h"
#include "connection/threadsafe_vars.h"
#include "model/file_funct.h"
#include "model/lookup_index.h"
#include "model/parameter_model.h"
#include "platform/file/readfile.h"
#include "platform/file/safewrite.h"
#include "platform/ui/uimodel.h"
#include "platform/ui/userint.h"
#include "platform/ui/winmsg.h"
#include "platform/util/asynctimer.h"
#include "platform/util/utility.h"

#include <algorithm>
#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

const char kNotWritten[] = "    parameterfile could not be written!";
const char kServiceNotRead[] = "    service values could not be read, nothing saved!";

// Source lines named in the message titles.
enum WriteLine {
    LineSaveAsWrite = 905,
    LineSaveWrite = 1003,
};

// Attribute set on the text box before the text dialog opens.
constexpr int kTextBoxAttr620 = 620;
// Pause between two polls of a wait.
constexpr double kPollInterval = 0.01;
// Tree images of parameter rows.
constexpr int ImageServiceParameter = 1;
constexpr int ImageParameter = 2;
constexpr int ImageChangedServiceParameter = 4;

void ShowNotWritten(int line, const std::string &path, const std::string &reason)
{
    char title[48];
    std::snprintf(title, sizeof title, "Error! (file_funct %d)", line);
    const std::string text = std::string(kNotWritten) + "\n" + path + "\n(" + reason + ")";
    MessagePopup(title, text.c_str());
}

void ShowWriteError(int line, const std::string &path, int result = SafeWriteFailed)
{
    ShowNotWritten(line, path, SafeWriteReason(result));
}

void ShowServiceError(int line, const std::string &path)
{
    char title[48];
    std::snprintf(title, sizeof title, "Error! (file_funct %d)", line);
    const std::string text = std::string(kServiceNotRead) + "\n" + path;
    MessagePopup(title, text.c_str());
}

// ---- reading the old file --------------------------------------------------

// One line of a file: where it starts, where its text ends and where the
// next line starts (CR LF and a bare LF end a line).
struct Line {
    std::size_t begin, end, next;
};

std::vector<Line> SplitLines(const std::string &bytes)
{
    std::vector<Line> lines;
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        std::size_t lf = bytes.find('\n', pos);
        std::size_t next = lf == std::string::npos ? bytes.size() : lf + 1;
        std::size_t end = lf == std::string::npos ? bytes.size() : lf;
        if (end > pos && bytes[end - 1] == '\r')
            --end;
        lines.push_back({pos, end, next});
        pos = next;
    }
    return lines;
}

// Index of the first line from `from` on that carries label, or -1.
long FindLabel(const std::string &bytes, const std::vector<Line> &lines, std::size_t from, const char *label)
{
    for (std::size_t i = from; i < lines.size(); ++i)
        if (LineHasLabel(std::string_view(bytes).substr(lines[i].begin, lines[i].end - lines[i].begin), label))
            return static_cast<long>(i);
    return -1;
}

// What follows the [Text] line of an old file, as the reader splits it.
// False when the file has no [Text] line.
bool OldTextSection(const std::string &bytes, ParaFileTextSection *section, std::size_t *sectionStart)
{
    const std::vector<Line> lines = SplitLines(bytes);
    const long textLine = FindLabel(bytes, lines, 0, "[Text]");
    if (textLine < 0)
        return false;
    *sectionStart = lines[static_cast<std::size_t>(textLine)].next;
    *section = SplitTextSection(bytes.substr(*sectionStart));
    return true;
}

// The [Service] section of the old file, its label and then each word of
// its lines on a line of its own. The section ends at an empty line; what
// follows that is not part of the file's format and is not kept.
std::string KeptServiceBlock(const std::string &bytes)
{
    ParaFileTextSection section;
    std::size_t start = 0;
    if (!OldTextSection(bytes, &section, &start) || section.serviceLabel == std::string::npos)
        return {};
    std::string block = "[Service]\r\n";
    const std::vector<Line> lines = SplitLines(bytes.substr(start + section.serviceLines));
    const std::string rest = bytes.substr(start + section.serviceLines);
    for (const Line &line : lines) {
        const std::string text = rest.substr(line.begin, line.end - line.begin);
        if (text.find_first_not_of(" \t") == std::string::npos)
            break;
        std::size_t pos = 0;
        while ((pos = text.find_first_not_of(" \t", pos)) != std::string::npos) {
            const std::size_t end = std::min(text.find_first_of(" \t", pos), text.size());
            block += text.substr(pos, end - pos);
            block += "\r\n";
            pos = end;
        }
    }
    return block;
}

// ---- composing the new file ----------------------------------------------------

// Text lines end in CR LF in the file.
std::string WithCrLf(const std::string &text)
{
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r'))
            out += '\r';
        out += text[i];
    }
    return out;
}

void AddLine(std::string *out, const std::string &text)
{
    *out += text;
    *out += "\r\n";
}

int ReadValuesFromFile()
{
    int valuesFromFile = 0;
    ConnectInfo *ci = GetPointerTostrToConnectInfo();
    if (ci != nullptr)
        valuesFromFile = ci->valuesFromFile;
    ReleasePointerTostrToConnectInfo();
    return valuesFromFile;
}

bool StoredInFiles(const ParaListEntry &e)
{
    // Preset past the end: numbers the configuration lacks are not stored.
    std::uint32_t index = static_cast<std::uint32_t>(pConfigPara.size());
    FindNumberInStructure(static_cast<std::uint32_t>(e.paraNumber), &index);
    return index < pConfigPara.size() && (pConfigPara[index].paraFlags & PF_PARAFILE);
}

// The format the list is in: a file's own list, as read, keeps its format,
// which the configuration may list as an older one; writing its values
// under the current id would have them read with the current meaning.
// Anything else, and a converted list, is in the current format.
std::int32_t FormatIdOfList(const ConfigFileHeader &cfg)
{
    if (ReadValuesFromFile() == 1)
        for (std::size_t k = 1; k < MAX_PFILE_IDS && static_cast<int>(k) < amountPfileSektions; ++k)
            if (cfg.pfileIds[k] == parafileHead.formatId)
                return parafileHead.formatId;
    return cfg.pfileIds[0];
}

// Title, [Kennung], the list with its label, the empty line and "[Text]".
std::string HeadAndList(const ParaListEntry *list, int count, const char *listLabel)
{
    ConfigFileHeader none = {};
    const ConfigFileHeader &cfg = pConfig ? *pConfig : none;
    const ParaFileHead &h = ReadValuesFromFile() == 1 ? parafileHead : head;
    const LookupIndexScope index;
    std::int64_t checksum = 0;
    CalculateChecksum(list, count, &checksum, nullptr);

    std::string out;
    char text[64];
    AddLine(&out, "Veltrano_Parameter-File");
    AddLine(&out, "");
    AddLine(&out, "[Kennung]");
    AddLine(&out, std::string(cfg.deviceName, strnlen(cfg.deviceName, sizeof cfg.deviceName)));
    AddLine(&out, std::to_string(cfg.deviceNumber));
    AddLine(&out, std::to_string(FormatIdOfList(cfg)));
    std::snprintf(text, sizeof text, "%lld", static_cast<long long>(checksum));
    AddLine(&out, text);
    AddLine(&out, "");
    AddLine(&out, listLabel);
    const std::int32_t header[3] = {h.deviceNumber, h.softwareId, h.hardwareId};
    for (int i = 0; i < 3; ++i) {
        std::snprintf(text, sizeof text, "%d\t%" PRId32, i + 1, header[i]);
        AddLine(&out, text);
    }
    for (int i = 0; list != nullptr && i < count; ++i) {
        if (!StoredInFiles(list[i]))
            continue;
        std::snprintf(text, sizeof text, "%" PRId32 "\t%" PRId32, list[i].paraNumber, StoredDigits(list[i]));
        AddLine(&out, text);
    }
    AddLine(&out, "");
    AddLine(&out, "[Text]");
    return out;
}

// ---- dialogs and waits -----------------------------------------------------------

// Reads one field of the record under its lock.
template <typename F>
auto Peek(F field)
{
    ConnectInfo *ci = GetPointerTostrToConnectInfo();
    auto value = field(*ci);
    ReleasePointerTostrToConnectInfo();
    return value;
}

// Menus of the main panel's menu bar and every toolbar item but the last
// (the Devices button): the user waits while the service text is read.
void DimCommands(int dimmed)
{
    const int bar = GetPanelMenuBar(panel1);
    if (bar > 0)
        for (const ui::MenuEntry &menu : ui::MenuBarMenus(bar))
            SetMenuBarAttribute(bar, menu.id, ATTR_DIMMED, dimmed);
    int items = 0;
    if (gToolbar > 0 && Toolbar_GetNumItems(gToolbar, &items) == 0)
        for (int i = 0; i < items - 1; ++i)
            Toolbar_DimItem(gToolbar, i, dimmed);
}

// The text dialog on panel: the text box offers `offered` when given; the
// accept control takes the box's text, the keep control oldText. A panel
// without the dialog's controls, or one closed without an answer, keeps
// oldText.
std::string AskFileText(int panel, const std::string *offered, const std::string &oldText)
{
    int style = 0;
    if (GetCtrlAttribute(panel, FILETEXT_TEXT_BOX, ATTR_CTRL_STYLE, &style) < 0 ||
        GetCtrlAttribute(panel, FILETEXT_KEEP, ATTR_CTRL_STYLE, &style) < 0 ||
        GetCtrlAttribute(panel, FILETEXT_ACCEPT, ATTR_CTRL_STYLE, &style) < 0)
        return oldText;
    if (offered != nullptr)
        ResetTextBox(panel, FILETEXT_TEXT_BOX, offered->c_str());
    SetCtrlAttribute(panel, FILETEXT_TEXT_BOX, kTextBoxAttr620, 1);
    DisplayPanel(panel);

    int control = FILETEXT_KEEP;
    for (;;) {
        ProcessSystemEvents();
        ProcessDrawEvents();
        int p = 0, c = 0;
        if (GetUserEvent(0, &p, &c) == EVENT_COMMIT && p == panel &&
            (c == FILETEXT_ACCEPT || c == FILETEXT_KEEP)) {
            control = c;
            break;
        }
        int visible = 1;
        // closed by the window manager, or the program ends: as kept
        if (GetPanelAttribute(panel, ATTR_VISIBLE, &visible) < 0 || !visible || EndOfProgramPending())
            break;
        Delay(kPollInterval);
    }
    if (control == FILETEXT_KEEP)
        return oldText;
    // The file holds at most PARA_FILE_TEXT_WIDTH - 1 characters of text.
    char text[PARA_FILE_TEXT_WIDTH] = {};
    GetCtrlVal(panel, FILETEXT_TEXT_BOX, text, sizeof text);
    std::string taken(text);
    // A pasted CR LF counts as one line break, as in the file.
    std::string::size_type at;
    while ((at = taken.find("\r\n")) != std::string::npos)
        taken.erase(at, 1);
    return taken;
}

// Has the sequencer read the service list and returns its text; false when
// the link went down first. step StepServiceAll: the sequencer numbers the
// list itself; StepServiceKept: the numbers are those in list.
bool FetchServiceText(std::vector<ParaListEntry> &list, int step, std::string *text)
{
    const int held = HoldSequencerAndWorker(HoldAfterRoad);
    if (held != HoldLinkUp) {
        if (held != HoldRoadRunning)
            ReleaseSequencerAndWorker(ReleaseAsBefore);
        return false;
    }

    const int n = static_cast<int>(list.size());
    std::vector<char> dump(ServiceDumpSize(n), '\0');
    {
        ConnectInfo *ci = GetPointerTostrToConnectInfo();
        ci->pList = list.empty() ? nullptr : list.data();
        ci->pDumpText = dump.data();
        if (step == StepServiceKept)
            ci->listCount = n;
        ci->timerStep = step;
        ReleasePointerTostrToConnectInfo();
    }
    DimCommands(1);
    SetWaitCursor(1);
    RunSequencerUntil([] { return Peek([](ConnectInfo &ci) { return ci.linkUp != 1 || ci.dumpReady != 0; }); });
    DimCommands(0);
    SetWaitCursor(0);

    bool linkUp;
    {
        ConnectInfo *ci = GetPointerTostrToConnectInfo();
        linkUp = ci->linkUp == 1 && ci->dumpReady != 0;
        ci->pList = nullptr;
        ci->pDumpText = nullptr;
        ci->dumpReady = 0;
        // After a dropped link the worker's step stands, so that it reconnects.
        if (linkUp)
            ci->timerStep = StepCyclic;
        ReleasePointerTostrToConnectInfo();
    }
    ReleaseSequencerAndWorker(ReleaseRunning);
    if (linkUp)
        *text = WithCrLf(std::string(dump.data(), strnlen(dump.data(), dump.size())));
    return linkUp;
}

// Why the read/write list holds no whole set for a file now, or nullptr:
// a road of the sequencer runs (the list is being read or written), or a
// read broke off and the list keeps the part it had read.
struct Refusal {
    const char *title;
    const char *text;
};

const Refusal *ListNotWhole(bool roadRunning)
{
    static const Refusal busy{kSequencerBusyTitle, kSequencerBusyText};
    static const Refusal notRead{kListNotReadTitle, kListNotReadText};
    if (roadRunning)
        return &busy;
    return ParameterListBeingRead() ? &notRead : nullptr;
}

// Holds the sequencer and the worker while the file is made from the list,
// so that no road starts meanwhile. False, the user told why, when the
// list holds no whole set.
bool HoldWholeList()
{
    const bool road = HoldSequencerAndWorker(HoldRefuseRoad) == HoldRoadRunning;
    const Refusal *refusal = ListNotWhole(road);
    if (refusal == nullptr)
        return true;
    if (!road)
        ReleaseSequencerAndWorker(ReleaseAsBefore);
    MessagePopup(refusal->title, refusal->text);
    return false;
}

int LinkUp()
{
    return Peek([](ConnectInfo &ci) { return ci.linkUp; });
}

// Service values come only from the device the file is written for: the
// connected one, by the identity the worker read last, must be the device
// of the configuration the list is written with.
bool ServiceDeviceConnected()
{
    if (LinkUp() != 1 || !pConfig || ptrHeader.size() < 2)
        return false;
    std::int32_t number = 0, software = 0;
    {
        // the worker writes the identity list under the record's lock
        GetPointerTostrToConnectInfo();
        number = ptrHeader[0].digitValue;
        software = ptrHeader[1].digitValue;
        ReleasePointerTostrToConnectInfo();
    }
    return number == pConfig->deviceNumber && software == pConfig->softwareId;
}

// After a refresh from the device the parameter rows lose their change
// marks: service rows show image 1, the others image 2.
void ClearTreeMarks()
{
    int head = -1;
    if (GetTreeItemFromLabel(panel10, PANEL10_TREE, VAL_ALL, 0, kParameterHeadLabel, &head) < 0 || head < 0)
        return;
    int count = 0;
    GetNumListItems(panel10, PANEL10_TREE, &count);
    for (int i = head + 1; i < count; ++i) {
        int level = -1, image = -1;
        GetTreeItemLevel(panel10, PANEL10_TREE, i, &level);
        if (level != 1)
            continue;
        GetTreeItemAttribute(panel10, PANEL10_TREE, i, ATTR_IMAGE_INDEX, &image);
        const bool service = image == ImageServiceParameter || image == ImageChangedServiceParameter;
        SetTreeItemAttribute(panel10, PANEL10_TREE, i, ATTR_IMAGE_INDEX,
                             service ? ImageServiceParameter : ImageParameter);
    }
    SetTreeItemAttribute(panel10, PANEL10_TREE, head, ATTR_IMAGE_INDEX, 0);
}

void SetParaFileText(const std::string &text)
{
    std::memset(paraFileText, 0, sizeof paraFileText);
    std::memcpy(paraFileText, text.data(), std::min(text.size(), sizeof paraFileText - 1));
}

} // namespace

int ParaListMayBeSaved(void)
{
    const Refusal *refusal = ListNotWhole(SequencerRoadRunning() != 0);
    if (refusal == nullptr)
        return 1;
    MessagePopup(refusal->title, refusal->text);
    return 0;
}

int WriteParafileDialog(const ParaListEntry *list, int count, int textPanel, char *path, std::size_t pathSize,
                        ConnectInfo * /*connection*/)
{
    if (path == nullptr || pathSize == 0)
        return ParaFileNotChosen;
    char chosen[MAX_PATHNAME_LEN] = "";
    const int picked = FileSelectPopup(ParameterFileDialogDirectory().c_str(), "*.ozr", "*.ozr", "Save As",
                                       VAL_SAVE_BUTTON, 0, 1, 1, 0, chosen);
    if (picked <= 0 || chosen[0] == '\0')
        return ParaFileNotChosen;

    std::string oldText;
    const bool existing = picked == VAL_EXISTING_FILE_SELECTED;
    if (existing) {
        std::string bytes, reason;
        ParaFileTextSection section;
        std::size_t start = 0;
        if (ReadRegularFile(chosen, &bytes, &reason) != ReadFileOk) {
            ShowNotWritten(LineSaveAsWrite, chosen, reason);
            return ParaFileNotWritten;
        }
        // the user said replace, but only a parameter file is replaced
        if (!OldTextSection(bytes, &section, &start)) {
            ShowNotWritten(LineSaveAsWrite, chosen, "it is no parameter file, and it is left as it was");
            return ParaFileNotParaFile;
        }
        ResetTextBox(textPanel, FILETEXT_TEXT_BOX, "");
        oldText = section.text;
    } else {
        // a new file carries the text of the set being saved unless the user
        // changes it: keeping an empty text would drop the loaded file's text
        oldText.assign(paraFileText, strnlen(paraFileText, sizeof paraFileText));
    }
    // A cut path would name another file.
    if (std::strlen(chosen) >= pathSize) {
        MessagePopup(kPathTooLongTitle, PathTooLongText(chosen, pathSize).c_str());
        return ParaFileNotWritten;
    }
    std::strcpy(path, chosen);

    const std::string text = AskFileText(textPanel, &oldText, oldText);
    HidePanel(textPanel);
    // the list as it stands once the text is given: a road may have started
    // while the dialogs were open
    if (!HoldWholeList())
        return ParaFileNotWritten;
    std::string out = HeadAndList(list, count, "[Liste]");
    ReleaseSequencerAndWorker(ReleaseAsBefore);
    out += WithCrLf(text);
    out += "\r\n\r\n";

    if (ServiceDeviceConnected()) {
        AddLine(&out, "[Service]");
        const int n = pConfig && pConfig->lparameterCount != -1 ? std::max(pConfig->lparameterCount, 0) : 999;
        std::vector<ParaListEntry> serviceList(static_cast<std::size_t>(n), ParaListEntry{0, 0, 0});
        std::string dump;
        // a file without the device's service values is no save of the device
        if (!FetchServiceText(serviceList, StepServiceAll, &dump)) {
            ShowServiceError(LineSaveAsWrite, path);
            return ParaFileNotWritten;
        }
        out += dump;
    } else if (TextNeedsServiceLabel(text)) {
        // Without it the reader would end the text at the text's own line.
        AddLine(&out, "[Service]");
    }

    if (const int rc = WriteFileSafely(path, out); rc != SafeWriteOk) {
        ShowWriteError(LineSaveAsWrite, path, rc);
        return ParaFileNotWritten;
    }
    // only a written file's text becomes the loaded one: a refused save
    // leaves the text the next Save writes as it was
    SetParaFileText(text);
    return ParaFileWritten;
}

int SaveParafile(const ParaListEntry *list, int count, int textPanel, const char *path,
                 ConnectInfo * /*connection*/)
{
    const std::string target = path != nullptr ? path : "";
    std::string old, reason;
    // the old file's [Service] section is kept: a file that is there but
    // cannot be read is not overwritten without it
    const int read = ReadRegularFile(target, &old, &reason);
    if (read != ReadFileOk && read != ReadFileMissing) {
        HidePanel(textPanel);
        ShowNotWritten(LineSaveWrite, target, reason);
        return ParaFileNotWritten;
    }
    const std::string kept = read == ReadFileOk ? KeptServiceBlock(old) : std::string();

    if (!HoldWholeList()) {
        HidePanel(textPanel);
        return ParaFileNotWritten;
    }
    std::string out = HeadAndList(list, count, "[LISTE]");
    ReleaseSequencerAndWorker(ReleaseAsBefore);
    const std::string text(paraFileText, strnlen(paraFileText, sizeof paraFileText));
    out += WithCrLf(text);
    out += "\r\n\r\n";
    const std::size_t serviceLabel = out.size();
    if (kept.empty() && TextNeedsServiceLabel(text))
        AddLine(&out, "[Service]");
    out += kept;

    bool refreshed = false;
    if (!kept.empty() && ServiceDeviceConnected()) {
        const std::vector<Line> lines = SplitLines(out.substr(serviceLabel));
        std::vector<ParaListEntry> serviceList;
        for (std::size_t i = 1; i < lines.size() && lines[i].end > lines[i].begin; ++i) {
            // The number is in the line's first three characters.
            const std::string number =
                out.substr(serviceLabel + lines[i].begin, std::min<std::size_t>(3, lines[i].end - lines[i].begin));
            serviceList.push_back({static_cast<std::int32_t>(std::strtol(number.c_str(), nullptr, 10)), 0, 0});
        }
        std::string dump;
        if (!serviceList.empty() && FetchServiceText(serviceList, StepServiceKept, &dump)) {
            // The refreshed lines take the place of the kept ones.
            out.resize(serviceLabel + lines[0].next);
            out += dump;
            refreshed = true;
        }
    }

    HidePanel(textPanel);
    if (const int rc = WriteFileSafely(target, out); rc != SafeWriteOk) {
        ShowWriteError(LineSaveWrite, target, rc);
        return ParaFileNotWritten;
    }
    if (refreshed)
        ClearTreeMarks();
    return 0;
}
