// Printer contexts on QPrinter and QPainter: a system print queue or a PDF.
#include "platform/print/print.h"

#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPen>
#include <QPrintDialog>
#include <QPrinter>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/ui/uimodel.h"
#include "platform/util/textcodec.h"

namespace {

// One printer context. DeleteDC destroys it, and Find hands out raw pointers into it until then.
// The flags follow the order StartDoc, StartPage, drawing, EndPage, EndDoc, which the document and
// page functions check.
struct Context {
    std::shared_ptr<QPrinter> printer;   // shared with an open print dialog
    std::unique_ptr<QPainter> painter;   // while a document is open
    HFONT font = 0;                      // selected font
    // Created by Adopt for this context alone; DeleteDC removes it from the font table together
    // with the context.
    HFONT stock = 0;                     // the context's own first font
    QFont qfont;                         // a copy, so a deleted font stays usable
    bool hasFont = false;
    bool docOpen = false;
    bool pageOpen = false;
    // True until the first StartPage, because QPainter::begin has already opened the first page
    // and only later pages need QPrinter::newPage.
    bool firstPage = true;
    // Current pen position: set by MoveToEx and moved to each LineTo end point, so lines can be
    // chained.
    QPointF pen;
};

// Process-wide tables of contexts and fonts, both keyed by handle, behind one mutex.
struct Registry {
    std::mutex mutex;
    std::map<int, std::unique_ptr<Context>> contexts;
    std::map<int, QFont> fonts;
    // Both counters start at 1 and only grow, so 0 is never a valid handle and a deleted handle is
    // not handed out again.
    int nextContext = 1;
    int nextFont = 1;
};

Registry &R()
{
    static Registry r;
    return r;
}

// Contexts are used from the user-interface thread only; the lock keeps the
// tables themselves consistent.
Context *Find(HDC hdc)
{
    std::lock_guard lock(R().mutex);
    auto it = R().contexts.find(hdc);
    // The pointer is used after the lock is released; it stays valid only until DeleteDC removes
    // the context.
    return it == R().contexts.end() ? nullptr : it->second.get();
}

HDC Adopt(std::shared_ptr<QPrinter> printer)
{
    // a context starts with a 12-point font of its own selected
    LOGFONT stock;
    // A sixth of an inch is 12 points; at 600 dpi this gives a 100-pixel cell. The max keeps the
    // height positive, so CreateFontIndirect does not refuse it.
    stock.lfHeight = std::max(1, printer->resolution() / 6);
    std::snprintf(stock.lfFaceName, sizeof stock.lfFaceName, "%s", "Arial");
    // Created before the lock is taken, because CreateFontIndirect locks the same std::mutex,
    // which is not recursive.
    const HFONT font = CreateFontIndirect(&stock);
    auto ctx = std::make_unique<Context>();
    ctx->printer = std::move(printer);
    std::lock_guard lock(R().mutex);
    ctx->font = ctx->stock = font;
    // The font was just inserted by CreateFontIndirect, so the lookup finds it rather than adding
    // an empty entry.
    ctx->qfont = R().fonts[font];
    ctx->hasFont = true;
    int h = R().nextContext++;
    R().contexts[h] = std::move(ctx);
    return h;
}

// A PDF named by a responder gets an A4 page with the margins a typical
// printer cannot print on.
void SetUpPdf(QPrinter &printer, const std::string &path)
{
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(path));
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setPageOrientation(QPageLayout::Portrait);
    printer.setPageMargins(QMarginsF(5, 5, 5, 5), QPageLayout::Millimeter);
}

QRectF PaintRectMm(const QPrinter &p)
{
    // The printable area in millimetres: with SetUpPdf's A4 and 5 mm margins this is 200 by 287.
    return p.pageLayout().paintRect(QPageLayout::Millimeter);
}

QRect PaintRectPx(const QPrinter &p)
{
    // The printable area in device pixels at the printer's resolution; its top-left corner is
    // where QPainter puts (0, 0).
    return p.pageLayout().paintRectPixels(p.resolution());
}

// Metrics of the selected font on the context's device, also before the
// document starts.
QFontMetricsF Metrics(Context &c)
{
    // Once a document is open, the painter's device is measured; before StartDoc the printer
    // itself is used, so text can be measured before drawing starts.
    if (c.painter && c.painter->isActive())
        return QFontMetricsF(c.qfont, c.painter->device());
    return QFontMetricsF(c.qfont, c.printer.get());
}

QString Text(const char *text, int length)
{
    // Null text or a zero or negative length gives an empty string. The length counts bytes, not
    // characters.
    if (!text || length <= 0)
        return QString();
    // files from Windows machines carry Windows-1252 texts
    const std::string shown = platform::ShownUtf8(std::string(text, static_cast<std::size_t>(length)));
    return QString::fromUtf8(shown.data(), static_cast<qsizetype>(shown.size()));
}

bool Drawing(Context *c)
{
    // Drawing needs a started page and an active painter; a document that is open between pages
    // does not count.
    return c && c->pageOpen && c->painter && c->painter->isActive();
}

}  // namespace

// ---- print dialog ----------------------------------------------------------

int PrintDlg(PRINTDLG *pd)
{
    // Without a Qt application object, no dialog can be shown and no context is handed out.
    if (!pd || !QGuiApplication::instance())
        return 0;
    pd->hDC = 0;
    auto printer = std::make_shared<QPrinter>(QPrinter::HighResolution);
    printer->setCopyCount(pd->nCopies > 0 ? pd->nCopies : 1);
    const unsigned flags = pd->Flags;
    // The dialog settings are copied into the lambda by value, so it keeps no pointer to pd.
    const int minPage = pd->nMinPage, maxPage = pd->nMaxPage, from = pd->nFromPage, to = pd->nToPage;

    auto openDialog = [printer, flags, minPage, maxPage, from, to](void *parent, std::function<void(bool)> done) {
        auto *dlg = new QPrintDialog(printer.get(), static_cast<QWidget *>(parent));
        // The dialog deletes itself when closed, and with it the connection and the printer
        // reference it holds.
        dlg->setAttribute(Qt::WA_DeleteOnClose);
        dlg->setObjectName("vt_popup");
        dlg->setOption(QAbstractPrintDialog::PrintSelection, !(flags & PD_NOSELECTION));
        dlg->setOption(QAbstractPrintDialog::PrintPageRange, !(flags & PD_NOPAGENUMS));
        dlg->setOption(QAbstractPrintDialog::PrintCollateCopies, true);
        dlg->setMinMax(minPage, maxPage);
        // The preset range is applied only when it lies within the limits. For example, with
        // limits 1 to 10, from 3 to 5 is applied, but from 6 to 5 is skipped.
        if (!(flags & PD_NOPAGENUMS) && from >= minPage && to >= from && to <= maxPage)
            dlg->setFromTo(from, to);
        // the dialog keeps the printer alive while it is open
        QObject::connect(dlg, &QDialog::finished, dlg,
                         [done, printer](int result) { done(result == QDialog::Accepted); });
        dlg->open();
    };
    std::string pdf;
    // A false return means the popup was cancelled; pd->hDC stays 0, so there is nothing to
    // release.
    if (!ui::PrintSetupPopup("Print", openDialog, &pdf))
        return 0;
    // A non-empty path means a PDF file was named instead of a printer; it replaces whatever the
    // dialog chose.
    if (!pdf.empty())
        SetUpPdf(*printer, pdf);
    // A printer whose printable area is empty is refused here, so that GetDeviceCaps never reports
    // a zero page to callers.
    if (!printer->isValid() || PaintRectPx(*printer).isEmpty())
        return 0;
    // Without PD_RETURNDC the call still reports success, but the printer is dropped and no
    // context exists.
    if (flags & PD_RETURNDC)
        pd->hDC = Adopt(std::move(printer));
    return 1;
}

int DeleteDC(HDC hdc)
{
    std::unique_ptr<Context> ctx;
    {
        std::lock_guard lock(R().mutex);
        auto it = R().contexts.find(hdc);
        if (it == R().contexts.end())
            return 0;
        // The context is moved out under the lock and ended after it is released, so the painter
        // is not ended while the tables are locked.
        ctx = std::move(it->second);
        R().contexts.erase(it);
        // Only the context's own stock font is removed; fonts the caller created and selected stay
        // in the table.
        R().fonts.erase(ctx->stock);
    }
    if (ctx->painter && ctx->painter->isActive()) {
        // Aborting before end discards a document that was never finished with EndDoc, instead of
        // printing it.
        ctx->printer->abort();
        ctx->painter->end();
    }
    return 1;
}

// ---- metrics ---------------------------------------------------------------

int GetDeviceCaps(HDC hdc, int index)
{
    Context *c = Find(hdc);
    if (!c)
        return 0;
    const QPrinter &p = *c->printer;
    switch (index) {
    case HORZSIZE:
        // Whole millimetres, truncated toward zero: a 199.9 mm width reports 199.
        return static_cast<int>(PaintRectMm(p).width());
    case VERTSIZE:
        return static_cast<int>(PaintRectMm(p).height());
    case HORZRES:
        // For example, 200 mm at 600 dpi is about 4724 pixels.
        return PaintRectPx(p).width();
    case VERTRES:
        return PaintRectPx(p).height();
    case LOGPIXELSX:
    case LOGPIXELSY:
        return p.resolution();
    default:
        return 0;
    }
}

// ---- fonts -------------------------------------------------------------------

HFONT CreateFontIndirect(const LOGFONT *font)
{
    if (!font || font->lfHeight <= 0)
        return 0;
    // The face name is read up to LF_FACESIZE bytes, so a full array with no terminator is still
    // bounded.
    QFont f(QString::fromLatin1(font->lfFaceName, static_cast<qsizetype>(strnlen(font->lfFaceName, LF_FACESIZE))));
    // Only the family bits in the high nibble are compared; the pitch bits are ignored.
    if ((font->lfPitchAndFamily & 0xF0) == FF_SWISS)
        f.setStyleHint(QFont::SansSerif);
    // A weight of 0 or less means normal (400). Other values are clamped to Qt's 100 to 900 range,
    // so 1000 becomes 900.
    f.setWeight(static_cast<QFont::Weight>(std::clamp(font->lfWeight > 0 ? font->lfWeight : 400, 100, 900)));
    f.setItalic(font->lfItalic != 0);
    f.setUnderline(font->lfUnderline != 0);
    // The height is the whole cell; Qt's pixel size is the em, a little less.
    f.setPixelSize(font->lfHeight);
    const qreal cell = QFontMetricsF(f).height();
    if (cell > font->lfHeight)
        f.setPixelSize(std::max(1, static_cast<int>(std::lround(font->lfHeight * font->lfHeight / cell))));
    std::lock_guard lock(R().mutex);
    int h = R().nextFont++;
    R().fonts[h] = f;
    return h;
}

HGDIOBJ SelectObject(HDC hdc, HGDIOBJ object)
{
    // Context and font are looked up under one lock, so neither can be deleted between the two
    // lookups.
    std::lock_guard lock(R().mutex);
    auto c = R().contexts.find(hdc);
    auto f = R().fonts.find(object);
    if (c == R().contexts.end() || f == R().fonts.end())
        return 0;
    Context &ctx = *c->second;
    // After Adopt, a context always has its stock font, so the previous font returned is nonzero
    // for adopted contexts.
    const HGDIOBJ previous = ctx.font;
    ctx.font = object;
    // The font is copied, so a later DeleteObject leaves this context's font usable.
    ctx.qfont = f->second;
    ctx.hasFont = true;
    if (ctx.painter && ctx.painter->isActive())
        ctx.painter->setFont(ctx.qfont);
    return previous;
}

int DeleteObject(HGDIOBJ object)
{
    std::lock_guard lock(R().mutex);
    // Erasing from the table does not touch contexts that hold a copy of the font. An unknown or
    // already deleted handle returns 0.
    return R().fonts.erase(object) ? 1 : 0;
}

// ---- drawing -------------------------------------------------------------------

int GetTextExtentPoint32(HDC hdc, const char *text, int length, SIZE *size)
{
    Context *c = Find(hdc);
    if (!c || !c->hasFont || !size || !text || length < 0)
        return 0;
    QFontMetricsF fm = Metrics(*c);
    // Both sizes are rounded up to whole pixels, so the box never clips the text. A zero length
    // gives width 0 and the font's full height.
    size->cx = static_cast<long>(std::ceil(fm.horizontalAdvance(Text(text, length))));
    size->cy = static_cast<long>(std::ceil(fm.height()));
    return 1;
}

int TextOut(HDC hdc, int x, int y, const char *text, int length)
{
    Context *c = Find(hdc);
    if (!Drawing(c))
        return 0;
    c->painter->setFont(c->qfont);
    QFontMetricsF fm(c->qfont, c->painter->device());
    // Callers give the top-left corner, so the font's ascent is added to reach the baseline that
    // QPainter::drawText expects.
    c->painter->drawText(QPointF(x, y + fm.ascent()), Text(text, length));
    return 1;
}

int Rectangle(HDC hdc, int left, int top, int right, int bottom)
{
    Context *c = Find(hdc);
    if (!Drawing(c))
        return 0;
    c->painter->setBrush(Qt::NoBrush);
    // The right and bottom edges are exclusive: (10, 10, 20, 20) outlines pixels 10 through 19,
    // with no fill.
    c->painter->drawRect(QRectF(QPointF(left, top), QPointF(right - 1, bottom - 1)));
    return 1;
}

int MoveToEx(HDC hdc, int x, int y, POINT *previous)
{
    Context *c = Find(hdc);
    if (!c)
        return 0;
    // The previous position is truncated to whole pixels. This call needs no open page or
    // document.
    if (previous) {
        previous->x = static_cast<long>(c->pen.x());
        previous->y = static_cast<long>(c->pen.y());
    }
    c->pen = QPointF(x, y);
    return 1;
}

int LineTo(HDC hdc, int x, int y)
{
    Context *c = Find(hdc);
    if (!Drawing(c))
        return 0;
    c->painter->drawLine(c->pen, QPointF(x, y));
    // The end point becomes the new pen position, so successive LineTo calls draw a connected
    // polyline.
    c->pen = QPointF(x, y);
    return 1;
}

// ---- documents and pages -----------------------------------------------------

int StartDoc(HDC hdc, const DOCINFO *doc)
{
    Context *c = Find(hdc);
    if (!c || c->docOpen)
        return 0;
    // A missing DOCINFO or name gives the document an empty name.
    c->printer->setDocName(QString::fromUtf8(doc && doc->lpszDocName ? doc->lpszDocName : ""));
    c->painter = std::make_unique<QPainter>();
    // If begin fails, the painter is dropped and docOpen stays false, so StartDoc can be tried
    // again.
    if (!c->painter->begin(c->printer.get())) {
        c->painter.reset();
        return 0;
    }
    // a thin pen of about a quarter millimetre, as a printer's default
    QPen pen(Qt::black);
    // For example, 600 dpi gives 6 pixels, which is 0.254 mm. On low resolutions the width is held
    // at 1 pixel.
    pen.setWidthF(std::max(1.0, c->printer->resolution() / 100.0));
    c->painter->setPen(pen);
    if (c->hasFont)
        c->painter->setFont(c->qfont);
    c->docOpen = true;
    c->firstPage = true;
    c->pageOpen = false;
    return 1;
}

int StartPage(HDC hdc)
{
    Context *c = Find(hdc);
    if (!c || !c->docOpen || c->pageOpen)
        return 0;
    // QPainter::begin opened the first page already
    if (!c->firstPage && !c->printer->newPage())
        return 0;
    // For example, StartPage, EndPage, StartPage calls newPage only once.
    c->firstPage = false;
    c->pageOpen = true;
    return 1;
}

int EndPage(HDC hdc)
{
    Context *c = Find(hdc);
    if (!c || !c->pageOpen)
        return 0;
    // Only the flag changes; the page is finished by the next newPage or by EndDoc.
    c->pageOpen = false;
    return 1;
}

int EndDoc(HDC hdc)
{
    Context *c = Find(hdc);
    if (!c || !c->docOpen)
        return 0;
    c->pageOpen = false;
    c->docOpen = false;
    // Ending the painter finishes the output; if it fails, the result is 0. Either way, the
    // context can start a new document.
    const bool ok = c->painter->end();
    c->painter.reset();
    return ok ? 1 : 0;
}

int AbortDoc(HDC hdc)
{
    Context *c = Find(hdc);
    if (!c || !c->docOpen)
        return 0;
    // The abort comes before end, so the unfinished output is discarded rather than sent.
    c->printer->abort();
    c->painter->end();
    c->painter.reset();
    c->docOpen = false;
    c->pageOpen = false;
    return 1;
}
