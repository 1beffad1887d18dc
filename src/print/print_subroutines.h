#pragma once
// The pages of the print-out: frames and header, the rows of a tree
// section, the file section, and the page estimate.
#include "platform/print/print.h"

// Sections of the print-out, in their order.
enum PrintSection { SectionParameters = 0, SectionFaults = 1, SectionFileText = 2, SectionDone = 3 };

// What carries the sections across pages.
struct PrintCursor {
    int section = SectionParameters;
    int nextRow = 0;     // next tree row counted from the labelled item, or next text line
    int continueY = 0;   // y where the next section starts on this page; 0: top of the body
    int sectionDone = 0;
};

// Label of the parameter section's item and of the fault section's item.
inline constexpr const char *kPrintParameterLabel = "Parameter:";
inline constexpr const char *kPrintFaultLabel = "Error Memory:";
inline constexpr const char *kPrintFileHeading = "File Info:";

// Both frames and the header of one page: the items above label in the
// tree, page n of total, the date and time. Returns 0.
int PrintInfoHeader(HDC hdc, int panel, int control, int total, int page, const char *label);

// Rows of the tree section that starts at the item labelled label, from
// *nextRow on, at most lines of them, from *continueY down. The lines still
// free on the page (0 when it is full); *sectionDone 1 after its last row.
int PrintPara(HDC hdc, int panel, int control, const char *label, int lines, int *nextRow, int *continueY,
              int *sectionDone);

// The file section: its heading (when *nextRow is 0) and the text box's
// lines from *nextRow on as far as the body has room. The number of lines
// still to print, 0 when the section is complete.
int PrintParafileInfos(HDC hdc, int panel, int control, int *nextRow, int *continueY);

// The page count for lines lines on a body of bodyHeight pixels, with the
// lines per page into *linesPerPage; -1 when the printer cannot measure text.
int DetectAmountPages(HDC hdc, int lines, int bodyHeight, int *linesPerPage);

// Spare lines to keep before the fault section: 1 when the parameter
// section's last page would leave exactly headingLines - 1 lines, else 0.
int CheckPlacingForPrintNextCtrl(HDC hdc, int panel, int control, const char *label, int headingLines);

// Lines of the file section after linesSoFar: a spare line when the page
// would leave exactly headingLines - 1 lines, the text box's lines (filled
// from the parameter file's text when empty) and the heading.
int CheckPlaceForPrintText(HDC hdc, int panel, int control, int linesSoFar, int headingLines);

// Puts the parameter file's text into the text box when the box is empty.
void FillFileTextBox(int panel, int control);
