/*
 * Prints the parameter list, the loaded parameter file's text and the fault memory on a fixed grid
 * of units that Px scales to printer pixels. PrintDialogBox gets a printer context, selects a font
 * and runs RunPages twice. The first run has s_countOnly set, so nothing is drawn and no page is
 * started, and it yields the page total. The second run prints for real, with that total in every
 * header. Both runs must take the same layout decisions, so row counts, text widths and the room
 * test are measured in both. Rows come from ForEachShown, and PrintParaFormated and PrintFileInfo
 * move a shared row position down 100 units per line, starting continuation pages as they go.
 */
#include "print/printdialog.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "app/fenmora.h"
#include "app/listboxtools.h"
#include "connection/connect.h"
#include "connection/threadsafe_vars.h"
#include "platform/ui/userint.h"
#include "print/print_parameter.h"

namespace {

// Units across the grid: GridScale divides the printable width by this, so 4800 units span the
// page width.
constexpr double kGridWidth = 4800;
// x positions of the number, name, value and unit columns; the first is also the left edge of all
// body text and of every rule.
constexpr int kColumnX[] = {500, 1000, 3500, 4100};
constexpr int kRuleRight = 4500;
constexpr int kRowStep = 100;
// After a break, rows run from 1400 to 6300, exactly 50 rows of 100, so on a full page both limits
// in PrintParaFormated meet at the same row.
constexpr int kRowsPerPage = 50;
constexpr int kLastRow = 6300;
constexpr int kHeadingY = 1000;
constexpr int kFirstRowAfterBreak = 1300;
// Taken off the grid width to get the file text's line width in RunPages.
constexpr int kMarginUnits = 800;
const char kBanner[] = "Veltrano";
const char kParameterTitle[] = "Parameterlist:";
const char kFaultTitle[] = "Fault memory:";
const char kFileTitle[] = "File Info:";

// The job runs twice: once without drawing to learn the page total, then
// for real. Measuring works the same in both.
bool s_countOnly = false;

// Truncates toward zero: 150 units at scale 0.73 give 109.5, so 109 pixels.
int Px(int units, double scale)
{
    return static_cast<int>(units * scale);
}

void Put(HDC hdc, int x, int y, const std::string &text, double scale)
{
    if (!s_countOnly)
        TextOut(hdc, Px(x, scale), Px(y, scale), text.c_str(), static_cast<int>(text.size()));
}

// Takes pixel coordinates, for the header's centred and right-aligned texts.
void PutPx(HDC hdc, int x, int y, const std::string &text)
{
    if (!s_countOnly)
        TextOut(hdc, x, y, text.c_str(), static_cast<int>(text.size()));
}

// Callers place it 98 units below a row, just under text that is 96 units high.
void Rule(HDC hdc, int y, double scale)
{
    if (s_countOnly)
        return;
    MoveToEx(hdc, Px(kColumnX[0], scale), Px(y, scale), nullptr);
    LineTo(hdc, Px(kRuleRight, scale), Px(y, scale));
}

// In the counting pass no page is started or ended, yet callers still count it.
bool BeginPage(HDC hdc)
{
    return s_countOnly || StartPage(hdc) > 0;
}

bool FinishPage(HDC hdc)
{
    return s_countOnly || EndPage(hdc) > 0;
}

// Width of a text in pixels, -1 when it cannot be measured.
long TextWidth(HDC hdc, const std::string &text)
{
    SIZE size;
    if (!GetTextExtentPoint32(hdc, text.c_str(), static_cast<int>(text.size()), &size))
        return -1;
    return size.cx;
}

// children starts at 0 and the call's status is not checked; FileLoaded and PrintInfoHead test it
// for 2 or 3.
int RootChildren()
{
    int children = 0;
    GetTreeItemNumChildren(panel10, PANEL10_TREE, 0, &children);
    return children;
}

// A file is loaded while the root has its "File:" row as third child.
bool FileLoaded()
{
    return RootChildren() == 3;
}

bool ShownValuesFromFile()
{
    // The pointer is released whether or not it was null, after copying out the one flag.
    const ConnectInfo *ci = GetPointerTostrToConnectInfo();
    const bool fromFile = ci != nullptr && ci->valuesFromFile == 1;
    ReleasePointerTostrToConnectInfo();
    return fromFile;
}

std::string FileName()
{
    // Copying one byte less than the zeroed buffer holds keeps the name terminated.
    char path[FILE_NAME_WIDTH] = {};
    std::memcpy(path, glFileName, FILE_NAME_WIDTH - 1);
    return FileNamePart(path);
}

// Name, value text and unit of parameter n from the first name line of the
// current language that belongs to it; false when there is none.
bool NameBlock(std::uint32_t n, ParaTextBlock *block)
{
    // lVar picks the current language's list of name lines; when it is out of range there is no
    // name, so ForEachShown leaves the parameter out.
    if (lVar < 0 || static_cast<std::size_t>(lVar) >= pt3dPnames.size())
        return false;
    for (const NameLine &line : pt3dPnames[static_cast<std::size_t>(lVar)]) {
        // Each fixed-width line goes into a zeroed buffer one byte longer, so the search gets a
        // terminated string.
        char text[NAME_LINE_WIDTH + 1] = {};
        std::memcpy(text, line.data(), NAME_LINE_WIDTH);
        if (SearchNumberInString(text, n, block))
            return true;
    }
    return false;
}

// The descriptions that a section of list shows with mask.
template <typename Visit>
void ForEachShown(const ParaListEntry *list, int count, int mask, Visit visit)
{
    // Walks pConfigPara in its own order; list only decides whether a description is shown and
    // whether it is available.
    for (const ConfigParameter &d : pConfigPara) {
        unsigned index = 0;
        // A nonzero result means the number has no entry in list, so index is never read.
        if (FindNumberInStrucParList(list, static_cast<unsigned>(count), static_cast<int>(d.paraNumber), &index) != 0)
            continue;
        // Callers pass admin for parameters and 0 for faults, so the fault section drops only
        // unavailable or unnamed entries.
        if ((d.paraFlags & static_cast<std::uint32_t>(mask)) != 0 || (list[index].listFlags & LF_UNAVAILABLE) != 0)
            continue;
        ParaTextBlock block{};
        if (!NameBlock(d.paraNumber, &block))
            continue;
        visit(d, block);
    }
}

// Uses the same filter as the printing, so the count in RunPages matches the rows
// PrintParaFormated prints.
int CountShown(const ParaListEntry *list, int count, int mask)
{
    int n = 0;
    ForEachShown(list, count, mask, [&](const ConfigParameter &, const ParaTextBlock &) { ++n; });
    return n;
}

// Everything a continuation page needs: the context, the scale, the header texts and the page
// total.
struct Job {
    HDC hdc;
    double scale;
    int width;      // printable width in pixels
    std::string date, time;
    int total;
};

// Begins a continuation page: header and the section title at 1000, the
// next row at 1400.
bool ContinuationPage(const Job &job, int *page, int *rowPosition, const char *title)
{
    if (!FinishPage(job.hdc))
        return false;
    ++*page;
    if (!BeginPage(job.hdc) ||
        PrintInfoHead(job.hdc, job.date.c_str(), job.time.c_str(), *page, job.total, job.scale) != 0)
        return false;
    // PrintHeadLine puts the title at 1000 and the headings at 1200. Rows resume from 1300, and
    // since PrintParaFormated steps 100 first, the first row lands at 1400.
    int heading = kHeadingY;
    PrintHeadLine(job.hdc, &heading, title, job.scale);
    *rowPosition = kFirstRowAfterBreak;
    return true;
}

// Steps of the job after the dialog; the number of pages, -1 when it ended
// early.
int RunPages(const Job &job)
{
    const bool file = FileLoaded();
    const int rows = CountShown(pParalist.data(), amountReadWriteables, admin);
    // Free rows on the parameters' last page. With 120 rows, 120 % 50 = 20 are used, leaving 30. A
    // multiple of 50 gives 50, because a break after the last row has already started a fresh
    // page.
    const int rest = kRowsPerPage - rows % kRowsPerPage;
    // Line width in units minus the margin: 4800 pixels at scale 1.0 give 4000 units.
    const int lineWidth = static_cast<int>(job.width / job.scale) - kMarginUnits;

    // room for what follows the parameter rows on their last page
    bool room = false;
    if (file) {
        // the lines the text takes, wrapped as it will be printed
        const bool was = s_countOnly;
        // The real pass must not draw this measuring run, so the flag is forced on and then put
        // back.
        s_countOnly = true;
        int position = 0;
        const int ok = PrintFileInfo(job.hdc, lineWidth, &position, paraFileText, job.scale);
        s_countOnly = was;
        if (ok != 0)
            return -1;
        // position ends 100 below each line, so position / 100 is the line count; 3 more rows
        // cover the gap and the file heading. For example, 30 free rows and 12 text lines give 30
        // >= 15, so the text follows the parameters on the same page.
        room = rest >= position / kRowStep + 3;
    } else if (amtFltPar > 0) {
        // The fault section needs its gap, title and headings before its first row: 4 rows.
        room = rest >= 4;
    }

    int page = 1;
    if (!BeginPage(job.hdc) ||
        PrintInfoHead(job.hdc, job.date.c_str(), job.time.c_str(), page, job.total, job.scale) != 0)
        return -1;
    int heading = kHeadingY;
    PrintHeadLine(job.hdc, &heading, kParameterTitle, job.scale);
    int row = kFirstRowAfterBreak;
    // Parameters whose flags share a bit with admin are left out.
    if (PrintParaFormated(job.hdc, pParalist.data(), amountReadWriteables, &row, &page, admin, job.date.c_str(),
                          job.time.c_str(), job.total, kParameterTitle, job.scale) != 0)
        return -1;

    // p is the y of the last parameter row, or 1300 when none was shown.
    int p = row;
    if (file && room) {
        // The file title goes 200 below the last row and the text 400 below it.
        Put(job.hdc, kColumnX[0], p + 200, kFileTitle, job.scale);
        int position = p + 400;
        if (PrintFileInfo(job.hdc, lineWidth, &position, paraFileText, job.scale) != 0)
            return -1;
        p = position;
    }
    if (amtFltPar > 0) {
        // the section's first row must still lie on the page
        if (room && p + 700 <= kLastRow) {
            heading = p + 200;
            PrintHeadLine(job.hdc, &heading, kFaultTitle, job.scale);
            row = p + 600;
        } else if (!ContinuationPage(job, &page, &row, kFaultTitle)) {
            return -1;
        }
        if (PrintParaFormated(job.hdc, ptrFaultValues.data(), amtFltPar, &row, &page, 0, job.date.c_str(),
                              job.time.c_str(), job.total, kFaultTitle, job.scale) != 0)
            return -1;
    }
    // Ends the page holding the last row; a file section that did not fit then gets a page of its
    // own.
    if (!FinishPage(job.hdc))
        return -1;

    if (file && !room) {
        ++page;
        if (!BeginPage(job.hdc) ||
            PrintInfoHead(job.hdc, job.date.c_str(), job.time.c_str(), page, job.total, job.scale) != 0)
            return -1;
        Put(job.hdc, kColumnX[0], kHeadingY, kFileTitle, job.scale);
        int position = kHeadingY + 200;
        if (PrintFileInfo(job.hdc, lineWidth, &position, paraFileText, job.scale) != 0 || !FinishPage(job.hdc))
            return -1;
    }
    // In the counting pass this is the total shown as page/total.
    return page;
}

// Prints a line of text and moves down one row.
void PrintLine(HDC hdc, int *rowPosition, const std::string &line, double scale)
{
    Put(hdc, kColumnX[0], *rowPosition, line, scale);
    *rowPosition += kRowStep;
}

// Length of the longest prefix of word (whole UTF-8 characters, at least
// one) that fits into limit pixels; 0 when nothing can be measured.
std::size_t FittingPrefix(HDC hdc, const std::string &word, long limit)
{
    std::size_t best = 0;
    for (std::size_t n = 1; n <= word.size(); ++n) {
        // n counts bytes; a length is skipped when the byte after it is a UTF-8 continuation byte
        // (10xxxxxx), so no character is cut.
        if (n < word.size() && (static_cast<unsigned char>(word[n]) & 0xC0) == 0x80)
            continue;
        const long w = TextWidth(hdc, word.substr(0, n));
        if (w < 0)
            return 0;
        if (w > limit)
            break;
        best = n;
    }
    // When not even one character fits, the first whole character is taken anyway, so
    // PrintFileInfo's splitting loop always shortens the word; for a lead byte 0xC3 and one
    // continuation byte that is 2 bytes.
    if (best == 0) {
        best = 1;
        while (best < word.size() && (static_cast<unsigned char>(word[best]) & 0xC0) == 0x80)
            ++best;
    }
    return best;
}

}  // namespace

double GridScale(int printableWidth, int printableHeight)
{
    // For example, 4960 pixels give 4960 / 4800 = 1.0333, rounded to 1.03. On a landscape page of
    // 7016 by 4960, 1.46 is halved to 0.73.
    double s = std::round(printableWidth / kGridWidth * 100) / 100;
    if (printableWidth > printableHeight)
        s = std::round(s / 2 * 100) / 100;
    return s;
}

int PrintInfoHead(HDC hdc, const char *date, const char *time, int page, int total, double scale)
{
    // Both texts are measured before anything is drawn, so a failure leaves the header unprinted
    // in either pass.
    const int width = GetDeviceCaps(hdc, HORZRES);
    const long banner = TextWidth(hdc, kBanner);
    char pages[32];
    std::snprintf(pages, sizeof pages, "%u/%u", static_cast<unsigned>(page), static_cast<unsigned>(total));
    const long pageWidth = TextWidth(hdc, pages);
    if (banner < 0 || pageWidth < 0)
        return -1;
    const int top = Px(100, scale);
    // The banner is centred and the page text sits flush with the right edge, both in pixels
    // rather than grid units.
    PutPx(hdc, static_cast<int>((width - banner) / 2), top, kBanner);
    PutPx(hdc, static_cast<int>(width - pageWidth), top, pages);

    // The byte beyond deviceName stays zero, so the name is terminated even when it fills the
    // field; without pConfig it stays empty.
    char device[sizeof pConfig->deviceName + 1] = {};
    if (pConfig)
        std::memcpy(device, pConfig->deviceName, sizeof pConfig->deviceName);
    const int children = RootChildren();
    // the identity of the values shown, as the tree's identity rows take it:
    // a file only saved leaves the device's values under its "File:" row
    const ParaFileHead *ids = children == 2 || children == 3 ? (ShownValuesFromFile() ? &parafileHead : &head) : nullptr;
    const struct {
        const char *label;
        std::string value;
    } lines[] = {
        {"Device:", device},
        {"File:", children == 3 ? FileName() : std::string("-")},
        {"Date/Time:", std::string(date ? date : "") + " / " + (time ? time : "")},
        {"Software ID:", ids ? std::to_string(ids->softwareId) : std::string()},
        {"Hardware ID:", ids ? std::to_string(ids->hardwareId) : std::string()},
    };
    // Labels sit at x 500 and values at 1500, on rows 400 to 800, which keeps the header above the
    // section title at 1000.
    int y = 400;
    for (const auto &line : lines) {
        Put(hdc, kColumnX[0], y, line.label, scale);
        Put(hdc, 1500, y, line.value, scale);
        y += kRowStep;
    }
    return 0;
}

int PrintHeadLine(HDC hdc, int *position, const char *title, double scale)
{
    Put(hdc, kColumnX[0], *position, title, scale);
    *position += 200;
    const char *headings[] = {"No.:", "Parameter:", "Value:", "Unit:"};
    for (int i = 0; i < 4; ++i)
        Put(hdc, kColumnX[i], *position, headings[i], scale);
    // 98 below the headings, just under text 96 units high.
    Rule(hdc, *position + 98, scale);
    return 0;
}

int PrintParaFormated(HDC hdc, const ParaListEntry *list, int count, int *rowPosition, int *page, int mask,
                      const char *date, const char *time, int total, const char *title, double scale)
{
    // ContinuationPage needs the header data, so a Job is built from the arguments.
    const Job job{hdc, scale, GetDeviceCaps(hdc, HORZRES), date ? date : "", time ? time : "", total};
    int sinceBreak = 0;
    bool failed = false;
    // ForEachShown cannot stop early, so after a failure, failed turns the remaining visits into
    // no-ops.
    ForEachShown(list, count, mask, [&](const ConfigParameter &d, const ParaTextBlock &block) {
        if (failed)
            return;
        *rowPosition += kRowStep;
        const std::string cells[] = {std::to_string(d.paraNumber), block.nameText, block.valueText, block.unitText};
        for (int i = 0; i < 4; ++i)
            Put(hdc, kColumnX[i], *rowPosition, cells[i], scale);
        Rule(hdc, *rowPosition + 98, scale);
        // A break also follows the section's last row. The count since the break restarts with
        // each call, and the equality test on kLastRow catches a section that began lower on the
        // page; its rows stay on multiples of 100.
        if (*rowPosition == kLastRow || ++sinceBreak == kRowsPerPage) {
            sinceBreak = 0;
            failed = !ContinuationPage(job, page, rowPosition, title);
        }
    });
    return failed ? -1 : 0;
}

int PrintFileInfo(HDC hdc, int lineWidth, int *rowPosition, const char *text, double scale)
{
    // lineWidth is in units; limit is in pixels, to compare with TextWidth.
    const long limit = static_cast<long>(lineWidth * scale);
    std::string all = text ? text : "";
    // Carriage returns are dropped, so CRLF and LF texts break alike.
    std::erase(all, '\r');
    std::size_t start = 0;
    // The <= lets a text ending in a line break yield a last, empty paragraph.
    while (start <= all.size()) {
        std::size_t end = all.find('\n', start);
        if (end == std::string::npos)
            end = all.size();
        const std::string paragraph = all.substr(start, end - start);
        std::string line;
        std::size_t at = 0;
        // Words are split at each single space; two spaces in a row give an empty word, which only
        // adds a blank to the line.
        while (at <= paragraph.size()) {
            std::size_t blank = paragraph.find(' ', at);
            if (blank == std::string::npos)
                blank = paragraph.size();
            const std::string word = paragraph.substr(at, blank - at);
            at = blank + 1;
            std::string candidate = line.empty() ? word : line + " " + word;
            long width = TextWidth(hdc, candidate);
            if (width < 0)
                return -1;
            if (width <= limit) {
                line = candidate;
                continue;
            }
            // The word no longer fits behind the line, so the line so far is printed and the word
            // starts the next one.
            if (!line.empty())
                PrintLine(hdc, rowPosition, line, scale);
            line = word;
            // a word wider than a line is split inside the word
            while ((width = TextWidth(hdc, line)) > limit) {
                const std::size_t n = FittingPrefix(hdc, line, limit);
                if (n == 0)
                    return -1;
                PrintLine(hdc, rowPosition, line.substr(0, n), scale);
                line.erase(0, n);
            }
            if (width < 0)
                return -1;
        }
        // the last paragraph ends the text; an empty text prints one empty line
        if (end < all.size() || !line.empty() || start == 0)
            PrintLine(hdc, rowPosition, line, scale);
        start = end + 1;
    }
    return 0;
}

int PrintDialogBox(void)
{
    PRINTDLG pd;
    pd.Flags = PD_RETURNDC;
    pd.nFromPage = pd.nToPage = 1;
    pd.nMinPage = pd.nMaxPage = 1;
    pd.nCopies = 1;
    // Cancelling the dialog, or getting no device context, returns without printing.
    if (!PrintDlg(&pd) || pd.hDC == 0)
        return 0;
    const HDC hdc = pd.hDC;
    const int width = GetDeviceCaps(hdc, HORZRES);
    const double scale = GridScale(width, GetDeviceCaps(hdc, VERTRES));

    LOGFONT lf;
    // The font is 96 units high in pixels, just under the 100-unit row step.
    lf.lfHeight = static_cast<int>(scale * 96);
    lf.lfWeight = FW_NORMAL;
    lf.lfCharSet = ANSI_CHARSET;
    lf.lfPitchAndFamily = FF_SWISS;
    std::strcpy(lf.lfFaceName, "Arial");
    const HFONT font = CreateFontIndirect(&lf);
    const HGDIOBJ previous = font ? SelectObject(hdc, font) : 0;
    // Printing happens only when the font was selected; the context is deleted either way.
    if (previous) {
        const std::time_t now = std::time(nullptr);
        const std::tm t = *std::localtime(&now);   // the user-interface thread only
        char date[16], time[16];
        std::strftime(date, sizeof date, "%m-%d-%Y", &t);
        std::strftime(time, sizeof time, "%H:%M:%S", &t);

        // total stays 0 until the counting pass fills it in.
        Job job{hdc, scale, width, date, time, 0};
        s_countOnly = true;
        job.total = RunPages(job);
        s_countOnly = false;
        DOCINFO doc;
        doc.lpszDocName = "Test Print";
        // The document starts only when the counting pass got through; a failure in the real pass
        // aborts it.
        if (job.total > 0 && StartDoc(hdc, &doc) > 0) {
            if (RunPages(job) > 0)
                EndDoc(hdc);
            else
                AbortDoc(hdc);
        }
        // The old font goes back in before the new one is deleted.
        SelectObject(hdc, previous);
    }
    if (font)
        DeleteObject(font);
    DeleteDC(hdc);
    return 0;
}

int NewPrintDialog(void)
{
    // The tree is printed by PrintCtrl, outside this file's grid and counting pass.
    PrintCtrl(panel10, PANEL10_TREE, "", 1, 1);
    return 0;
}
