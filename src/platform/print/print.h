#pragma once
// Printing: the print dialog that hands out a printer context, the printer's
// metrics, fonts, text, rectangles and lines, documents and pages, and the
// printing of a tree control as shown.
//
// A printer context stands for one chosen printer (a system print queue or a
// PDF file) and carries one document at a time. Coordinates are device pixels
// of the printable area, from its top-left corner; text is placed by its
// top-left corner. Fonts are objects of their own, selected into a context.
// Call from the user-interface thread; the program and the tests run a Qt
// application object, without which no context is handed out.

typedef int HDC;        // printer context, 0 = none
typedef int HGDIOBJ;    // font (the only selectable object here), 0 = none
typedef HGDIOBJ HFONT;

// ---- print dialog ----------------------------------------------------------
enum {
    PD_NOSELECTION = 0x4,
    PD_NOPAGENUMS = 0x8,
    PD_RETURNDC = 0x100,
    PD_USEDEVMODECOPIESANDCOLLATE = 0x40000,   // copies and collation by the printer
};

struct PRINTDLG {
    unsigned Flags = 0;
    HDC hDC = 0;          // out: the chosen printer's context (PD_RETURNDC)
    int nFromPage = 1;
    int nToPage = 1;
    int nMinPage = 1;
    int nMaxPage = 1;
    int nCopies = 1;
};

// Shows the print dialog over the active panel. Nonzero when the user chose
// to print, with pd->hDC set; 0 when cancelled or when no printer could be
// set up (nothing to release).
int PrintDlg(PRINTDLG *pd);
// Ends any document still open (aborting it) and releases the context.
int DeleteDC(HDC hdc);

// ---- metrics ---------------------------------------------------------------
enum {
    HORZSIZE = 4,      // printable width in whole millimetres
    VERTSIZE = 6,      // printable height in whole millimetres
    HORZRES = 8,       // printable width in pixels
    VERTRES = 10,      // printable height in pixels
    LOGPIXELSX = 88,   // pixels per inch across
    LOGPIXELSY = 90,   // pixels per inch down
};
// The value, or 0 for a bad context or index.
int GetDeviceCaps(HDC hdc, int index);

// ---- fonts -------------------------------------------------------------------
enum { FW_LIGHT = 300, FW_NORMAL = 400, FW_BOLD = 700 };
enum { ANSI_CHARSET = 0, DEFAULT_CHARSET = 1 };
enum { FF_DONTCARE = 0x00, FF_SWISS = 0x20 };
enum { LF_FACESIZE = 32 };

struct LOGFONT {
    int lfHeight = 0;       // cell height in device pixels (ascent + descent)
    int lfWeight = FW_NORMAL;
    int lfItalic = 0;
    int lfUnderline = 0;
    int lfCharSet = DEFAULT_CHARSET;
    int lfPitchAndFamily = FF_DONTCARE;
    char lfFaceName[LF_FACESIZE] = {};
};

// A new font, 0 when the description cannot make one (height not positive).
HFONT CreateFontIndirect(const LOGFONT *font);
// Makes the object the context's font. The previously selected one (0 when
// the context had none), or 0 on failure.
HGDIOBJ SelectObject(HDC hdc, HGDIOBJ object);
// Deletes a font; a font still selected somewhere stays usable there until
// replaced. Nonzero on success.
int DeleteObject(HGDIOBJ object);

// ---- drawing -------------------------------------------------------------------
struct SIZE {
    long cx = 0;
    long cy = 0;
};
struct POINT {
    long x = 0;
    long y = 0;
};

// Width and height of the first length characters in the selected font.
// Nonzero on success; 0 without a font or context.
int GetTextExtentPoint32(HDC hdc, const char *text, int length, SIZE *size);
// These draw on the current page and return nonzero on success, 0 when no
// page is started.
int TextOut(HDC hdc, int x, int y, const char *text, int length);
int Rectangle(HDC hdc, int left, int top, int right, int bottom);
int MoveToEx(HDC hdc, int x, int y, POINT *previous);   // sets the pen position only
int LineTo(HDC hdc, int x, int y);

// ---- documents and pages -----------------------------------------------------
struct DOCINFO {
    const char *lpszDocName = nullptr;
};
// > 0 when the document started; <= 0 when the printer refused it.
int StartDoc(HDC hdc, const DOCINFO *doc);
// > 0 on success, <= 0 on failure.
int StartPage(HDC hdc);
int EndPage(HDC hdc);
int EndDoc(HDC hdc);
int AbortDoc(HDC hdc);

// ---- control printing ------------------------------------------------------
// Prints a tree control of the user-interface model as it is shown (labels
// indented by level, visible columns, bold items), over as many pages as its
// rows need. fileName non-empty prints into that PDF without a dialog;
// otherwise confirmDialog 1 asks with the print dialog first. scaling is
// ignored (the rows keep their size). 0 on success, -1 when cancelled or
// failed, -2 for a bad panel or control.
int PrintCtrl(int panel, int control, const char *fileName, int scaling, int confirmDialog);
