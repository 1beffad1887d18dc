/*
 * Builds and runs the Ethernet device list panel. Its tree has one row per device: the address
 * text is the item label, the address packed into 32 bits is the item value, and the label sits in
 * column 1. Add, Remove, Up, Down and the double click edit the rows. Close writes the rows to the
 * file through WriteIPDeviceList, then RefreshDeviceRing copies each row label into the toolbar's
 * Device ring. A commit on that ring pauses the sequencer timer, drops the link, takes the address
 * of the first row whose label equals the ring's choice into the shared ConnectInfo, and requests
 * a new connection.
 */
#include "app/ethernet_devlist.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/InitToolbar.h"
#include "app/fenmora.h"
#include "connection/connect.h"
#include "connection/ethernet.h"
#include "connection/threadsafe_vars.h"
#include "platform/file/safewrite.h"
#include "platform/ui/userint.h"
#include "platform/util/asynctimer.h"
#include "platform/util/textcodec.h"
#include "platform/util/utility.h"

namespace {

// Whether the reader would turn the text at i back into another character.
bool ReadAsMarkup(const std::string &text, std::size_t i)
{
    // Each named entity the reader knows counts as markup. For example, an '&' followed by "lt;"
    // would come back as '<' and not as itself.
    for (const char *entity : {"&lt;", "&gt;", "&amp;"})
        if (text.compare(i, std::char_traits<char>::length(entity), entity) == 0)
            return true;
    // Apart from the named entities, only "&#" can start a reference. Any other '&' is read back
    // as plain text.
    if (text.compare(i, 2, "&#") != 0)
        return false;
    std::size_t p = i + 2;
    // The p < size test keeps a trailing "&#" from reading past the end.
    const bool hex = p < text.size() && (text[p] == 'x' || text[p] == 'X');
    if (hex)
        ++p;
    const std::size_t digits = p;
    // Every character must pass isxdigit, and in the decimal form it must also pass isdigit. So
    // "&#x4A;" accepts 4 and A, while "&#4A;" stops at A.
    while (p < text.size() && std::isxdigit(static_cast<unsigned char>(text[p])) &&
           (hex || std::isdigit(static_cast<unsigned char>(text[p]))))
        ++p;
    // A reference needs at least one digit and a closing ';'. For "&#65;" at i=0, p moves from 2
    // to 4, text[4] is ';', and the result is true. "&#;" and a "&#12" that ends the text stay
    // plain.
    return p > digits && p < text.size() && text[p] == ';';
}

// A character the file's ISO-8859-1 lacks, as the shorter reference.
std::string CharacterReference(char32_t cp)
{
    // Sixteen bytes hold "&#x", up to eight hex digits, ';' and the terminator.
    char hex[16];
    std::snprintf(hex, sizeof hex, "&#x%X;", static_cast<unsigned>(cp));
    const std::string decimal = "&#" + std::to_string(cp) + ";";
    // The shorter form wins, and decimal wins a tie. A line feed gives "&#10;" against "&#xA;",
    // both 5 characters, so decimal is used. U+20AC gives "&#8364;" (7) against "&#x20AC;" (8).
    return decimal.size() <= std::strlen(hex) ? decimal : hex;
}

// A label as the reader takes it back: ISO-8859-1 as the file declares,
// "<" (which ends the label for the reader), a line end and a character
// beyond ISO-8859-1 as markup, and "&" escaped only where the reader would
// read markup. A label the reader took is so never written longer than it
// stood in the file.
std::string LabelText(const std::string &utf8)
{
    std::string escaped;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const char c = utf8[i];
        // '<' is always escaped and '>' never is. An '&' is escaped only before markup: "R&D"
        // stays as it is, while "a&lt;b" becomes "a&amp;lt;b" so the reader gives back the literal
        // "&lt;".
        if (c == '<')
            escaped += "&lt;";
        else if (c == '&' && ReadAsMarkup(utf8, i))
            escaped += "&amp;";
        else if (c == '\n' || c == '\r')
            escaped += CharacterReference(static_cast<unsigned char>(c));
        else
            escaped += c;
    }
    // Escaping runs before the conversion, so the loop never touches the references that
    // CharacterReference produces for characters ISO-8859-1 lacks.
    return platform::Utf8ToLatin1(escaped, CharacterReference);
}

// Description of the toolbar's device ring on an Ethernet link.
constexpr const char *kDeviceRing = "Device";
// Buffer for reading a ring item's label back, terminator included.
constexpr int kRingLabelSize = 256;
constexpr int kAddressTextSize = 16;

// Control ids of the four octet fields, highest octet first. Index i pairs with a bit shift of 24
// - 8*i in the packing and unpacking code.
const int kOctets[4] = {DEVLIST_OCTET1, DEVLIST_OCTET2, DEVLIST_OCTET3, DEVLIST_OCTET4};

std::string RowAddress(int panel, int row)
{
    char text[kAddressTextSize] = "";
    // Column 0's label is the dotted address text, not the packed item value.
    GetTreeItemAttribute(panel, DEVLIST_TREE, row, ATTR_LABEL_TEXT, text, sizeof text);
    return text;
}

// The whole label: one read from the file may be longer than a ring's.
std::string RowLabel(int panel, int row)
{
    int length = 0;
    // The length is asked for first so a label of any length is read whole. A failed query or a
    // zero length gives an empty string.
    if (GetTreeCellAttribute(panel, DEVLIST_TREE, row, 1, ATTR_LABEL_TEXT_LENGTH, &length) < 0 || length <= 0)
        return std::string();
    // One extra byte for the terminator, and the buffer is zero-filled so the text ends even if
    // the read writes nothing.
    std::vector<char> text(static_cast<std::size_t>(length) + 1, '\0');
    GetTreeCellAttribute(panel, DEVLIST_TREE, row, 1, ATTR_LABEL_TEXT, text.data(), length + 1);
    return text.data();
}

int RowCount(int panel)
{
    int count = 0;
    GetNumListItems(panel, DEVLIST_TREE, &count);
    return count;
}

int SelectedRow(int panel)
{
    int row = -1;
    // Callers treat any negative row as no selection.
    if (GetActiveTreeItem(panel, DEVLIST_TREE, &row) < 0)
        return -1;
    return row;
}

// The toolbar's device ring: its panel and control, false when there is none.
bool FindDeviceRing(int *ringPanel, int *ring)
{
    // A missing toolbar (handle not positive), or no control described as "Device", means there is
    // no ring.
    if (gToolbar <= 0 || Toolbar_GetCtrlFromDescription(gToolbar, kDeviceRing, ring) < 0)
        return false;
    *ringPanel = Toolbar_GetPanel(gToolbar);
    return *ringPanel > 0;
}

std::string SelectedRingLabel(int ringPanel, int ring)
{
    int index = -1;
    char label[kRingLabelSize] = "";
    // With no item chosen, the label stays empty.
    if (GetCtrlIndex(ringPanel, ring, &index) >= 0 && index >= 0)
        GetLabelFromIndex(ringPanel, ring, index, label, sizeof label);
    return label;
}

// The ring gets one item per row; the item chosen before is chosen again,
// else the first device is chosen and connected.
void RefreshDeviceRing(int panel)
{
    // The connection type is copied under the ConnectInfo lock, and the lock is released before
    // any user-interface call.
    ConnectInfo *ci = GetPointerTostrToConnectInfo();
    const int type = ci->connectionType;
    ReleasePointerTostrToConnectInfo();
    int ringPanel = 0, ring = 0;
    if (type != ConnEthernet || !FindDeviceRing(&ringPanel, &ring))
        return;
    // The choice is read before ClearListCtrl removes it.
    const std::string chosen = SelectedRingLabel(ringPanel, ring);
    ClearListCtrl(ringPanel, ring);
    int match = -1;
    for (int row = 0, n = RowCount(panel); row < n; ++row) {
        const std::string label = RowLabel(panel, row);
        // Each ring item's value is its row index.
        InsertListItem(ringPanel, ring, VAL_LAST_ITEM, label.c_str(), row);
        // Only the first row with an equal label is remembered.
        if (match < 0 && label == chosen)
            match = row;
    }
    // The earlier choice is selected again without a commit, so the current connection stays.
    if (match >= 0) {
        SetCtrlIndex(ringPanel, ring, match);
        return;
    }
    // Otherwise item 0 is selected and the commit handler is called directly, which reconnects to
    // the first row's device. With no rows, that handler's loop finds nothing and ConnectInfo's
    // address stays as it was.
    SetActiveCtrl(ringPanel, ring);
    SetCtrlVal(ringPanel, ring, 0);
    ETHERNET_Device_Callback(ringPanel, ring, EVENT_COMMIT, nullptr, 0, 0);
}

} // namespace

int NewDevListPanel(int parent)
{
    // The size comes from the header's constants, and Panel_Device_List restores it after any
    // resize.
    const int panel = NewPanel(parent, "Ethernet Devices", 150, 150, DevListPanelHeight, DevListPanelWidth);
    if (panel < 0)
        return panel;
    for (int i = 0; i < 4; ++i) {
        // The four fields sit 55 px apart from left 10, and only the first carries the caption.
        const int octet = NewCtrl(panel, CTRL_NUMERIC, kOctets[i], i == 0 ? "IP address" : "", 25, 10 + 55 * i);
        if (octet < 0)
            return octet;
        SetCtrlAttribute(panel, octet, ATTR_WIDTH, 45);
        SetCtrlAttribute(panel, octet, ATTR_MIN_VALUE, 0.0);
        // The 0..255 range keeps each octet one byte. Add_Device's shift packing and the 16-byte
        // address text depend on that.
        SetCtrlAttribute(panel, octet, ATTR_MAX_VALUE, 255.0);
    }
    const int label = NewCtrl(panel, CTRL_STRING, DEVLIST_LABEL, "Label", 25, 235);
    if (label < 0)
        return label;
    SetCtrlAttribute(panel, label, ATTR_WIDTH, 150);
    SetCtrlAttribute(panel, label, ATTR_MAX_ENTRY_LENGTH, DevListLabelLength);

    const int tree = NewCtrl(panel, CTRL_TREE, DEVLIST_TREE, "", 60, 10);
    if (tree < 0)
        return tree;
    SetCtrlAttribute(panel, tree, ATTR_WIDTH, 290);
    SetCtrlAttribute(panel, tree, ATTR_HEIGHT, 230);
    SetTreeColumnAttribute(panel, tree, 0, ATTR_LABEL_TEXT, "IP address");
    SetTreeColumnAttribute(panel, tree, 0, ATTR_COLUMN_WIDTH, 120);
    // Column 1 holds the label, which RowLabel and Add_Device address by index 1.
    InsertTreeColumn(panel, tree, -1, "Label");
    SetTreeColumnAttribute(panel, tree, 1, ATTR_COLUMN_WIDTH, 150);
    InstallCtrlCallback(panel, tree, Device_Tree, nullptr);

    const struct {
        int id;
        const char *text;
        CtrlCallbackPtr callback;
    } buttons[] = {
        {DEVLIST_ADD, "Add", Add_Device},      {DEVLIST_REMOVE, "Remove", Remove_Device},
        {DEVLIST_UP, "Up", DeviceTreeUp},      {DEVLIST_DOWN, "Down", DeviceTreeDown},
        {DEVLIST_CLOSE, "Close", Dev_Cancel},  {DEVLIST_CANCEL, "Cancel", Cancel_IP_input},
    };
    // Buttons stack 35 px apart, with 70 px after Down. The tops are 60, 95, 130, 165, 235 and
    // 270, so Cancel ends at 295, inside the 300 px panel.
    int top = 60;
    for (const auto &b : buttons) {
        const int button = NewCtrl(panel, CTRL_COMMAND_BUTTON, b.id, b.text, top, 310);
        if (button < 0)
            return button;
        SetCtrlAttribute(panel, button, ATTR_WIDTH, 80);
        SetCtrlAttribute(panel, button, ATTR_HEIGHT, 25);
        InstallCtrlCallback(panel, button, b.callback, nullptr);
        top += b.id == DEVLIST_DOWN ? 70 : 35;
    }
    InstallPanelCallback(panel, Panel_Device_List, nullptr);
    return panel;
}

int WriteIPDeviceList(int panel, const char *fileName)
{
    std::string out = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" standalone=\"yes\"?>\r\n"
                      "\r\n"
                      "<Device>\r\n";
    for (int row = 0, n = RowCount(panel); row < n; ++row) {
        // Element names carry the row index (Device_0, Device_1, ...), so the order set by Up and
        // Down is the order saved.
        const std::string number = std::to_string(row);
        out += "\t<Device_" + number + ">\r\n";
        out += "\t\t<IP_ADDRESS> " + RowAddress(panel, row) + " </IP_ADDRESS>\r\n";
        out += "\t\t<Label> " + LabelText(RowLabel(panel, row)) + " </Label>\r\n";
        out += "\t</Device_" + number + ">\r\n\r\n";
    }
    out += "</Device>";
    // The whole document is built in memory and handed to the safe writer in one call, and its
    // result is returned unchanged.
    return WriteFileSafely(fileName, out);
}

int Add_Device(int panel, int, int event, void *, int, int)
{
    if (event != EVENT_COMMIT)
        return 0;
    int octet[4] = {};
    for (int i = 0; i < 4; ++i)
        GetCtrlVal(panel, kOctets[i], &octet[i]);
    char address[kAddressTextSize];
    std::snprintf(address, sizeof address, "%d.%d.%d.%d", octet[0], octet[1], octet[2], octet[3]);

    // whole, in bytes: the field counts characters
    int length = 0;
    GetCtrlAttribute(panel, DEVLIST_LABEL, ATTR_STRING_TEXT_LENGTH, &length);
    // An empty field adds nothing and leaves every field as it is.
    if (length <= 0)
        return 0;
    std::vector<char> text(static_cast<std::size_t>(length) + 1, '\0');
    GetCtrlVal(panel, DEVLIST_LABEL, text.data(), length + 1);
    const char *label = text.data();
    // The read itself may still produce an empty string, which is refused too.
    if (label[0] == '\0')
        return 0;

    const uint32_t value = static_cast<uint32_t>(octet[0]) << 24 | static_cast<uint32_t>(octet[1]) << 16 |
                           static_cast<uint32_t>(octet[2]) << 8 | static_cast<uint32_t>(octet[3]);
    const int row = InsertTreeItem(panel, DEVLIST_TREE, VAL_CHILD, VAL_TOP_LEVEL, VAL_LAST, address, nullptr,
                                   static_cast<int>(value));
    // The label is set only when the insert gave a row.
    if (row >= 0)
        SetTreeCellAttribute(panel, DEVLIST_TREE, row, 1, ATTR_LABEL_TEXT, label);
    // The label field is emptied even if the insert failed, while the octets keep their values.
    SetCtrlVal(panel, DEVLIST_LABEL, "");
    return 0;
}

int Remove_Device(int panel, int, int event, void *, int, int)
{
    if (event != EVENT_COMMIT)
        return 0;
    const int row = SelectedRow(panel);
    if (row >= 0)
        DeleteListItem(panel, DEVLIST_TREE, row, 1);
    return 0;
}

int Device_Tree(int panel, int, int event, void *, int, int)
{
    if (event != EVENT_LEFT_DOUBLE_CLICK)
        return 0;
    const int row = SelectedRow(panel);
    if (row < 0)
        return 0;
    uint32_t value = 0;
    // The address is parsed again from the row's text, not taken from the item value.
    IpString_to_IpInteger(RowAddress(panel, row).c_str(), &value);
    for (int i = 0; i < 4; ++i)
        SetCtrlVal(panel, kOctets[i], static_cast<int>(value >> (24 - 8 * i) & 0xFF));
    // Pressing Add after editing these fields appends a new row next to the old one.
    SetCtrlVal(panel, DEVLIST_LABEL, RowLabel(panel, row).c_str());
    return 0;
}

int DeviceTreeUp(int panel, int, int event, void *, int, int)
{
    if (event != EVENT_COMMIT)
        return 0;
    const int row = SelectedRow(panel);
    // Row 0 cannot move up, and the selection follows only when the move succeeded.
    if (row > 0 && MoveTreeItem(panel, DEVLIST_TREE, row, VAL_SIBLING, row - 1, VAL_PREV) >= 0)
        SetActiveTreeItem(panel, DEVLIST_TREE, row - 1);
    return 0;
}

int DeviceTreeDown(int panel, int, int event, void *, int, int)
{
    if (event != EVENT_COMMIT)
        return 0;
    const int row = SelectedRow(panel);
    // The last row cannot move down.
    if (row >= 0 && row < RowCount(panel) - 1 &&
        MoveTreeItem(panel, DEVLIST_TREE, row, VAL_SIBLING, row + 1, VAL_NEXT) >= 0)
        SetActiveTreeItem(panel, DEVLIST_TREE, row + 1);
    return 0;
}

int Dev_Cancel(int panel, int, int event, void *, int, int)
{
    if (event != EVENT_COMMIT)
        return 0;
    // Close writes the list even when it is unchanged. A failure only warns: the refresh and the
    // hide still happen.
    if (const int rc = WriteIPDeviceList(panel, DevListFileName); rc != SafeWriteOk) {
        const std::string text =
            std::string("device list could not be written!\n") + DevListFileName + "\n(" + SafeWriteReason(rc) + ")";
        MessagePopup("Warning !", text.c_str());
    }
    RefreshDeviceRing(panel);
    HidePanel(panel);
    return 0;
}

int Cancel_IP_input(int panel, int, int event, void *, int, int)
{
    if (event == EVENT_COMMIT)
        HidePanel(panel);
    return 0;
}

int ETHERNET_Device_Callback(int, int, int event, void *, int, int)
{
    if (event != EVENT_COMMIT)
        return 0;
    // The sequencer timer is disabled before the link is dropped and enabled again only after the
    // new connection is requested.
    SetAsyncTimerAttribute(timerID, ASYNC_ATTR_ENABLED, 0);
    int ringPanel = 0, ring = 0;
    // The ring is looked up here and not taken from the arguments, so RefreshDeviceRing can call
    // this with any panel and control.
    const std::string chosen = FindDeviceRing(&ringPanel, &ring) ? SelectedRingLabel(ringPanel, ring) : "";

    // The drop is requested and the worker given time to idle before the address changes.
    RequestLinkDrop();
    WaitBrieflyForIdleWorker();
    // The rows come from the global panelDevList, because the panel argument is the ring's panel.
    for (int row = 0, n = RowCount(panelDevList); row < n; ++row) {
        if (RowLabel(panelDevList, row) != chosen)
            continue;
        uint32_t address = 0;
        IpString_to_IpInteger(RowAddress(panelDevList, row).c_str(), &address);
        ConnectInfo *ci = GetPointerTostrToConnectInfo();
        ci->ipAddress = address;
        ReleasePointerTostrToConnectInfo();
        break;
    }
    // A connection is requested even when no row matched, using the address as it was.
    RequestConnection();
    SetAsyncTimerAttribute(timerID, ASYNC_ATTR_ENABLED, 1);
    return 0;
}

int Panel_Device_List(int panel, int event, void *, int, int)
{
    // Any resize puts the panel back to its fixed size.
    if (event == EVENT_PANEL_SIZE) {
        SetPanelAttribute(panel, ATTR_HEIGHT, DevListPanelHeight);
        SetPanelAttribute(panel, ATTR_WIDTH, DevListPanelWidth);
    }
    return 0;
}

int IP_String(int, int, int, void *, int, int)
{
    return 0;
}

int DestPort(int, int, int, void *, int, int)
{
    return 0;
}

int TestDeviceCallback(int, int, int, void *, int, int)
{
    return 0;
}
