/*
 * Builds and lays out the compare panel and its progress panel, switches the panel between device
 * mode and file mode, and lets the user pick source and destination files. The panel keeps its
 * state in its controls: the device box value, the shown file names, and the full paths in the
 * name controls' tool tips, which KeptPath reads back. CompareDeviceWithFile opens the panel
 * through BuildCompPanel unless the sequencer is running. BuildCompPanelForScreen sizes the panel,
 * places each control relative to ones already placed, picks the mode from the main parameter
 * tree, then refreshes the names and rebuilds the tree columns. Generic placement helpers at the
 * end work with points, rectangles or per-mille coordinates.
 */
#include "compare/comparepanel_main.h"

#include <cstring>
#include <string>

#include "app/PanelAdjustment.h"
#include "app/fenmora.h"
#include "app/listboxtools.h"
#include "app/sequencer_hold.h"
#include "compare/comparepanel_subs.h"
#include "platform/ui/userint.h"

namespace {

// FileHeader puts one space between this and a name, and HeaderFileName strips "File: " off again,
// so the spacing must match.
constexpr const char *kFileHeader = "File:";
constexpr const char *kDeviceHeader = "Device:";
constexpr const char *kParameterHeader = "Parameter:";

// Smallest display on which the panel follows the main window.
constexpr int kSmallScreenHeight = 562;
// The display counts as small when either dimension is at or below its limit, not only when both
// are.
constexpr int kSmallScreenWidth = 750;

// The value starts at 0, so a read that writes nothing yields 0.
int CtrlInt(int panel, int control, int attribute)
{
    int value = 0;
    GetCtrlAttribute(panel, control, attribute, &value);
    return value;
}

int PanelInt(int panel, int attribute)
{
    int value = 0;
    GetPanelAttribute(panel, attribute, &value);
    return value;
}

// These four helpers work on cmp_panel only, not on a panel passed in.
void SetTop(int control, int top)
{
    SetCtrlAttribute(cmp_panel, control, ATTR_TOP, top);
}

void SetLeft(int control, int left)
{
    SetCtrlAttribute(cmp_panel, control, ATTR_LEFT, left);
}

int Top(int control)
{
    return CtrlInt(cmp_panel, control, ATTR_TOP);
}

int Left(int control)
{
    return CtrlInt(cmp_panel, control, ATTR_LEFT);
}

int Height(int control)
{
    return CtrlInt(cmp_panel, control, ATTR_HEIGHT);
}

int Width(int control)
{
    return CtrlInt(cmp_panel, control, ATTR_WIDTH);
}

std::string CtrlText(int panel, int control)
{
    // The buffer is as wide as the longest kept path, so a name cut from such a path always fits.
    char text[CMP_PATH_WIDTH] = {};
    GetCtrlVal(panel, control, text, sizeof text);
    return text;
}

void SetColumnHeader(int column, const std::string &header)
{
    SetTreeColumnAttribute(cmp_panel, CMP_TREE, column, ATTR_LABEL_TEXT, header.c_str());
}

std::string FileHeader(const std::string &name)
{
    // With an empty name the result is just "File:", and with "a.ozr" it is "File: a.ozr".
    return name.empty() ? std::string(kFileHeader) : std::string(kFileHeader) + " " + name;
}

// Text of the main parameter tree's root item.
std::string MainRootText()
{
    // This reads cell (0,0) of the main tree on panel10, and callers compare it with
    // kDeviceRootLabel to tell whether a parameter set is shown.
    char text[256] = {};
    GetTreeCellAttribute(panel10, PANEL10_TREE, 0, 0, ATTR_LABEL_TEXT, text, sizeof text);
    return text;
}

// The two source controls follow the file mode.
void EnableSourceChoice(int enabled)
{
    // Passing 1 undims both controls and passing 0 dims them.
    SetCtrlAttribute(cmp_panel, CMP_SOURCE_NAME, ATTR_DIMMED, enabled ? 0 : 1);
    SetCtrlAttribute(cmp_panel, CMP_SOURCE_CHOOSE, ATTR_DIMMED, enabled ? 0 : 1);
}

void SetSourceFileHeader()
{
    SetColumnHeader(1, FileHeader(CtrlText(cmp_panel, CMP_SOURCE_NAME)));
}

// Shared by both file choices: the name control, its column and the kept path.
void ChooseFile(int nameControl, int column)
{
    // The dialog starts in the first folder of the history, and stays empty when there is none.
    char directory[MAX_PATHNAME_LEN] = "";
    // a folder that does not fit would start the dialog in another one
    if (GetFilePopupDirHistoryCount() > 0 && GetFilePopupDirHistory(0, directory, sizeof directory) < 0)
        directory[0] = '\0';
    char path[MAX_PATHNAME_LEN] = "";
    // Only a selected existing file goes on, so a cancel leaves the name, the path and the tree
    // untouched.
    if (FileSelectPopup(directory, "*.ozr", "", "Compare File", VAL_SELECT_BUTTON, 0, 1, 1, 0, path) !=
        VAL_EXISTING_FILE_SELECTED)
        return;
    // A cut path would name another file; the choice stays as it was.
    if (std::strlen(path) >= static_cast<std::size_t>(CMP_PATH_WIDTH)) {
        MessagePopup("Warning!", "path of the parameterfile too long!");
        return;
    }
    const char *name = FileNamePart(path);
    SetCtrlVal(cmp_panel, nameControl, name);
    // The tool tip is where the full path is kept; KeptPath and RebuildFileNames read it back from
    // there.
    SetCtrlAttribute(cmp_panel, nameControl, ATTR_TOOLTIP_TEXT, path);
    SetCtrlAttribute(cmp_panel, nameControl, ATTR_TOOLTIP_ENABLED, 1);
    SetColumnHeader(column, FileHeader(name));
    // Old comparison rows belonged to the previous file, so the tree is emptied.
    ClearListCtrl(cmp_panel, CMP_TREE);
}

// Holds one row of the control table, with the size and optional callback of one control created
// by NewComparePanel.
struct CtrlLayout {
    int id;
    int kind;
    const char *label;
    int height;
    int width;
    CtrlCallbackPtr callback;
};

} // namespace

int NewComparePanel(int parent)
{
    // The panel is 500 high and 700 wide to begin with; BuildCompPanelForScreen resizes it each
    // time the panel is opened.
    const int panel = NewPanel(parent, "Compare", 100, 100, 500, 700);
    if (panel < 0)
        return panel;
    // Frames before their captions, so that a caption covers the frame line.
    const CtrlLayout layouts[] = {
        {CMP_TREE, CTRL_TREE, "", 300, 670, nullptr},
        {CMP_COMPARE, CTRL_COMMAND_BUTTON, "Compare", 25, 80, CompareObjects},
        {CMP_CLOSE, CTRL_COMMAND_BUTTON, "Close", 25, 80, CloseCmpPanel},
        {CMP_SOURCE_FRAME, CTRL_DECORATION, "", 74, 335, nullptr},
        {CMP_DEST_FRAME, CTRL_DECORATION, "", 41, 335, nullptr},
        {CMP_SOURCE_CAPTION, CTRL_TEXT_MSG, "Source", 16, 60, nullptr},
        {CMP_DEST_CAPTION, CTRL_TEXT_MSG, "Destination", 16, 80, nullptr},
        {CMP_DEVICE_BOX, CTRL_CHECK_BOX, "Device", 20, 75, CmpCheckBox},
        {CMP_FILE_BOX, CTRL_CHECK_BOX, "File", 20, 75, FileButton},
        {CMP_SOURCE_NAME, CTRL_STRING, "", 20, 160, nullptr},
        {CMP_DEST_NAME, CTRL_STRING, "", 20, 160, nullptr},
        {CMP_DEST_LABEL, CTRL_TEXT_MSG, "File", 20, 75, nullptr},
        {CMP_SOURCE_CHOOSE, CTRL_COMMAND_BUTTON, "...", 20, 30, ChooseSourceFile},
        {CMP_DEST_CHOOSE, CTRL_COMMAND_BUTTON, "...", 20, 30, ChooseDestFile},
    };
    // Every control is created at 0,0 and placed later. A failed creation returns its negative
    // code and leaves the panel with the controls made so far.
    for (const CtrlLayout &s : layouts) {
        const int rc = NewCtrl(panel, s.kind, s.id, s.label, 0, 0);
        if (rc < 0)
            return rc;
        SetCtrlAttribute(panel, s.id, ATTR_HEIGHT, s.height);
        SetCtrlAttribute(panel, s.id, ATTR_WIDTH, s.width);
        if (s.callback != nullptr)
            InstallCtrlCallback(panel, s.id, s.callback, nullptr);
    }
    // The names are shown, not typed: the paths behind them come from the dialog.
    SetCtrlAttribute(panel, CMP_SOURCE_NAME, ATTR_CTRL_MODE, VAL_INDICATOR);
    SetCtrlAttribute(panel, CMP_DEST_NAME, ATTR_CTRL_MODE, VAL_INDICATOR);
    SetCtrlAttribute(panel, CMP_SOURCE_NAME, ATTR_TOOLTIP_ENABLED, 0);
    SetCtrlAttribute(panel, CMP_DEST_NAME, ATTR_TOOLTIP_ENABLED, 0);
    // Column 0 already exists; these add columns 1 (source) and 2 (destination).
    InsertTreeColumn(panel, CMP_TREE, -1, kDeviceHeader);
    InsertTreeColumn(panel, CMP_TREE, -1, kFileHeader);
    SetTreeColumnAttribute(panel, CMP_TREE, 0, ATTR_LABEL_TEXT, kParameterHeader);
    InstallPanelCallback(panel, CmpPanel, nullptr);
    return panel;
}

int NewCompareProgressPanel(int parent)
{
    const int panel = NewPanel(parent, "Compare", 200, 200, 80, 300);
    if (panel < 0)
        return panel;
    const int rc = NewCtrl(panel, CTRL_NUMERIC, PROG_PROGRESS, "", 30, 20);
    if (rc < 0)
        return rc;
    SetCtrlAttribute(panel, PROG_PROGRESS, ATTR_HEIGHT, 20);
    SetCtrlAttribute(panel, PROG_PROGRESS, ATTR_WIDTH, 260);
    // The 0 to 100 range matches the i * 100 / n percentage that FillCompareTree writes.
    SetCtrlAttribute(panel, PROG_PROGRESS, ATTR_MIN_VALUE, 0.0);
    SetCtrlAttribute(panel, PROG_PROGRESS, ATTR_MAX_VALUE, 100.0);
    SetCtrlAttribute(panel, PROG_PROGRESS, ATTR_CTRL_MODE, VAL_INDICATOR);
    return panel;
}

void CompareDeviceWithFile(int, int, void *, int)
{
    // While the list is being read or written the tree holds no whole set
    // of the device to compare.
    if (SequencerOwnRoadRunning()) {
        MessagePopup(kSequencerBusyTitle, kSequencerBusyText);
        return;
    }
    BuildCompPanel();
}

int BuildCompPanel(void)
{
    int screenHeight = 0, screenWidth = 0;
    // GetDisplaySize fills height first, then width.
    GetDisplaySize(&screenHeight, &screenWidth);
    return BuildCompPanelForScreen(screenHeight, screenWidth);
}

int BuildCompPanelForScreen(int screenHeight, int screenWidth)
{
    // Each opening starts with an empty tree, so earlier results never outlive a reopening.
    ClearListCtrl(cmp_panel, CMP_TREE);

    // On a small display the panel fills it below a 30 pixel top and beside a 10 pixel left
    // margin; for example a 540 × 800 display gives a panel 510 high and 790 wide.
    if (screenHeight <= kSmallScreenHeight || screenWidth <= kSmallScreenWidth) {
        SetPanelAttribute(cmp_panel, ATTR_TOP, 30);
        SetPanelAttribute(cmp_panel, ATTR_LEFT, 10);
        SetPanelAttribute(cmp_panel, ATTR_HEIGHT, screenHeight - 30);
        SetPanelAttribute(cmp_panel, ATTR_WIDTH, screenWidth - 10);
    } else {
        PanelRect rect{};
        // Otherwise the panel is sized to 80% of panel1 and centred on it; for example panel1 at
        // 600 high gives 480 high at top 60.
        SetPanelMetrics(&rect, panel1, cmp_panel, 80);
    }
    // H and W are read back because the layout below depends on the size actually set.
    const int H = PanelInt(cmp_panel, ATTR_HEIGHT);
    const int W = PanelInt(cmp_panel, ATTR_WIDTH);

    // Close's bottom-right corner sits 15 pixels in from the panel's bottom-right corner.
    PlaceCtrlInPanelRightAligned(cmp_panel, CMP_CLOSE, PanelPoint{W - 15, H - 15});

    // The tree gets 15 pixel margins and leaves 135 pixels plus Close's height for the frames; for
    // example H = 480 and Close at 25 give a tree 320 high.
    PlaceControllInPanel(cmp_panel, CMP_TREE, PanelRect{15, 15, H - Height(CMP_CLOSE) - 135, W - 30});
    const int T = Height(CMP_TREE);

    // The source frame starts 30 below the tree and is half the tree's width. Its height here is
    // provisional and is replaced below once the name control is placed.
    PlaceControllInPanel(cmp_panel, CMP_SOURCE_FRAME, PanelRect{T + 30, 15, H - T - 45, (W - 30) / 2});
    PlaceCtrlInPanelLeftAligned(cmp_panel, CMP_DEVICE_BOX, PanelPoint{25, T + 40});
    // The file row sits 8 pixels plus the caption's height below the device row.
    const int sourceRow = T + 48 + Height(CMP_SOURCE_CAPTION);
    PlaceCtrlInPanelLeftAligned(cmp_panel, CMP_FILE_BOX, PanelPoint{25, sourceRow});
    PlaceCtrlInPanelLeftAligned(cmp_panel, CMP_SOURCE_NAME, PanelPoint{105, sourceRow});
    // The chooser goes 10 pixels right of the name, whose left edge is at 105: with width 160 the
    // name ends at 265 and the chooser starts at 275.
    PlaceCtrlInPanelLeftAligned(cmp_panel, CMP_SOURCE_CHOOSE, PanelPoint{Width(CMP_SOURCE_NAME) + 115, sourceRow});
    // The source frame ends 20 below the source name.
    SetCtrlAttribute(cmp_panel, CMP_SOURCE_FRAME, ATTR_HEIGHT,
                     Top(CMP_SOURCE_NAME) + Height(CMP_SOURCE_NAME) - Top(CMP_SOURCE_FRAME) + 20);

    // The destination frame copies the source frame's left edge and width, starts 10 below it, and
    // ends 5 above the panel's bottom.
    SetTop(CMP_DEST_FRAME, Top(CMP_SOURCE_FRAME) + Height(CMP_SOURCE_FRAME) + 10);
    SetLeft(CMP_DEST_FRAME, Left(CMP_SOURCE_FRAME));
    SetCtrlAttribute(cmp_panel, CMP_DEST_FRAME, ATTR_WIDTH, Width(CMP_SOURCE_FRAME));
    SetCtrlAttribute(cmp_panel, CMP_DEST_FRAME, ATTR_HEIGHT, H - Top(CMP_DEST_FRAME) - 5);

    // The caption is centred on the frame's top line; it hides that line because frames are
    // created before captions.
    SetTop(CMP_DEST_CAPTION, Top(CMP_DEST_FRAME) - Height(CMP_DEST_CAPTION) / 2);
    SetLeft(CMP_DEST_NAME, Left(CMP_SOURCE_NAME));
    // The destination name is centred vertically in its frame, and its chooser and label share its
    // top.
    SetTop(CMP_DEST_NAME, Top(CMP_DEST_FRAME) + Height(CMP_DEST_FRAME) / 2 - Height(CMP_DEST_NAME) / 2);
    SetLeft(CMP_DEST_CHOOSE, Left(CMP_SOURCE_CHOOSE));
    SetTop(CMP_DEST_CHOOSE, Top(CMP_DEST_NAME));
    SetLeft(CMP_DEST_LABEL, Left(CMP_FILE_BOX));
    SetTop(CMP_DEST_LABEL, Top(CMP_DEST_NAME));

    SetLeft(CMP_COMPARE, Left(CMP_CLOSE));
    // Compare sits directly above Close with a 5 pixel gap.
    SetTop(CMP_COMPARE, Top(CMP_CLOSE) - (Height(CMP_CLOSE) + 5));

    // Captions are centred horizontally over their name controls. The source caption is centred on
    // the source frame's top edge, T + 30.
    SetLeft(CMP_SOURCE_CAPTION, Left(CMP_SOURCE_NAME) + Width(CMP_SOURCE_NAME) / 2 - Width(CMP_SOURCE_CAPTION) / 2);
    SetTop(CMP_SOURCE_CAPTION, T + 30 - Height(CMP_SOURCE_CAPTION) / 2);
    SetLeft(CMP_DEST_CAPTION, Left(CMP_DEST_NAME) + Width(CMP_DEST_NAME) / 2 - Width(CMP_DEST_CAPTION) / 2);

    int loaded = 0;
    CheckIfParameterTreeLoaded(panel10, PANEL10_TREE, &loaded);
    // A loaded main tree selects device mode. An unloaded one selects file mode and dims the
    // device box so it cannot be chosen.
    SetCtrlVal(cmp_panel, CMP_DEVICE_BOX, loaded ? 1 : 0);
    SetCtrlAttribute(cmp_panel, CMP_DEVICE_BOX, ATTR_DIMMED, loaded ? 0 : 1);
    SetCtrlVal(cmp_panel, CMP_FILE_BOX, loaded ? 0 : 1);
    EnableSourceChoice(loaded ? 0 : 1);

    // This must run before BuildCompareTree, which reads the destination and source names shown in
    // the controls for the headers.
    RebuildFileNames();
    // The three columns share the tree's width, W - 30.
    BuildCompareTree(W - 30);
    DisplayPanel(cmp_panel);
    return 0;
}

int CheckIfParameterTreeLoaded(int panel, int tree, int *loaded)
{
    char text[256] = {};
    const int rc = GetTreeCellAttribute(panel, tree, 0, 0, ATTR_LABEL_TEXT, text, sizeof text);
    // A failed read also gives 0 for loaded, while the error code is returned separately.
    if (loaded != nullptr)
        *loaded = (rc < 0 || std::strcmp(text, kDeviceRootLabel) == 0) ? 0 : 1;
    return rc < 0 ? rc : 0;
}

int BuildCompareTree(int width)
{
    int columns = 0;
    GetNumTreeColumns(cmp_panel, CMP_TREE, &columns);
    // Columns are deleted from the last down to 1 so the remaining indices stay valid. Column 0 is
    // kept, and columns 1 and 2 come back with default headers.
    for (int c = columns - 1; c >= 1; --c)
        DeleteTreeColumn(cmp_panel, CMP_TREE, c);
    SetColumnHeader(0, kParameterHeader);
    InsertTreeColumn(cmp_panel, CMP_TREE, -1, kDeviceHeader);
    InsertTreeColumn(cmp_panel, CMP_TREE, -1, kFileHeader);

    const std::string destName = CtrlText(cmp_panel, CMP_DEST_NAME);
    // A header is only changed when a name is shown; otherwise the default stays.
    if (!destName.empty())
        SetColumnHeader(2, FileHeader(destName));
    int deviceMode = 0;
    GetCtrlVal(cmp_panel, CMP_DEVICE_BOX, &deviceMode);
    if (!deviceMode) {
        const std::string sourceName = CtrlText(cmp_panel, CMP_SOURCE_NAME);
        if (!sourceName.empty())
            SetColumnHeader(1, FileHeader(sourceName));
    } else {
        // While the root still shows kDeviceRootLabel, column 1 keeps plain kDeviceHeader;
        // otherwise it reads "Device:" followed by the root text.
        const std::string root = MainRootText();
        if (root != kDeviceRootLabel)
            SetColumnHeader(1, std::string(kDeviceHeader) + " " + root);
    }
    // For example a width of 640 gives each column 213, and the leftover pixel is unused.
    for (int c = 0; c < 3; ++c)
        SetTreeColumnAttribute(cmp_panel, CMP_TREE, c, ATTR_COLUMN_WIDTH, width / 3);
    return 0;
}

int RebuildFileNames(void)
{
    // An empty tool tip means no file has been chosen, and the shown name is left as it is.
    const std::string source = KeptPath(cmp_panel, CMP_SOURCE_NAME);
    if (!source.empty())
        SetCtrlVal(cmp_panel, CMP_SOURCE_NAME, FileNamePart(source.c_str()));
    const std::string dest = KeptPath(cmp_panel, CMP_DEST_NAME);
    if (!dest.empty()) {
        const char *name = FileNamePart(dest.c_str());
        SetCtrlVal(cmp_panel, CMP_DEST_NAME, name);
        // Only the destination header is set here; the source header depends on the mode and is
        // set by BuildCompareTree.
        SetColumnHeader(2, FileHeader(name));
    }
    return 0;
}

int CmpCheckBox(int panel, int control, int event, void *, int, int)
{
    if (event != EVENT_COMMIT)
        return 0;
    int deviceMode = 0;
    GetCtrlVal(panel, control, &deviceMode);
    // Unchecking the device box turns on the file box; checking it clears the file box, so at most
    // one of the two is set.
    if (!deviceMode) {
        SetCtrlVal(cmp_panel, CMP_FILE_BOX, 1);
        EnableSourceChoice(1);
        SetSourceFileHeader();
    } else {
        SetCtrlVal(cmp_panel, CMP_FILE_BOX, 0);
        EnableSourceChoice(0);
        const std::string root = MainRootText();
        // Here a root equal to kDeviceRootLabel becomes the header itself, with no "Device:"
        // prefix added.
        SetColumnHeader(1, root == kDeviceRootLabel ? root : std::string(kDeviceHeader) + " " + root);
    }
    return 0;
}

int FileButton(int, int, int event, void *, int, int)
{
    if (event != EVENT_COMMIT)
        return 0;
    // The file box keeps what the click gave it; both clear means file mode.
    SetCtrlVal(cmp_panel, CMP_DEVICE_BOX, 0);
    // File mode reopens the source choice and restores the source file's header.
    EnableSourceChoice(1);
    SetSourceFileHeader();
    return 0;
}

int ChooseSourceFile(int, int, int event, void *, int, int)
{
    if (event == EVENT_COMMIT)
        ChooseFile(CMP_SOURCE_NAME, 1);
    return 0;
}

int ChooseDestFile(int, int, int event, void *, int, int)
{
    if (event == EVENT_COMMIT)
        ChooseFile(CMP_DEST_NAME, 2);
    return 0;
}

int CloseCmpPanel(int, int, int event, void *, int, int)
{
    if (event == EVENT_COMMIT)
        HidePanel(cmp_panel);
    return 0;
}

int CmpPanel(int, int event, void *, int, int)
{
    if (event == EVENT_CLOSE)
        HidePanel(cmp_panel);
    return 0;
}

// ---- placement helpers ----------------------------------------------------------

int CenterChildPanel(int parent, int child, PanelPoint *position)
{
    // The result is in the parent's coordinates with halves rounded down; for example a parent 700
    // wide and a child 300 wide give left 200.
    const int left = PanelInt(parent, ATTR_WIDTH) / 2 - PanelInt(child, ATTR_WIDTH) / 2;
    const int top = PanelInt(parent, ATTR_HEIGHT) / 2 - PanelInt(child, ATTR_HEIGHT) / 2;
    if (position != nullptr)
        *position = PanelPoint{left, top};
    return 0;
}

PanelRect SetPanelMetrics(PanelRect *rect, int parent, int child, int percent)
{
    const double parentHeight = PanelInt(parent, ATTR_HEIGHT);
    const double parentWidth = PanelInt(parent, ATTR_WIDTH);
    const double size = percent / 100.0;
    // The margin is half the unused share; for example percent 80 gives size 0.8 and margin 0.1 on
    // each side.
    const double margin = (100 - percent) / 100.0 * 0.5;
    PanelRect r{};
    // Casts truncate, so a 601 pixel parent at 80% gives a height of 480, not 480.8.
    r.height = static_cast<int>(parentHeight * size);
    r.width = static_cast<int>(parentWidth * size);
    r.top = static_cast<int>(parentHeight * margin);
    r.left = static_cast<int>(parentWidth * margin);
    SetPanelAttribute(child, ATTR_HEIGHT, r.height);
    SetPanelAttribute(child, ATTR_WIDTH, r.width);
    SetPanelAttribute(child, ATTR_TOP, r.top);
    SetPanelAttribute(child, ATTR_LEFT, r.left);
    if (rect != nullptr)
        *rect = r;
    return r;
}

int PlaceCtrlInPanelRightAligned(int panel, int control, PanelPoint point)
{
    // The point is the bottom-right corner; for example (685, 465) with an 80 × 25 control gives
    // left 605 and top 440.
    SetCtrlAttribute(panel, control, ATTR_LEFT, point.x - CtrlInt(panel, control, ATTR_WIDTH));
    SetCtrlAttribute(panel, control, ATTR_TOP, point.y - CtrlInt(panel, control, ATTR_HEIGHT));
    return 0;
}

int PlaceCtrlInPanelLeftAligned(int panel, int control, PanelPoint point)
{
    SetCtrlAttribute(panel, control, ATTR_LEFT, point.x);
    SetCtrlAttribute(panel, control, ATTR_TOP, point.y);
    return 0;
}

int PlaceControllInPanel(int panel, int control, PanelRect rect)
{
    // Size is set before position, in this fixed order.
    SetCtrlAttribute(panel, control, ATTR_WIDTH, rect.width);
    SetCtrlAttribute(panel, control, ATTR_HEIGHT, rect.height);
    SetCtrlAttribute(panel, control, ATTR_LEFT, rect.left);
    SetCtrlAttribute(panel, control, ATTR_TOP, rect.top);
    return 0;
}

PanelRect PlaceControll(PanelRect *rect, int panel, int control, int x, int y, int anchor)
{
    PanelRect r{};
    // long long keeps size × per-mille from overflowing int; for example width 700 and x = 500
    // give left 350.
    const long long panelWidth = PanelInt(panel, ATTR_WIDTH);
    const long long panelHeight = PanelInt(panel, ATTR_HEIGHT);
    if (anchor == 0) {
        PlaceCtrlInPanelLeftAligned(panel, control, PanelPoint{static_cast<int>(panelWidth * x / 1000),
                                                               static_cast<int>(panelHeight * y / 1000)});
    } else if (anchor == 1) {
        // Anchor 1 mirrors the coordinates, so x = 100 on a 700 pixel panel puts the right edge at
        // 630.
        PlaceCtrlInPanelRightAligned(panel, control,
                                     PanelPoint{static_cast<int>(panelWidth * (1000 - x) / 1000),
                                                static_cast<int>(panelHeight * (1000 - y) / 1000)});
    } else {
        // For any other anchor nothing is moved, and the all-zero rectangle is written and
        // returned.
        if (rect != nullptr)
            *rect = r;
        return r;
    }
    // The bounds are read back from the control, so they are the values the library actually
    // applied.
    r.top = CtrlInt(panel, control, ATTR_TOP);
    r.left = CtrlInt(panel, control, ATTR_LEFT);
    r.height = CtrlInt(panel, control, ATTR_HEIGHT);
    r.width = CtrlInt(panel, control, ATTR_WIDTH);
    if (rect != nullptr)
        *rect = r;
    return r;
}

std::string KeptPath(int panel, int control)
{
    char path[CMP_PATH_WIDTH] = {};
    // A control whose tool tip was never set yields an empty string, which callers treat as "no
    // file chosen".
    GetCtrlAttribute(panel, control, ATTR_TOOLTIP_TEXT, path, sizeof path);
    return path;
}
