#include "print/print_function.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "app/fenmora.h"
#include "model/parameter_model.h"
#include "platform/print/print.h"
#include "platform/ui/userint.h"
#include "print/print_misc.h"
#include "print/print_parameter.h"
#include "print/print_subroutines.h"

namespace {

// Control of the file-text panel that holds the file's text.
constexpr int kFileTextBox = 2;
// Item of the parameter tree that is the "File:" row while a file is loaded.
constexpr int kFileRowItem = 3;

bool FileLoaded()
{
    char label[64] = {};
    if (GetTreeItemAttribute(panel10, PANEL10_TREE, kFileRowItem, ATTR_LABEL_TEXT, label, sizeof label) < 0)
        return false;
    return ContainsNoCase(label, "file:");
}

// The sections that fit on one page, from the cursor on; the cursor moves
// past them. Outside a started page nothing is drawn, so the same layout
// also counts the pages.
void LayOutPage(HDC hdc, PrintCursor &cursor, int perPage, bool withFaults, bool withFile)
{
    auto following = [&](int section) {
        if (section == SectionParameters && withFaults)
            return static_cast<int>(SectionFaults);
        if (section != SectionFileText && withFile)
            return static_cast<int>(SectionFileText);
        return static_cast<int>(SectionDone);
    };
    int lines = perPage;
    while (cursor.section != SectionDone) {
        if (cursor.section == SectionFileText) {
            if (PrintParafileInfos(hdc, panel3, kFileTextBox, &cursor.nextRow, &cursor.continueY) == 0)
                cursor.section = SectionDone;
            break;
        }
        const bool faults = cursor.section == SectionFaults;
        const int left = PrintPara(hdc, faults ? panel7 : panel10, faults ? PANEL7_TREE : PANEL10_TREE,
                                   faults ? kPrintFaultLabel : kPrintParameterLabel, lines, &cursor.nextRow,
                                   &cursor.continueY, &cursor.sectionDone);
        if (cursor.sectionDone)
            cursor.section = following(cursor.section);
        if (left == 0)
            break;
        lines = left;
    }
}

// The pages the layout fills, before any page is started. The line-count
// estimate alone falls short on long print-outs: each page loses the part
// of a line that does not fit, and the file text fills pages by height.
int CountPages(HDC hdc, int perPage, bool withFaults, bool withFile)
{
    PrintCursor cursor;
    int pages = 0;
    while (cursor.section != SectionDone) {
        const PrintCursor before = cursor;
        LayOutPage(hdc, cursor, perPage, withFaults, withFile);
        ++pages;
        // a page that takes nothing would take nothing forever
        if (cursor.section == before.section && cursor.nextRow == before.nextRow &&
            cursor.continueY == before.continueY)
            break;
    }
    return pages;
}

// The pages of the job; false when the printer refused a page.
bool PrintPages(HDC hdc, int total, int perPage, bool withFaults, bool withFile)
{
    PrintCursor cursor;
    for (int page = 1; page <= total; ++page) {
        if (StartPage(hdc) <= 0)
            return false;
        PrintInfoHeader(hdc, panel10, PANEL10_TREE, total, page, kPrintParameterLabel);
        LayOutPage(hdc, cursor, perPage, withFaults, withFile);
        if (EndPage(hdc) <= 0)
            return false;
    }
    return true;
}

}  // namespace

void PrintParameter(int, int, void *, int)
{
    int children = 0;
    if (GetTreeItemNumChildren(panel10, PANEL10_TREE, 0, &children) != 0 || children <= 0) {
        MessagePopup("Error! (misc_cvi 58)", "Load parameterfile or connect device\nbefore use \"Print\"!");
        return;
    }
    print_context();
}

int print_context(void)
{
    PRINTDLG pd;
    pd.Flags = PD_RETURNDC | PD_NOSELECTION | PD_NOPAGENUMS | PD_USEDEVMODECOPIESANDCOLLATE;
    pd.nFromPage = pd.nToPage = 0xFFFF;
    pd.nMinPage = 1;
    pd.nMaxPage = 0xFFFF;
    pd.nCopies = 1;
    if (!PrintDlg(&pd) || pd.hDC == 0)
        return 0;
    const HDC hdc = pd.hDC;

    PageMetrics m;
    if (GetPageMetrics(hdc, &m) == 0) {
        PrintFont base(m.fontHeight, 300);
        const HGDIOBJ previous = SelectObject(hdc, base.handle());

        const int params = CountTreeEntries(panel10, PANEL10_TREE, kPrintParameterLabel);
        int faults = CountTreeEntries(panel7, PANEL7_TREE, kPrintFaultLabel);
        if (faults < 0 || !CheckForValues(panel7, PANEL7_TREE, 1, kPrintFaultLabel))
            faults = 0;
        const bool file = FileLoaded();

        if (params > 0) {
            int lines = params;
            if (faults > 0)
                lines = params + faults + 1 +
                        CheckPlacingForPrintNextCtrl(hdc, panel10, PANEL10_TREE, kPrintParameterLabel, 3);
            if (file) {
                lines += 1;
                lines += CheckPlaceForPrintText(hdc, panel3, kFileTextBox, lines, 2);
            }
            int perPage = 0;
            int total = DetectAmountPages(hdc, lines, m.bodyHeight, &perPage);
            // the estimate's line is a fraction of a pixel shorter than a
            // printed one: never more rows than the body holds
            if (m.lineHeight > 0)
                perPage = std::min(perPage, static_cast<int>(m.bodyHeight / m.lineHeight));
            // the estimate stays the least: it may hold one empty page more
            if (total > 0 && perPage > 0)
                total = std::max(total, CountPages(hdc, perPage, faults > 0, file));
            DOCINFO doc;
            doc.lpszDocName = "Parameter";
            if (total > 0 && perPage > 0 && StartDoc(hdc, &doc) > 0) {
                if (PrintPages(hdc, total, perPage, faults > 0, file))
                    EndDoc(hdc);
                else
                    AbortDoc(hdc);
            }
        }
        if (previous)
            SelectObject(hdc, previous);
    }
    DeleteDC(hdc);
    return 0;
}
