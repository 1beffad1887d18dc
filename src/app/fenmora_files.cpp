// The file and device commands of the main menu: open, reload and save
// parameter files, connect and disconnect, write the device, edit the
// file's text. None of them talks to a device: they hold the sequencer,
// wait until the worker is idle, place requests in the connection record
// and let the sequencer run again.
#include "app/fenmora_files.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "app/InitToolbar.h"
#include "app/device.h"
#include "app/fenmora.h"
#include "app/listbox.h"
#include "app/listboxtools.h"
#include "app/sequencer_hold.h"
#include "connection/connect.h"
#include "connection/threadsafe_vars.h"
#include "model/file_funct.h"
#include "model/file_funct_write.h"
#include "model/model_keep.h"
#include "model/parameter_model.h"
#include "platform/ui/userint.h"
#include "platform/ui/winmsg.h"
#include "platform/util/asynctimer.h"
#include "platform/util/utility.h"

namespace {

constexpr int kRootItem = 0;
// "File: " marks a file written by Save without a file loaded.
constexpr const char *kSavedFileRowLabel = "File: ";

constexpr const char *kNotConnectedTitle = "Error! (fenmora 2135)";
constexpr const char *kNotConnectedText = "           Unit not connected!";
constexpr const char *kListNotWrittenText =
    "  The parameters have not all been read from the device: nothing is written to the device!";

constexpr double kPollInterval = 0.01;

ConnectInfo Record()
{
    return GetstrToConnectInfo();
}

template <typename F>
void Change(F change)
{
    ConnectInfo *ci = GetPointerTostrToConnectInfo();
    change(*ci);
    ReleasePointerTostrToConnectInfo();
}

void TimerEnable(int on)
{
    SetAsyncTimerAttribute(timerID, ASYNC_ATTR_ENABLED, on);
}

ParaListEntry *ReadWriteList()
{
    return pParalist.empty() ? nullptr : pParalist.data();
}

int ListCount()
{
    return static_cast<int>(std::min<std::size_t>(pParalist.size(), amountReadWriteables > 0 ? amountReadWriteables : 0));
}

int RootChildren()
{
    int count = 0;
    GetTreeItemNumChildren(panel10, PANEL10_TREE, kRootItem, &count);
    return count;
}

// The path comes in a buffer of glFileName's own width, so it is never cut:
// the reader and the writer refuse a chosen path that does not fit.
void SetFileName(const char (&path)[FILE_NAME_WIDTH])
{
    std::memcpy(glFileName, path, sizeof glFileName);
    glFileName[sizeof glFileName - 1] = '\0';
}

void DimWriteFileItem(int dimmed)
{
    SetMenuBarAttribute(mBarHandle, MENU_DEVICE_WRITE_PARAMETER, ATTR_DIMMED, dimmed);
}

// Offline the file's values become the saved state: no row and no entry
// keeps a change mark.
void ClearChangeMarks()
{
    int count = 0;
    GetNumListItems(panel10, PANEL10_TREE, &count);
    for (int i = 0; i < count; ++i) {
        int level = 0, image = -1;
        if (GetTreeItemLevel(panel10, PANEL10_TREE, i, &level) != 0 || level == 0)
            continue;
        GetTreeItemAttribute(panel10, PANEL10_TREE, i, ATTR_IMAGE_INDEX, &image);
        if (image == ImageChangedParameter)
            SetTreeItemAttribute(panel10, PANEL10_TREE, i, ATTR_IMAGE_INDEX, ImageParameter);
        else if (image == ImageChangedServiceParameter)
            SetTreeItemAttribute(panel10, PANEL10_TREE, i, ATTR_IMAGE_INDEX, ImageServiceParameter);
    }
    // the worker writes entries under the record's lock
    GetPointerTostrToConnectInfo();
    for (ParaListEntry &e : pParalist)
        e.listFlags &= ~LF_MODIFIED;
    ReleasePointerTostrToConnectInfo();
}

// What the record says of the file shown: which of its values it holds.
struct ShownFile {
    int service = 0, online = 0, fault = 0;
};

// Drops the link and goes offline, with the sequencer held meanwhile;
// afterwards the timer runs again. The Open command also waits for a
// worker that is trying to connect. What the record said of the file shown
// before it was reset.
ShownFile GoOffline(bool waitForAttempt)
{
    const ConnectInfo before = Record();
    const ShownFile shown{before.fileHasService, before.fileHasOnline, before.fileHasFault};
    if (HoldSequencerAndWorker(HoldAnyStep) == HoldLinkUp) {
        // no connection wanted: the root then reads offline, not connected
        Change([](ConnectInfo &c) {
            c.abortRequest = 1;
            c.connectWanted = 0;
        });
        WaitForLinkWorker([](const ConnectInfo &c) { return c.abortRequest == 0; });
    } else if (!waitForAttempt) {
        Change([](ConnectInfo &c) { c.connectWanted = 0; });
    } else if (LinkWorkerExists()) {
        Change([](ConnectInfo &c) { c.connectWanted = 0; });
        WaitForLinkWorker([](const ConnectInfo &c) { return c.jobRunning == JobNone; });
    }

    Change([](ConnectInfo &c) {
        c.timerStep = StepOffline;
        c.offlineMode = 1;
        c.fileHasService = c.fileHasOnline = c.fileHasFault = 0;
    });
    SetCtrlAttribute(panel7, PANEL7_TREE, ATTR_DIMMED, 1);
    SetCtrlAttribute(panel8, PANEL8_TREE, ATTR_DIMMED, 1);
    ReleaseSequencerAndWorker(ReleaseRunning);
    return shown;
}

// What loading a parameter file replaces: the whole parameter model and
// what the record says of the file. The readers run one after the other and
// each replaces its part, so a file refused by a later one would leave the
// model holding a file the window does not show.
struct KeptModel {
    KeptParameterModel model;
    int fileHasService = 0, fileHasOnline = 0, fileHasFault = 0, valuesFromFile = 0;
};

void KeepModel(KeptModel &k)
{
    KeepParameterModel(&k.model);
    const ConnectInfo c = Record();
    k.fileHasService = c.fileHasService;
    k.fileHasOnline = c.fileHasOnline;
    k.fileHasFault = c.fileHasFault;
    k.valuesFromFile = c.valuesFromFile;
}

// Puts the kept model back, with the language menu and the online and
// fault rows built from it. Their values are shown as they were: a device's
// last values, or a file's only when the file held them all.
void RestoreModel(KeptModel &k)
{
    RestoreParameterModel(&k.model);
    const int language = lVar;
    Change([&k](ConnectInfo &c) {
        c.fileHasService = k.fileHasService;
        c.fileHasOnline = k.fileHasOnline;
        c.fileHasFault = k.fileHasFault;
        c.valuesFromFile = k.valuesFromFile;
    });
    ChangeLanguage(pLanguage.data(), amountLanguages, 0, nullptr);
    lVar = language;
    CheckOnlineParameter(lVar, panel8, &amtOnlPar, 0);
    if (k.valuesFromFile == 0 || k.fileHasOnline)
        FillOnlineList(pOnlineValues.data(), amtOnlPar, panel8, PANEL8_TREE);
    CheckFaultParameter(lVar, panel7, &amtFltPar, nullptr, 0);
    if (k.valuesFromFile == 0 || k.fileHasFault)
        FillOnlineList(ptrFaultValues.data(), amtFltPar, panel7, PANEL7_TREE);
}

// What a download started from: the file as the Open left it. A refused
// download puts it back, so that a later Save writes the file as it was.
KeptModel s_beforeDownload;
bool s_downloadKept = false;

// The loaded file in the trees: its parameters, the device root with the
// file's identity and the "File:" row, its online and fault values.
void ShowLoadedFile()
{
    FillListTree(panel10, admin, lVar, 0);
    char deviceName[100] = {};
    char label[100] = {};
    if (pConfig)
        std::snprintf(deviceName, sizeof deviceName, "%s", pConfig->deviceName);
    ReplaceUnderlines(deviceName, label);
    SetTreeItemAttribute(panel10, PANEL10_TREE, kRootItem, ATTR_LABEL_TEXT, label);

    FillSoftHardIdTree(lVar, nullptr, 0);
    if (RootChildren() < 3)
        AppendFileRow(kFileRowLabel);

    const ConnectInfo now = Record();
    if (now.fileHasOnline && amtOnlPar > 0 && !pOnlineValues.empty())
        FillOnlineList(pOnlineValues.data(), amtOnlPar, panel8, PANEL8_TREE);
    if (now.fileHasFault && amtFltPar > 0 && !ptrFaultValues.empty())
        FillOnlineList(ptrFaultValues.data(), amtFltPar, panel7, PANEL7_TREE);
}

// Loads the parameter file at path (asked for in the file dialog when
// pathGiven is 0) with its configuration and shows it. 0, or -1 when one
// of the readers refused (its message has been shown); the model then
// stays as it was.
int LoadParameterFile(char (&path)[FILE_NAME_WIDTH], int pathGiven, const ShownFile &shown)
{
    KeptModel kept;
    KeepModel(kept);
    // the trees still show what the file before held, though going offline
    // cleared the record's word on it
    kept.fileHasService = shown.service;
    kept.fileHasOnline = shown.online;
    kept.fileHasFault = shown.fault;
    char configName[CONFIG_NAME_WIDTH] = {};
    if (OpenParameterfile(configName, path, pathGiven) != 0 || OpenConfigFile(configName, nullptr) != 0 ||
        ReadParaFile(path, nullptr) != 0) {
        RestoreModel(kept);
        return -1;
    }
    // a download asked for before belongs to the file it started from
    ForgetModelBeforeDownload();
    // the list is the file's, whole
    ParameterListLoaded();
    SetFileName(path);
    ShowLoadedFile();
    DimWriteFileItem(0);
    return 0;
}

} // namespace

void ForgetModelBeforeDownload(void)
{
    s_beforeDownload = KeptModel{};
    s_downloadKept = false;
}

void RestoreModelBeforeDownload(void)
{
    if (!s_downloadKept)
        return;
    RestoreModel(s_beforeDownload);
    ForgetModelBeforeDownload();
    ShowLoadedFile();
    // values from the file, shown offline as the Open showed them
    SetCtrlAttribute(panel7, PANEL7_TREE, ATTR_DIMMED, 1);
    SetCtrlAttribute(panel8, PANEL8_TREE, ATTR_DIMMED, 1);
}

int OpenFiles(int, int, void *, int)
{
    const ShownFile shown = GoOffline(true);
    // glFileName changes only with a file that could be read
    char path[FILE_NAME_WIDTH] = {};
    if (LoadParameterFile(path, 0, shown) != 0)
        return -1;
    SetMenuBarAttribute(mBarHandle, MENU_FILE_RELOAD, ATTR_DIMMED, 0);
    int index = -1;
    if (gToolbar && Toolbar_GetIndexFromDescription(gToolbar, "Reload File", &index) >= 0)
        Toolbar_ActivateItem(gToolbar, index);
    return 0;
}

void ReloadFile(int, int, void *, int)
{
    const ShownFile shown = GoOffline(false);
    if (glFileName[0] == '\0')
        return;
    char path[FILE_NAME_WIDTH] = {};
    std::memcpy(path, glFileName, sizeof path - 1);
    LoadParameterFile(path, 1, shown);
}

namespace {

// The writers take the identity rows of a file from the device whose values
// are shown, and everything else from the loaded configuration. After a
// failed configuration load the two belong to different devices.
bool ConfigurationMatchesTheDevice()
{
    if (Record().valuesFromFile == 1 || head.deviceNumber == 0)
        return true;
    if (pConfig && head.deviceNumber == pConfig->deviceNumber && head.softwareId == pConfig->softwareId)
        return true;
    MessagePopup("Error!", "  Configuration and device do not match: the parameter file is not saved!");
    return false;
}

} // namespace

int SaveFile(int, int, void *, int)
{
    if (!ParaListMayBeSaved() || !ConfigurationMatchesTheDevice())
        return -1;
    const int children = RootChildren();
    if (children < 3) {
        char path[FILE_NAME_WIDTH] = {};
        const int rc = WriteParafileDialog(ReadWriteList(), ListCount(), panel3, path, nullptr);
        if (rc != ParaFileWritten)
            return rc;
        SetFileName(path);
        DimWriteFileItem(0);
        AppendFileRow(kSavedFileRowLabel);
        return rc;
    }

    const int rc = SaveParafile(ReadWriteList(), ListCount(), panel3, glFileName, nullptr);
    if (rc != 0)
        return rc;
    if (Record().linkUp == 0)
        ClearChangeMarks();
    if (children == 3) {
        int item = -1;
        if (GetTreeItem(panel10, PANEL10_TREE, VAL_CHILD, kRootItem, VAL_LAST, &item) == 0 && item >= 0)
            SetTreeCellAttribute(panel10, PANEL10_TREE, item, 1, ATTR_LABEL_TEXT, FileNamePart(glFileName));
    }
    return rc;
}

void SaveFileAs(int, int, void *, int)
{
    if (!ParaListMayBeSaved() || !ConfigurationMatchesTheDevice())
        return;
    char path[FILE_NAME_WIDTH] = {};
    if (WriteParafileDialog(ReadWriteList(), ListCount(), panel3, path, nullptr) != ParaFileWritten)
        return;
    SetFileName(path);
    DimWriteFileItem(0);
    FillSoftHardIdTree(lVar, nullptr, 0);
    if (RootChildren() < 3)
        AppendFileRow(kFileRowLabel);
    if (Record().linkUp == 0)
        ClearChangeMarks();
}

int ReadDrive(int, int, void *, int)
{
    const int linkUp = Record().linkUp;
    if (linkUp == 1) {
        if (HoldSequencerAndWorker(HoldAnyStep) == HoldLinkUp) {
            Change([](ConnectInfo &c) {
                c.timerStep = StepOffline;
                c.abortRequest = 1;
                c.connectWanted = 0;
            });
            WaitForLinkWorker([](const ConnectInfo &c) { return c.abortRequest == 0; });
        }
        // The stopped sequencer runs no offline step, which would dim them:
        // the values shown are no longer read from a device.
        SetCtrlAttribute(panel7, PANEL7_TREE, ATTR_DIMMED, 1);
        SetCtrlAttribute(panel8, PANEL8_TREE, ATTR_DIMMED, 1);
        // the sequencer stays stopped until a later command starts it
        ReleaseSequencerAndWorker(ReleaseStopped);
    } else if (linkUp == 0) {
        TimerEnable(0);
        Change([](ConnectInfo &c) {
            c.offlineMode = 0;
            c.connectWanted = 1;
            c.jobRequest = JobConnect;
            c.reportConnectFailure = 1;
        });
        TimerEnable(1);
    }
    return 0;
}

namespace {

// Asks for the list shown offline to be written once the worker has
// connected. Only while holding the sequencer and the worker: a list job
// still running could fail and drop the request. The sequencer waits
// offline; a cyclic step left by a link just dropped would hand the
// connecting worker a read, which fails and drops the download.
void RequestDownload()
{
    ForgetModelBeforeDownload();
    KeepModel(s_beforeDownload);
    s_downloadKept = true;
    Change([](ConnectInfo &c) {
        c.timerStep = StepOffline;
        c.downloadPending = 1;
        c.connectWanted = 1;
        c.reportConnectFailure = 1;
        c.jobRequest = JobConnect;
    });
    DimWriteFileItem(1);
}

} // namespace

int WriteDrive(int, int, void *, int)
{
    const ConnectInfo now = Record();
    const bool hasList = ListCount() > 0;

    if (now.linkUp == 1 && hasList) {
        const int held = HoldSequencerAndWorker(HoldAfterRoad);
        if (held == HoldRoadRunning) {
            MessagePopup(kSequencerBusyTitle, kSequencerBusyText);
            return 0;
        }
        // Dropped while we waited. Right after Cancel the link still reads
        // up until the worker has closed it; the values then stand offline
        // and are downloaded as a file shown offline is.
        const bool offlineNow = held == HoldLinkDown && Record().offlineMode == 1 && ListCount() > 0;
        const bool halfRead = offlineNow && ParameterListBeingRead();
        if (held == HoldLinkUp) {
            Change([](ConnectInfo &c) { c.timerStep = StepWriteIdentity; });
            DimWriteFileItem(1);
        } else if (offlineNow && !halfRead) {
            RequestDownload();
        }
        ReleaseSequencerAndWorker(ReleaseRunning);
        if (halfRead)
            MessagePopup(kListNotReadTitle, kListNotWrittenText);
        else if (held == HoldLinkDown && !offlineNow)
            MessagePopup(kNotConnectedTitle, kNotConnectedText);
        return 0;
    }
    // A file shown offline is downloaded by the worker once it has
    // connected; without a worker nobody would serve the request.
    if (now.linkUp == 0 && now.offlineMode == 1 && hasList && LinkWorkerExists()) {
        // Cancelled during the read after a connection: the list holds part
        // of the device's values, not the set the tree shows.
        if (ParameterListBeingRead()) {
            MessagePopup(kListNotReadTitle, kListNotWrittenText);
            return 0;
        }
        HoldSequencerAndWorker(HoldAnyStep);
        RequestDownload();
        ReleaseSequencerAndWorker(ReleaseRunning);
        return 0;
    }
    if (now.linkUp == 0)
        MessagePopup(kNotConnectedTitle, kNotConnectedText);
    return 0;
}

void FileInfo(int, int, void *, int)
{
    ResetTextBox(panel3, FILETEXT_TEXT_BOX, "");
    ResetTextBox(panel3, FILETEXT_TEXT_BOX, paraFileText);
    DisplayPanel(panel3);

    int control = FILETEXT_KEEP;
    for (;;) {
        ProcessSystemEvents();
        ProcessDrawEvents();
        int p = 0, c = 0;
        if (GetUserEvent(0, &p, &c) == EVENT_COMMIT && p == panel3 &&
            (c == FILETEXT_ACCEPT || c == FILETEXT_KEEP)) {
            control = c;
            break;
        }
        // closed by the window manager, or the program ends: as cancelled
        int visible = 1;
        if (GetPanelAttribute(panel3, ATTR_VISIBLE, &visible) < 0 || !visible || EndOfProgramPending())
            break;
        Delay(kPollInterval);
    }
    if (control == FILETEXT_ACCEPT) {
        // the buffer's size cuts the text to what a file holds
        char text[PARA_FILE_TEXT_WIDTH] = {};
        const int rc = GetCtrlVal(panel3, FILETEXT_TEXT_BOX, text, sizeof text);
        if (rc >= 0 || rc == UIE_BufferTooSmall)
            std::memcpy(paraFileText, text, sizeof paraFileText);
    }
    HidePanel(panel3);
}

int NewFileTextPanel(int parent)
{
    const int panel = NewPanel(parent, "Parameter File", 150, 150, 300, 504);
    if (panel < 0)
        return panel;
    NewCtrl(panel, CTRL_TEXT_BOX, FILETEXT_TEXT_BOX, "", 10, 10);
    SetCtrlAttribute(panel, FILETEXT_TEXT_BOX, ATTR_WIDTH, 484);
    SetCtrlAttribute(panel, FILETEXT_TEXT_BOX, ATTR_HEIGHT, 240);
    // no callbacks: the dialogs poll the buttons' commits
    NewCtrl(panel, CTRL_COMMAND_BUTTON, FILETEXT_ACCEPT, "OK", 262, 334);
    SetCtrlAttribute(panel, FILETEXT_ACCEPT, ATTR_WIDTH, 75);
    NewCtrl(panel, CTRL_COMMAND_BUTTON, FILETEXT_KEEP, "Cancel", 262, 419);
    SetCtrlAttribute(panel, FILETEXT_KEEP, ATTR_WIDTH, 75);
    // Enter is a new line of the text; Escape keeps the text as it was
    SetCtrlAttribute(panel, FILETEXT_KEEP, ATTR_SHORTCUT_KEY, VAL_ESC_VKEY);
    return panel;
}
