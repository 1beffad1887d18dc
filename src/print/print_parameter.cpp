/*
 * Does the printer-side measuring. GetPageMetrics derives pixels per millimetre from the device's
 * resolution and physical size. It then measures a sample text in an Arial font of its own and
 * fixes the line height and a 220 mm body. The width helpers measure in whatever font is currently
 * selected; CutString shortens a text through them one whole character at a time. CheckStringWidth
 * walks the labelled items' format fields with the print_misc helpers and sums each item's widest
 * field.
 */
#include "print/print_parameter.h"

#include "platform/util/textcodec.h"

#include <cstring>
#include <string>
#include <vector>

#include "platform/ui/userint.h"
#include "print/print_misc.h"

namespace {

// Ratio of two device values, 0 when the printer reports no size.
double Ratio(HDC hdc, int pixels, int millimetres)
{
    const int px = GetDeviceCaps(hdc, pixels);
    const int mm = GetDeviceCaps(hdc, millimetres);
    return mm > 0 ? static_cast<double>(px) / mm : 0.0;
}

// Length of the UTF-8 character that ends text[0..n).
std::size_t LastCharLength(const char *text, std::size_t n)
{
    std::size_t k = 1;
    // Bytes that are not valid UTF-8 are taken as one byte per character.
    if (!platform::IsValidUtf8(std::string(text, n)))
        return k;   // a Windows-1252 text: one byte each
    // Steps back over 10xxxxxx continuation bytes to the lead byte; a text ending in a two-byte
    // character gives 2.
    while (k < n && (static_cast<unsigned char>(text[n - k]) & 0xC0) == 0x80)
        ++k;
    return k;
}

}  // namespace

PrintFont::PrintFont(int height, int weight, int underline)
{
    LOGFONT lf;
    lf.lfHeight = height;
    lf.lfWeight = weight;
    lf.lfUnderline = underline;
    lf.lfCharSet = DEFAULT_CHARSET;
    std::strcpy(lf.lfFaceName, "Arial");
    // The handle may be null; handle() callers and the destructor check for that.
    font_ = CreateFontIndirect(&lf);
}

PrintFont::~PrintFont()
{
    if (font_)
        DeleteObject(font_);
}

int GetPageMetrics(HDC hdc, PageMetrics *m)
{
    *m = PageMetrics{};
    m->pxPerMmX = Ratio(hdc, HORZRES, HORZSIZE);
    m->pxPerMmY = Ratio(hdc, VERTRES, VERTSIZE);
    if (m->pxPerMmX <= 0 || m->pxPerMmY <= 0)
        return -1;
    // LOGPIXELSY is pixels per inch, so this is 0.16 inch: 96 px at 600 dpi.
    m->fontHeight = static_cast<int>(0.16 * GetDeviceCaps(hdc, LOGPIXELSY));
    // measured in a base font of its own, whatever the context has selected
    PrintFont base(m->fontHeight, 300);
    const HGDIOBJ previous = SelectObject(hdc, base.handle());
    SIZE size;
    // SelectObject returns null on failure; then nothing is measured and the call fails.
    const int measured = previous ? GetTextExtentPoint32(hdc, "TestCheck", 9, &size) : 0;
    if (previous)
        SelectObject(hdc, previous);
    if (!measured)
        return -1;
    m->textHeight = static_cast<double>(size.cy);
    // At about 23.6 px/mm (600 dpi), the gap is about 7.9 px and the body about 5196 px.
    m->lineGap = m->pxPerMmY / 3.0;
    m->lineHeight = m->textHeight + m->lineGap;
    m->bodyHeight = static_cast<int>(220 * m->pxPerMmY);
    return 0;
}

int MmToPxX(const PageMetrics &m, double mm)
{
    return static_cast<int>(mm * m.pxPerMmX);
}

int MmToPxY(const PageMetrics &m, double mm)
{
    return static_cast<int>(mm * m.pxPerMmY);
}

double TextWidthMm(HDC hdc, const char *text)
{
    SIZE size;
    const double perMm = Ratio(hdc, HORZRES, HORZSIZE);
    if (!text || perMm <= 0 || !GetTextExtentPoint32(hdc, text, static_cast<int>(std::strlen(text)), &size))
        return -1;
    // Pixels divided by pixels per millimetre gives millimetres.
    return size.cx / perMm;
}

int GetStringWidth(HDC hdc, const char *text)
{
    const double width = TextWidthMm(hdc, text);
    // Truncates: 43.9 mm gives 43.
    return width < 0 ? -1 : static_cast<int>(width);
}

int GetStringHeigth(HDC hdc, const char *text)
{
    SIZE size;
    const double perMm = Ratio(hdc, VERTRES, VERTSIZE);
    if (!text || perMm <= 0 || !GetTextExtentPoint32(hdc, text, static_cast<int>(std::strlen(text)), &size))
        return -1;
    return static_cast<int>(size.cy / perMm);
}

int CutString(HDC hdc, char *text, int widthMm)
{
    if (!text)
        return 0;
    std::size_t n = std::strlen(text);
    // the real width: a whole-millimetre one lets the text run up to 1 mm too far
    while (n > 0 && TextWidthMm(hdc, text) > widthMm) {
        // Removes one whole character, so a UTF-8 sequence is never split.
        n -= LastCharLength(text, n);
        text[n] = '\0';
    }
    return 0;
}

int CheckVertPageSize(double usedHeight, double lineHeight, int bodyHeight)
{
    return lineHeight <= bodyHeight - usedHeight ? 1 : 0;
}

int CheckStringWidth(HDC hdc, int panel, int control, const char *label, const char *format, const char *divisors)
{
    const int entries = CountTreeEntries(panel, control, label);
    if (entries < 0)
        return -1;
    // The walk starts here; entries was counted from this same item.
    int first = -1;
    GetTreeItemFromLabel(panel, control, VAL_ALL, 0, label, &first);
    const int fields = FindStringRepetitions(format, ";");
    // At least one element, so data() is usable; fields without a given divisor keep 1.
    std::vector<int> divisor(static_cast<std::size_t>(fields > 0 ? fields : 1), 1);
    ConvertStrInIntArr(divisors, divisor.data(), fields);

    int sum = 0;
    for (int item = first; item < first + entries; ++item) {
        int widest = 0;
        for (int k = 0; k < fields; ++k) {
            char field[256];
            // One byte is kept free for the ";" appended below, since GetStringFromTreeCtrl wants
            // a ";"-ended field.
            if (ParseStringFmtSpec(format, k, field, sizeof field - 1) != 0)
                continue;
            std::strcat(field, ";");
            int length = 0;
            GetStringFromTreeCtrl(panel, control, item, field, nullptr, &length);
            if (length == 0)
                continue;
            std::string text(static_cast<std::size_t>(length), '\0');
            GetStringFromTreeCtrl(panel, control, item, field, text.data(), &length);
            const int width = GetStringWidth(hdc, text.c_str());
            // A zero divisor counts as 1; the division is an integer one: 50 mm over 2 gives 25.
            const int d = divisor[static_cast<std::size_t>(k)] != 0 ? divisor[static_cast<std::size_t>(k)] : 1;
            if (width > 0 && width / d > widest)
                widest = width / d;
        }
        sum += widest;
    }
    return sum;
}

int PrintFileInformation(HDC hdc)
{
    const int height = static_cast<int>(0.16 * GetDeviceCaps(hdc, LOGPIXELSY));
    PrintFont text(height, 300);
    PrintFont heading(height, 700, 1);
    // Both fonts are deleted again by their destructors on return.
    return text.handle() && heading.handle() ? 0 : -1;
}
