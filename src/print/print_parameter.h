#pragma once
// The printer side of the print-outs: page metrics, the job's fonts, text
// widths and heights in millimetres, shortening a text to a width and the
// room test of a line.
#include "platform/print/print.h"

// Measures of a page, taken from a printer context.
struct PageMetrics {
    double pxPerMmX = 0;   // HORZRES / HORZSIZE
    double pxPerMmY = 0;   // VERTRES / VERTSIZE
    int fontHeight = 0;    // trunc(0.16 * LOGPIXELSY): 0.16 inch
    double textHeight = 0; // the height of "TestCheck" in the base font
    double lineGap = 0;    // a third of a millimetre down
    double lineHeight = 0; // text height + line gap
    int bodyHeight = 0;    // trunc(220 mm down)
};

// The metrics of the context. 0; -1 when the printer reports no size or
// cannot measure text.
int GetPageMetrics(HDC hdc, PageMetrics *metrics);

// Millimetres to pixels across and down: trunc(mm * pixels per mm).
int MmToPxX(const PageMetrics &m, double mm);
int MmToPxY(const PageMetrics &m, double mm);

// An "Arial" font of the print-outs, deleted with the object.
class PrintFont {
public:
    PrintFont(int height, int weight, int underline = 0);
    ~PrintFont();
    PrintFont(const PrintFont &) = delete;
    PrintFont &operator=(const PrintFont &) = delete;
    HFONT handle() const { return font_; }

private:
    HFONT font_;
};

// Width of text in the selected font in millimetres; -1 when it cannot be
// measured.
double TextWidthMm(HDC hdc, const char *text);

// Width of text in the selected font in whole millimetres:
// trunc(pixels / (HORZRES / HORZSIZE)); -1 when it cannot be measured.
int GetStringWidth(HDC hdc, const char *text);

// Height of text in the selected font in whole millimetres:
// trunc(pixels / (VERTRES / VERTSIZE)); -1 when it cannot be measured.
int GetStringHeigth(HDC hdc, const char *text);

// Drops the last character of text until its real width in the selected
// font is at most widthMm millimetres (a text that cannot be measured stays as
// it is). Returns 0.
int CutString(HDC hdc, char *text, int widthMm);

// 1 when a line of lineHeight pixels still fits below the used height of a
// body of bodyHeight pixels, else 0.
int CheckVertPageSize(double usedHeight, double lineHeight, int bodyHeight);

// Over the items from the one labelled label to the last item: the sum of
// each item's largest field width, a field being the cells of one field of
// format and its width in millimetres divided by the field's divisor (one
// integer per field of divisors). -1 when no item carries the label.
int CheckStringWidth(HDC hdc, int panel, int control, const char *label, const char *format,
                     const char *divisors);

// Creates the two fonts of the file section (weight 300, and weight 700
// underlined) and deletes them again. 0; -1 when one cannot be created.
int PrintFileInformation(HDC hdc);
