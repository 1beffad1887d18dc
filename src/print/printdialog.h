#pragma once
// The fixed-grid print-out: the parameter list, the parameter-file text and
// the fault memory on a grid of 4800 units across a portrait page, 50 rows a
// page, taken from the configuration and the value lists; and the printing
// of the parameter tree control as shown. Nothing in the program starts
// either job.
#include "model/parameter_model.h"
#include "platform/print/print.h"

// Grid scale of a printable area: width / 4800 in pixels per unit, to two
// decimals; halved (to two decimals again) on a landscape page.
double GridScale(int printableWidth, int printableHeight);

// The whole fixed-grid job. Returns 0.
int PrintDialogBox(void);

// The page header: banner and "page/total", device, file, date and time,
// software and hardware id. 0; -1 when a text cannot be measured.
int PrintInfoHead(HDC hdc, const char *date, const char *time, int page, int total, double scale);

// A section title at *position, its column headings 200 below with their
// rule; *position moves to the headings. Returns 0.
int PrintHeadLine(HDC hdc, int *position, const char *title, double scale);

// The rows of one section: each description with an entry in list (count
// entries), whose flags AND mask are 0, whose entry is available and which
// has a name in the current language, 100 below the last; after the 50th
// row of a page (or one at the page's last row position) a continuation
// page with header and title. 0; -1 when a page or header fails.
int PrintParaFormated(HDC hdc, const ParaListEntry *list, int count, int *rowPosition, int *page, int mask,
                      const char *date, const char *time, int total, const char *title, double scale);

// text word-wrapped into lines of lineWidth units from *rowPosition down,
// 100 apart; a line break in the text starts a new line. *rowPosition ends
// 100 below the last line. 0; -1 when a text cannot be measured.
int PrintFileInfo(HDC hdc, int lineWidth, int *rowPosition, const char *text, double scale);

// Prints the parameter tree control as shown, after the print dialog.
// Returns 0.
int NewPrintDialog(void);
