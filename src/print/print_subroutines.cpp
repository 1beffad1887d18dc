/*
 * Draws the print-out pages and estimates how many lines they hold. PrintInfoHeader frames the
 * header and body, then writes the tree items above the labelled item, the page number and the
 * date. PrintPara writes tree rows, name at the left and value cells at kValueX.
 * PrintParafileInfos writes the wrapped file-text lines; both resume from the row and y their
 * caller's cursor carries. DetectAmountPages, CheckPlacingForPrintNextCtrl and
 * CheckPlaceForPrintText estimate line counts from a measured text height. Each drawing call
 * recomputes the page metrics, creates its fonts and restores the previously selected object.
 */
#include "print/print_subroutines.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "model/parameter_model.h"
#include "platform/ui/userint.h"
#include "platform/util/textcodec.h"
#include "print/print_misc.h"
#include "print/print_parameter.h"

namespace {

// Page layout in millimetres.
constexpr double kFrameLeft = 20, kFrameRight = 185;
// The header frame spans 20 to 48 mm down and the body 50 to 271 mm.
constexpr double kHeaderTop = 20, kHeaderBottom = 48;
constexpr double kBodyTop = 50, kBodyBottom = 271;
// The first row sits 1 mm below the body frame's top edge.
constexpr double kFirstRow = 51;
constexpr double kTextX = 22, kPageNumberX = 175, kHeaderY = 21;
constexpr double kValueX = 140;
// Text keeps off the line or column to its right as the left margin keeps
// it off the frame: a name cut at 120 mm would run into the value column, a
// value cut at 45 mm onto the right frame line.
constexpr int kInset = 2;
constexpr int kNameWidth = static_cast<int>(kValueX - kTextX) - kInset;       // 116
constexpr int kValueWidth = static_cast<int>(kFrameRight - kValueX) - kInset; // 43

void Text(HDC hdc, int x, int y, const std::string &text)
{
    TextOut(hdc, x, y, text.c_str(), static_cast<int>(text.size()));
}

// The cells of an item in a one-field format.
std::string Cells(int panel, int control, int item, const char *format)
{
    int length = 0;
    // A length of 0 means every cell is empty.
    GetStringFromTreeCtrl(panel, control, item, format, nullptr, &length);
    if (length == 0)
        return {};
    std::string text(static_cast<std::size_t>(length), '\0');
    GetStringFromTreeCtrl(panel, control, item, format, text.data(), &length);
    // The reported room can exceed the text, so it is trimmed at its end.
    text.resize(std::strlen(text.c_str()));
    return text;
}

// Shrinks a text too wide for its column: first the small font, then
// character by character. A text that cannot be measured stays as it is.
void FitToWidth(HDC hdc, std::string &text, int widthMm, HFONT smallFont)
{
    // A text that cannot be measured gives -1, which passes this test and is left as it is.
    const double width = TextWidthMm(hdc, text.c_str());
    if (width <= widthMm)
        return;
    // The small font stays selected on return; PrintPara selects its fonts again afterwards.
    SelectObject(hdc, smallFont);
    if (TextWidthMm(hdc, text.c_str()) > widthMm) {
        CutString(hdc, text.data(), widthMm);
        text.resize(std::strlen(text.c_str()));
    }
}

// Length of the character at i: a UTF-8 sequence, or one byte of another text.
std::size_t CharLength(const std::string &text, std::size_t i, bool utf8)
{
    std::size_t k = 1;
    // Continuation bytes 10xxxxxx follow the lead byte, so a two-byte "ä" gives 2.
    while (utf8 && i + k < text.size() && (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80)
        ++k;
    return k;
}

// One text-box line as printed: wrapped at blanks (inside a word when it has
// none) so that every piece stays inside the body frame.
void WrapLine(HDC hdc, std::string line, double widthMm, std::vector<std::string> &out)
{
    const bool utf8 = platform::IsValidUtf8(line);
    // Each round splits off one piece until the rest fits.
    while (TextWidthMm(hdc, line.c_str()) > widthMm) {
        std::size_t fits = 0;
        // Measures growing prefixes by whole characters; stepping past size ends the loop after
        // the full text is tried.
        for (std::size_t next = CharLength(line, 0, utf8); next <= line.size();
             next += next < line.size() ? CharLength(line, next, utf8) : 1) {
            if (TextWidthMm(hdc, line.substr(0, next).c_str()) > widthMm)
                break;
            fits = next;
        }
        // A first character too wide on its own still takes a line, so the loop always advances.
        if (fits == 0)
            fits = CharLength(line, 0, utf8);   // not even one character fits: one a line
        std::size_t cut = fits;
        // Example: if "alpha beta g" fits (fits 12), the blank at 10 makes the piece "alpha beta"
        // and the rest "gamma". blank > 0 avoids an empty piece.
        const std::size_t blank = line.rfind(' ', fits);
        if (blank != std::string::npos && blank > 0 && fits < line.size())
            cut = blank;
        out.push_back(line.substr(0, cut));
        // Skips the blanks between pieces; trailing blanks end the line without an empty piece.
        const std::size_t rest = line.find_first_not_of(' ', cut);
        if (rest == std::string::npos)
            return;
        line.erase(0, rest);
    }
    out.push_back(line);
}

// The file text's lines as printed, in the normal font.
std::vector<std::string> FileTextLines(HDC hdc, int panel, int control)
{
    std::vector<std::string> lines;
    PageMetrics m;
    if (GetPageMetrics(hdc, &m) != 0)
        return lines;
    PrintFont normal(m.fontHeight, 300);
    // Wraps in the font the lines are printed in, so the measured widths match.
    const HGDIOBJ previous = SelectObject(hdc, normal.handle());
    int count = 0;
    GetNumTextBoxLines(panel, control, &count);
    for (int line = 0; line < count; ++line) {
        int length = 0;
        GetTextBoxLineLength(panel, control, line, &length);
        std::string text(static_cast<std::size_t>(length) + 1, '\0');
        GetTextBoxLine(panel, control, line, text.data(), length + 1);
        text.resize(std::strlen(text.c_str()));
        // The text width is 185 - 2 - 22 = 161 mm.
        WrapLine(hdc, text, kFrameRight - kInset - kTextX, lines);
    }
    if (previous)
        SelectObject(hdc, previous);
    return lines;
}

int LinesPerPage(HDC hdc)
{
    PageMetrics m;
    int perPage = 0;
    // A line count of 0 is passed only to obtain the per-page figure.
    if (GetPageMetrics(hdc, &m) != 0 || DetectAmountPages(hdc, 0, m.bodyHeight, &perPage) < 0)
        return 0;
    return perPage;
}

// Lines left on the last page of count lines.
int LinesOnLastPage(int count, int perPage)
{
    // With 40 per page: 50 lines leave 10, 40 leave 0, 30 leave 30.
    return count >= perPage ? count % perPage : count;
}

std::string DateText()
{
    const std::time_t now = std::time(nullptr);
    // localtime's result lives in a shared buffer, so it is copied at once.
    const std::tm t = *std::localtime(&now);   // the user-interface thread only
    char text[40];
    std::snprintf(text, sizeof text, "%02d.%02d.%d - %02d:%02d", t.tm_mday, t.tm_mon + 1, t.tm_year + 1900, t.tm_hour,
                  t.tm_min);
    return text;
}

}  // namespace

int PrintInfoHeader(HDC hdc, int panel, int control, int total, int page, const char *label)
{
    PageMetrics m;
    if (GetPageMetrics(hdc, &m) != 0)
        return 0;
    Rectangle(hdc, MmToPxX(m, kFrameLeft), MmToPxY(m, kHeaderTop), MmToPxX(m, kFrameRight), MmToPxY(m, kHeaderBottom));
    Rectangle(hdc, MmToPxX(m, kFrameLeft), MmToPxY(m, kBodyTop), MmToPxX(m, kFrameRight), MmToPxY(m, kBodyBottom));

    PrintFont title(m.fontHeight, 700, 1);
    PrintFont bold(m.fontHeight, 700);
    PrintFont normal(m.fontHeight, 300);
    const HGDIOBJ previous = SelectObject(hdc, normal.handle());

    int labelled = -1;
    // Items above the labelled one form the header; without the label, only the date is written.
    GetTreeItemFromLabel(panel, control, VAL_ALL, 0, label, &labelled);
    const int x = MmToPxX(m, kTextX);
    double y = MmToPxY(m, kHeaderY);
    for (int item = 0; item < labelled; ++item) {
        // Item 0 carries the title and the page number and is followed by one empty line.
        if (item == 0) {
            const std::string name = Cells(panel, control, 0, "0;");
            if (!name.empty()) {
                SelectObject(hdc, title.handle());
                Text(hdc, x, static_cast<int>(y), name);
            }
            SelectObject(hdc, bold.handle());
            Text(hdc, MmToPxX(m, kPageNumberX), static_cast<int>(y), std::to_string(page) + "/" + std::to_string(total));
            SelectObject(hdc, normal.handle());
            y += 2 * m.lineHeight;
            continue;
        }
        const std::string line = Cells(panel, control, item, "0&1;");
        if (!line.empty())
            Text(hdc, x, static_cast<int>(y), line);
        y += m.lineHeight;
    }
    Text(hdc, x, static_cast<int>(y), DateText());
    if (previous)
        SelectObject(hdc, previous);
    return 0;
}

int PrintPara(HDC hdc, int panel, int control, const char *label, int lines, int *nextRow, int *continueY,
              int *sectionDone)
{
    PageMetrics m;
    // continueY is reset so the caller starts the next call at the top.
    if (GetPageMetrics(hdc, &m) != 0) {
        *continueY = 0;
        return 0;
    }
    int labelled = -1;
    GetTreeItemFromLabel(panel, control, VAL_ALL, 0, label, &labelled);
    int total = 0;
    GetNumListItems(panel, control, &total);

    PrintFont normal(m.fontHeight, 300);
    PrintFont bold(m.fontHeight, 700);
    PrintFont small(static_cast<int>(0.66 * m.fontHeight), 300);
    const HGDIOBJ previous = SelectObject(hdc, normal.handle());

    // A continueY of 0 means a fresh page, starting at the first row.
    double y = *continueY != 0 ? *continueY : MmToPxY(m, kFirstRow);
    // nextRow counts from the labelled item; without the label, row starts at total and nothing is
    // drawn.
    int row = labelled < 0 ? total : labelled + *nextRow;
    int taken = 0, used = 0;
    // taken counts every row, while used counts only rows that advance y.
    for (; taken < lines && row < total; ++row, ++taken) {
        std::string value = Cells(panel, control, row, "1&2;");
        if (!value.empty()) {
            FitToWidth(hdc, value, kValueWidth, small.handle());
            Text(hdc, MmToPxX(m, kValueX), static_cast<int>(y), value);
        }
        int isBold = 0;
        GetTreeItemAttribute(panel, control, row, ATTR_LABEL_BOLD, &isBold);
        SelectObject(hdc, isBold ? bold.handle() : normal.handle());
        std::string name = Cells(panel, control, row, "0;");
        if (!name.empty()) {
            FitToWidth(hdc, name, kNameWidth, small.handle());
            Text(hdc, MmToPxX(m, kTextX), static_cast<int>(y), name);
            // Only a row with a name moves down; a nameless row's value and rule share the next
            // row's y.
            y += m.lineHeight;
            ++used;
        }
        // The rule runs 2 px above the next line, under the row just written.
        MoveToEx(hdc, MmToPxX(m, kFrameLeft), static_cast<int>(y) - 2, nullptr);
        LineTo(hdc, MmToPxX(m, kFrameRight), static_cast<int>(y) - 2);
        SelectObject(hdc, normal.handle());
    }
    *nextRow += taken;

    int left = 0;
    // Example: 40 lines and 30 used: the blank makes 31 and 9 are left. With 39 used, 40 and then
    // 0 are left.
    if (used < lines) {
        // a blank line before whatever follows on this page
        y += m.lineHeight;
        ++used;
        left = lines - used;
        if (left < 2)
            left = 0;
    }
    *continueY = left > 0 ? static_cast<int>(y) : 0;

    // A finished section resets nextRow, so the next section starts at its own label.
    if (row >= total) {
        *sectionDone = 1;
        *nextRow = 0;
    } else {
        *sectionDone = 0;
    }
    if (previous)
        SelectObject(hdc, previous);
    return left;
}

int PrintParafileInfos(HDC hdc, int panel, int control, int *nextRow, int *continueY)
{
    PageMetrics m;
    if (GetPageMetrics(hdc, &m) != 0)
        return 0;
    PrintFont heading(m.fontHeight, 700, 1);
    PrintFont normal(m.fontHeight, 300);
    const HGDIOBJ previous = SelectObject(hdc, normal.handle());

    const double top = MmToPxY(m, kFirstRow);
    double y = *continueY != 0 ? *continueY : top;
    const int x = MmToPxX(m, kTextX);
    // The heading is written only when the section begins.
    if (*nextRow == 0) {
        SelectObject(hdc, heading.handle());
        Text(hdc, x, static_cast<int>(y), kPrintFileHeading);
        SelectObject(hdc, normal.handle());
        y += m.lineHeight;
    }
    // The whole text is wrapped again on every call, in the same font the estimate used.
    const std::vector<std::string> lines = FileTextLines(hdc, panel, control);
    const int count = static_cast<int>(lines.size());
    int line = *nextRow;
    // Stops at the first line that would not fit below the body top.
    for (; line < count && CheckVertPageSize(y - top, m.lineHeight, m.bodyHeight); ++line) {
        Text(hdc, x, static_cast<int>(y), lines[static_cast<std::size_t>(line)]);
        y += m.lineHeight;
    }
    if (previous)
        SelectObject(hdc, previous);
    // The rest continues at the top of the next page, from this line.
    if (line < count) {
        *nextRow = line;
        *continueY = 0;
        return count - line;
    }
    return 0;
}

int DetectAmountPages(HDC hdc, int lines, int bodyHeight, int *linesPerPage)
{
    SIZE size;
    const int vertSize = GetDeviceCaps(hdc, VERTSIZE);
    // Measured in the currently selected font; the "g" brings the descender into the height.
    if (!GetTextExtentPoint32(hdc, "TestCheck g", 11, &size) || vertSize <= 0 || bodyHeight <= 0) {
        *linesPerPage = 0;
        return -1;
    }
    // Pixels per millimetre is an integer division here: VERTRES 6600 over VERTSIZE 279 gives 23,
    // so the gap is 7.67 px.
    const double lineHeight = size.cy + (GetDeviceCaps(hdc, VERTRES) / vertSize) / 3.0;
    *linesPerPage = static_cast<int>(bodyHeight / lineHeight);
    // The +1 with truncation rounds up: 2.4 pages give 3, and exactly 2.0 also gives 3.
    return static_cast<int>(lines * lineHeight / bodyHeight + 1);
}

int CheckPlacingForPrintNextCtrl(HDC hdc, int panel, int control, const char *label, int headingLines)
{
    const int perPage = LinesPerPage(hdc);
    const int count = CountTreeEntries(panel, control, label);
    if (perPage <= 0 || count < 0)
        return 0;
    // 1 when the last page of entries has exactly headingLines-1 lines free. With 40 per page, 78
    // entries leave 38, so 2 are free and headingLines 3 gives 1.
    return perPage - LinesOnLastPage(count, perPage) == headingLines - 1 ? 1 : 0;
}

int CheckPlaceForPrintText(HDC hdc, int panel, int control, int linesSoFar, int headingLines)
{
    const int perPage = LinesPerPage(hdc);
    const int spare = perPage > 0 && perPage - LinesOnLastPage(linesSoFar, perPage) == headingLines - 1 ? 1 : 0;
    // The box is filled first, so the count covers the file text.
    FillFileTextBox(panel, control);
    const int count = static_cast<int>(FileTextLines(hdc, panel, control).size());
    // One spare line for a tight page fit, the wrapped lines, and one line more.
    return spare + count + 1;
}

void FillFileTextBox(int panel, int control)
{
    int count = 0;
    // Only a readable, empty box is filled, and only when paraFileText holds text.
    if (GetNumTextBoxLines(panel, control, &count) != 0 || count > 0 || paraFileText[0] == '\0')
        return;
    char text[PARA_FILE_TEXT_WIDTH];
    // At most PARA_FILE_TEXT_WIDTH-1 bytes are copied, and the last byte always ends the text.
    std::memcpy(text, paraFileText, sizeof text - 1);
    text[sizeof text - 1] = '\0';
    ResetTextBox(panel, control, text);
}
