// The printing layer on a PDF file: dialog answers, metrics, fonts and
// text, pages, control printing.
#include "support/print_fixture.h"

#include <filesystem>

using namespace printtest;

namespace {

// Gives these tests their own suite name; set-up, tear-down and the responder all come from
// PrintTest.
class PrintPlatform : public PrintTest {};

TEST_F(PrintPlatform, DialogCancelOrPdf)
{
    // The queued cancel makes PrintDlg return 0 and leave hDC at 0, even though PD_RETURNDC asked
    // for a context.
    responder->QueueCancel();
    PRINTDLG pd;
    pd.Flags = PD_RETURNDC;
    EXPECT_EQ(0, PrintDlg(&pd));
    EXPECT_EQ(0, pd.hDC);
    ASSERT_EQ(1u, responder->Shown().size());
    EXPECT_EQ(ui::PopupKind::Print, responder->Shown()[0].kind);
    EXPECT_TRUE(responder->Shown()[0].openPrintDialog) << "a toolkit view opens the dialog itself";

    // OpenPdfContext queues the path as the dialog's text answer, so this dialog is accepted and
    // hands out a context.
    const HDC hdc = OpenPdfContext(Pdf());
    ASSERT_NE(0, hdc);
    // A4 less 5 mm all round, at the printer's resolution
    EXPECT_EQ(200, GetDeviceCaps(hdc, HORZSIZE));
    EXPECT_EQ(287, GetDeviceCaps(hdc, VERTSIZE));
    const int dpi = GetDeviceCaps(hdc, LOGPIXELSY);
    EXPECT_GE(dpi, 300);
    // Worked: at 300 dpi, 200 mm is 200 * 300 / 25.4, about 2362 pixels. The tolerance dpi / 25.4
    // is one millimetre's worth of pixels, about 12 here.
    EXPECT_NEAR(200 * dpi / 25.4, GetDeviceCaps(hdc, HORZRES), dpi / 25.4);
    EXPECT_NEAR(287 * dpi / 25.4, GetDeviceCaps(hdc, VERTRES), dpi / 25.4);
    // An index the context does not know yields 0 rather than an error.
    EXPECT_EQ(0, GetDeviceCaps(hdc, 12345));
    EXPECT_EQ(1, DeleteDC(hdc));
    // A handle is released once: the second delete returns 0, and after that the stale handle
    // answers 0 to every query.
    EXPECT_EQ(0, DeleteDC(hdc));
    EXPECT_EQ(0, GetDeviceCaps(hdc, HORZRES));
    EXPECT_FALSE(std::filesystem::exists(Pdf())) << "no document, no file";
}

TEST_F(PrintPlatform, FontsMeasureAndDraw)
{
    const HDC hdc = OpenPdfContext(Pdf());
    ASSERT_NE(0, hdc);
    const int dpi = GetDeviceCaps(hdc, LOGPIXELSY);
    LOGFONT lf;
    // dpi / 6 pixels is a sixth of an inch; at 300 dpi that is 50 pixels, which the cell height is
    // later checked against.
    lf.lfHeight = dpi / 6;
    std::strcpy(lf.lfFaceName, "Arial");
    const HFONT normal = CreateFontIndirect(&lf);
    lf.lfWeight = FW_BOLD;
    const HFONT bold = CreateFontIndirect(&lf);
    // A zero height is refused here, so the call returns 0 instead of a font.
    lf.lfHeight = 0;
    EXPECT_EQ(0, CreateFontIndirect(&lf));
    ASSERT_NE(0, normal);
    ASSERT_NE(0, bold);

    EXPECT_NE(0, SelectObject(hdc, normal)) << "the context starts with a font of its own";
    SIZE a, b, wide;
    ASSERT_NE(0, GetTextExtentPoint32(hdc, "TestCheck", 9, &a));
    ASSERT_NE(0, GetTextExtentPoint32(hdc, "TestCheck TestCheck", 19, &b));
    // Two words and a blank must measure more than 1.5 times one word. A width that did not grow
    // with the text would fail this check.
    EXPECT_GT(b.cx, a.cx * 3 / 2);
    EXPECT_NEAR(dpi / 6, a.cy, 2) << "the height is the whole cell";
    // SelectObject returns the font it replaces, which is the normal one selected just before.
    EXPECT_EQ(normal, SelectObject(hdc, bold));
    ASSERT_NE(0, GetTextExtentPoint32(hdc, "TestCheck", 9, &wide));
    EXPECT_GT(wide.cx, a.cx);
    EXPECT_EQ(0, SelectObject(hdc, 9999));

    // Drawing is refused until StartPage has opened a page.
    EXPECT_EQ(0, TextOut(hdc, 10, 10, "x", 1)) << "no page yet";
    DOCINFO doc;
    doc.lpszDocName = "Test";
    ASSERT_GT(StartDoc(hdc, &doc), 0);
    // A second StartDoc while a document is already open on the context returns 0.
    EXPECT_EQ(0, StartDoc(hdc, &doc));
    for (const char *text : {"First page", "Second page"}) {
        ASSERT_GT(StartPage(hdc), 0);
        EXPECT_NE(0, TextOut(hdc, 100, 100, text, static_cast<int>(std::strlen(text))));
        EXPECT_NE(0, Rectangle(hdc, 50, 50, 2000, 400));
        EXPECT_NE(0, MoveToEx(hdc, 50, 500, nullptr));
        EXPECT_NE(0, LineTo(hdc, 2000, 500));
        ASSERT_GT(EndPage(hdc), 0);
    }
    EXPECT_GT(EndDoc(hdc), 0);
    EXPECT_NE(0, DeleteObject(normal));
    EXPECT_NE(0, DeleteObject(bold));
    // Bold was already deleted on the line before, so this call returns 0.
    EXPECT_EQ(0, DeleteObject(bold));
    DeleteDC(hdc);

    // PdfPages splits the text at form feeds, so two entries mean both EndPage calls reached the
    // file.
    const std::vector<std::string> pages = PdfPages(Pdf());
    ASSERT_EQ(2u, pages.size());
    EXPECT_NE(std::string::npos, pages[0].find("First page"));
    EXPECT_NE(std::string::npos, pages[1].find("Second page"));
}

TEST_F(PrintPlatform, RefusedDocument)
{
    // The directory "missing" is never created under root_, so the file cannot be written. The
    // context still opens, and the failure shows from StartDoc on.
    const HDC hdc = OpenPdfContext((root_ / "missing" / "out.pdf").string());
    ASSERT_NE(0, hdc);
    DOCINFO doc;
    EXPECT_LE(StartDoc(hdc, &doc), 0);
    EXPECT_LE(StartPage(hdc), 0);
    EXPECT_LE(EndDoc(hdc), 0);
    DeleteDC(hdc);
}

TEST_F(PrintPlatform, TreeControlAsShown)
{
    // The child under item 0 is collapsed on the next line, so its label must be absent from the
    // print-out.
    InsertTreeItem(panel7, PANEL7_TREE, VAL_CHILD, 0, VAL_LAST, "Hidden child", nullptr, 0);
    SetTreeItemAttribute(panel7, PANEL7_TREE, 0, ATTR_COLLAPSED, 1);
    const int memory = InsertTreeItem(panel7, PANEL7_TREE, VAL_CHILD, -1, VAL_LAST, "Memory 1:", nullptr, 0);
    const int row = InsertTreeItem(panel7, PANEL7_TREE, VAL_CHILD, memory, VAL_LAST, "Fault A", nullptr, 0);
    // Cells 1 and 2 of the row carry the value and the unit, which must be printed beside the
    // row's label.
    SetTreeCellAttribute(panel7, PANEL7_TREE, row, 1, ATTR_LABEL_TEXT, "42");
    SetTreeCellAttribute(panel7, PANEL7_TREE, row, 2, ATTR_LABEL_TEXT, "ms");

    // Control 99 does not exist on panel7, and PrintCtrl reports that as -2.
    EXPECT_EQ(-2, PrintCtrl(panel7, 99, Pdf().c_str(), 1, 0));
    responder->QueueCancel();
    // With an empty file name the dialog's answer decides. A cancel gives -1 and no file is
    // written.
    EXPECT_EQ(-1, PrintCtrl(panel7, PANEL7_TREE, "", 1, 1));
    EXPECT_FALSE(std::filesystem::exists(Pdf()));

    responder->QueueText(Pdf());
    ASSERT_EQ(0, PrintCtrl(panel7, PANEL7_TREE, "", 1, 1));
    const std::string text = PdfText(Pdf());
    // "Error Memory:" is not inserted in this test, so it comes from the tree as the fixture built
    // it.
    EXPECT_NE(std::string::npos, text.find("Error Memory:")) << text;
    EXPECT_NE(std::string::npos, text.find("Memory 1:"));
    EXPECT_NE(std::string::npos, text.find("Fault A"));
    EXPECT_NE(std::string::npos, text.find("42"));
    EXPECT_NE(std::string::npos, text.find("ms"));
    EXPECT_EQ(std::string::npos, text.find("Hidden child")) << "collapsed";
}

}  // namespace
