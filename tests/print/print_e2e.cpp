// The Print command end to end: trees filled by the real tree code from a
// configuration and a parameter file, printed into a PDF through the print
// dialog, read back with poppler.
#include "support/print_fixture.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include "app/device.h"
#include "app/listboxtools.h"
#include "print/print_function.h"
#include "print/print_parameter.h"
#include "print/print_subroutines.h"
#include "support/file_support.h"

using namespace printtest;
using namespace treetest;

namespace {

// The message PrintParameter shows when neither a device nor a parameter file is loaded; the
// NothingPrinted test compares the popup's text with it.
const char kNothingLoaded[] = "Load parameterfile or connect device\nbefore use \"Print\"!";

// Replaces the first occurrence only; a missing piece fails the test, but being an ASSERT in a
// void helper it ends only this helper, not the caller.
void Replace(std::string &text, const std::string &from, const std::string &to)
{
    const std::size_t at = text.find(from);
    ASSERT_NE(std::string::npos, at) << from;
    text.replace(at, from.size(), to);
}

// Index of the page that holds needle, -1 when none.
int PageOf(const std::vector<std::string> &pages, const std::string &needle)
{
    for (std::size_t i = 0; i < pages.size(); ++i)
        if (pages[i].find(needle) != std::string::npos)
            return static_cast<int>(i);
    return -1;
}

// Fixture for the Print command: fills panel10's tree with identity and parameter rows and
// panel7's tree with fault rows, then prints them into a PDF read back as text or XML.
class PrintOut : public PrintTest {
protected:
    // The small device's configuration, with extra parameters 100, 101, ...
    // in the group "Measurements" when asked for.
    void LoadConfiguration(int extra)
    {
        // The configuration is edited in memory: each extra parameter n needs a German and an
        // English name, a German and an English help text and a record, each inserted right after
        // the matching entry of parameter 50.
        std::string text = ReadBytes(fs::path(kFixtures) / kSmall);
        std::string de, en, deHelp, enHelp, records;
        for (int i = 0; i < extra; ++i) {
            const std::string n = std::to_string(100 + i);
            de += n + "\tZusatzparameter " + n + "\r\n";
            en += n + "\tExtra parameter " + n + "\r\n";
            deHelp += n + "\tHilfe " + n + "\r\n";
            enHelp += n + "\tHelp " + n + "\r\n";
            records += n + "\t0\t9999\t0\t1\t512\tV\t0\t" + n + "\r\n";
        }
        // The number after the line "34" grows with the extra entries, for example from 10 to 130
        // for 120 extra parameters.
        Replace(text, "\r\n34\r\n10\r\n5\r\n", "\r\n34\r\n" + std::to_string(10 + extra) + "\r\n5\r\n");
        Replace(text, "50\tIntern\r\n", "50\tIntern\r\n" + de);
        Replace(text, "50\tInternal\r\n", "50\tInternal\r\n" + en);
        Replace(text, "50\tNur intern\r\n", "50\tNur intern\r\n" + deHelp);
        Replace(text, "50\tInternal only\r\n", "50\tInternal only\r\n" + enHelp);
        Replace(text, "50\t0\t100\t0\t1\t1\t-\t0\t50\r\n", "50\t0\t100\t0\t1\t1\t-\t0\t50\r\n" + records);
        // Written in binary mode so the "\r\n" line ends reach the file unchanged.
        std::ofstream(conf_ / kSmall, std::ios::binary) << text;
    }

    // Opens valid.ozr offline as the Open command does and fills the trees:
    // identity rows, the "File:" row, the parameter tree, the fault memory
    // with values.
    void OpenParameterFile(int extra = 0)
    {
        LoadConfiguration(extra);
        char name[CONFIG_NAME_WIDTH] = {};
        char path[FILE_NAME_WIDTH] = {};
        std::snprintf(path, sizeof path, "%s", VELTRANO_FIXTURES "/ozr/valid.ozr");
        lVar = 1;
        // Anything the loading code writes to stderr is collected here and shown in the failure
        // message if the configuration does not load.
        testing::internal::CaptureStderr();
        ASSERT_EQ(0, OpenParameterfile(name, path, 1));
        const int loaded = OpenConfigFile(name, nullptr);
        ASSERT_EQ(0, loaded) << testing::internal::GetCapturedStderr();
        ASSERT_EQ(0, ReadParaFile(path, nullptr));
        lVar = 1;
        for (ConfigParameter &d : pConfigPara)
            d.sigDigits = 6;
        for (ParaListEntry &e : pParalist)
            if (e.paraNumber >= 100) {
                e.listFlags &= ~LF_UNAVAILABLE;
                e.digitValue = e.paraNumber * 2;
            }
        ASSERT_EQ(0, FillSoftHardIdTree(lVar));
        // The root item's label is what the print header shows in bold as the device name.
        SetTreeItemAttribute(panel10, PANEL10_TREE, 0, ATTR_LABEL_TEXT, "Test Drive ZX");
        // A "File:" row below the root with the file name in cell 1; the header prints it as
        // "File: valid.ozr".
        const int file = InsertTreeItem(panel10, PANEL10_TREE, VAL_CHILD, 0, VAL_LAST, "File:", nullptr, 3);
        SetTreeCellAttribute(panel10, PANEL10_TREE, file, 1, ATTR_LABEL_TEXT, "valid.ozr");
        FillListTree(panel10, admin, lVar, 0);

        // The fault parameters come from the file opened for kSmall; it stays open until
        // CheckFaultParameter has read it.
        std::FILE *f = OpenBehindPfile(kSmall);
        ASSERT_NE(nullptr, f);
        ASSERT_EQ(0, CheckFaultParameter(lVar, panel7, &amtFltPar, f, 1));
        std::fclose(f);
        // Parameter 40 gets 1 and every other fault value 9 before FillOnlineList shows them in
        // panel7's tree, so the fault section has values and is printed.
        for (ParaListEntry &e : ptrFaultValues)
            e.digitValue = e.paraNumber == 40 ? 1 : 9;
        FillOnlineList(ptrFaultValues.data(), amtFltPar, panel7, PANEL7_TREE);
        const std::string shown = testing::internal::GetCapturedStderr();
        EXPECT_EQ("", shown);
    }

    // Prints through the Print command into out.pdf.
    void Print()
    {
        // The queued text answers the print dialog with the PDF path, so PrintParameter writes the
        // job into that file.
        responder->QueueText(Pdf());
        PrintParameter(0, MENU_FILE_PRINT, nullptr, 0);
    }

    // Every page shows its number and the page total in its header.
    static void ExpectPageNumbers(const std::vector<std::string> &pages)
    {
        for (std::size_t i = 0; i < pages.size(); ++i) {
            // The header must hold "i/N", e.g. "2/4" on the second of four pages; only the first
            // line of each page's text is searched.
            const std::string number = std::to_string(i + 1) + "/" + std::to_string(pages.size());
            const std::string firstLine = pages[i].substr(0, pages[i].find('\n'));
            EXPECT_NE(std::string::npos, firstLine.find(number)) << "page " << i + 1 << ": " << firstLine;
        }
    }

    // A parameter tree of rows "Row 001", ... and a fault tree of rows
    // "Fault 01", ...; the fault rows carry a value only when asked for.
    void HandMadeTrees(int rows, int faults, bool faultValues, bool file)
    {
        // Software and hardware id rows with the values 34 and 7 in cell 1, printed in the header
        // as "Software id: 34" and "Hardware id: 7".
        InsertTreeItem(panel10, PANEL10_TREE, VAL_CHILD, 0, VAL_LAST, "Software id:", nullptr, -2);
        SetTreeCellAttribute(panel10, PANEL10_TREE, 1, 1, ATTR_LABEL_TEXT, "34");
        InsertTreeItem(panel10, PANEL10_TREE, VAL_CHILD, 0, VAL_LAST, "Hardware id:", nullptr, -3);
        SetTreeCellAttribute(panel10, PANEL10_TREE, 2, 1, ATTR_LABEL_TEXT, "7");
        if (file) {
            InsertTreeItem(panel10, PANEL10_TREE, VAL_CHILD, 0, VAL_LAST, "File:", nullptr, 3);
            SetTreeCellAttribute(panel10, PANEL10_TREE, 3, 1, ATTR_LABEL_TEXT, "hand.ozr");
            // With file set, the file text box gets two lines, so the print has a "File Info:"
            // section.
            ResetTextBox(panel3, FileTextBox(), "Hand-made text.\nSecond line.");
        }
        const int head = ItemByLabel(panel10, PANEL10_TREE, "Parameter:");
        for (int i = 1; i <= rows; ++i) {
            char label[16];
            std::snprintf(label, sizeof label, "Row %03d", i);
            const int item = InsertTreeItem(panel10, PANEL10_TREE, VAL_CHILD, head, VAL_LAST, label, nullptr, i);
            // Each row's value is its own number with the unit V, so a printed line shows whether
            // label and value stayed together.
            SetTreeCellAttribute(panel10, PANEL10_TREE, item, 1, ATTR_LABEL_TEXT, std::to_string(i).c_str());
            SetTreeCellAttribute(panel10, PANEL10_TREE, item, 2, ATTR_LABEL_TEXT, "V");
        }
        for (int i = 1; i <= faults; ++i) {
            char label[24];
            std::snprintf(label, sizeof label, "Fault %02d", i);
            const int item = InsertTreeItem(panel7, PANEL7_TREE, VAL_CHILD, 0, VAL_LAST, label, nullptr, i);
            SetTreeCellAttribute(panel7, PANEL7_TREE, item, 2, ATTR_LABEL_TEXT, "s");
            // Only the last fault row gets a value; the fault section is printed only when a row
            // has one, as SectionsLeftOutWithoutContent checks.
            if (faultValues && i == faults)
                SetTreeCellAttribute(panel7, PANEL7_TREE, item, 1, ATTR_LABEL_TEXT, "5");
        }
    }

    // Lines per page as the job estimates them.
    int LinesPerPage()
    {
        // Measured on a separate measure.pdf, so the PDF the print writes is untouched; perPage is
        // filled by DetectAmountPages for a body m.bodyHeight high in the base font.
        const HDC hdc = OpenPdfContext(Pdf("measure.pdf"));
        PageMetrics m;
        EXPECT_EQ(0, GetPageMetrics(hdc, &m));
        PrintFont base(m.fontHeight, 300);
        SelectObject(hdc, base.handle());
        int perPage = 0;
        EXPECT_EQ(1, DetectAmountPages(hdc, 0, m.bodyHeight, &perPage));
        DeleteDC(hdc);
        return perPage;
    }
};

TEST_F(PrintOut, ParameterFileWithFaultsAndText)
{
    OpenParameterFile();
    Print();

    const std::vector<std::string> pages = PdfPages(Pdf());
    ASSERT_EQ(1u, pages.size()) << PdfText(Pdf());
    const std::string &page = pages[0];
    ExpectPageNumbers(pages);
    for (const char *text : {"Test Drive ZX", "Software id: 34", "Hardware id: 7", "File: valid.ozr", "Parameter:",
                             "Drive", "Operating mode", "Measurements", "Error Memory:", "Last fault",
                             "Overcurrent", "Fault time", "File Info:", "Commissioning set, line A.",
                             "Checked by service."})
        EXPECT_NE(std::string::npos, page.find(text)) << text << "\n" << page;
    // Date and time in the form dd.mm.yyyy - hh:mm belong in the header.
    EXPECT_TRUE(std::regex_search(page, std::regex(R"(\d\d\.\d\d\.\d{4} - \d\d:\d\d)"))) << "date and time";
    EXPECT_TRUE(std::regex_search(page, std::regex(R"(Operating mode +On)"))) << page;
    EXPECT_TRUE(std::regex_search(page, std::regex(R"(Operating hours +100000 h)"))) << page;
    EXPECT_EQ(std::string::npos, page.find("OFFLINE")) << "the root prints its name only";

    // header, then the sections in order
    const std::size_t date = page.find(" - ");
    EXPECT_LT(page.find("File: valid.ozr"), date);
    EXPECT_LT(date, page.find("Parameter:"));
    EXPECT_LT(page.find("Fault time"), page.find("File Info:"));
    EXPECT_LT(page.find("Measurements"), page.find("Error Memory:"));

    // poppler's XML marks bold text with <b>: headings, the device name and the page number are
    // bold, parameter rows and the file text are not.
    const std::string xml = PdfXml(Pdf());
    for (const char *bold : {"<b>Drive</b>", "<b>Measurements</b>", "<b>Test Drive ZX</b>", "<b>File Info:</b>",
                             "<b>1/1</b>"})
        EXPECT_NE(std::string::npos, xml.find(bold)) << bold;
    EXPECT_EQ(std::string::npos, xml.find("<b>010")) << "parameter rows are not bold";
    EXPECT_EQ(std::string::npos, xml.find("<b>Commissioning"));

    char box[256] = {};
    GetCtrlVal(panel3, FileTextBox(), box, sizeof box);
    // The box was empty before printing and now starts with the 46 characters of the file's two
    // text lines.
    EXPECT_EQ(std::string("Commissioning set, line A.\nChecked by service."), std::string(box).substr(0, 46))
        << "the empty box took the file's text";
}

TEST_F(PrintOut, LongListsRunOntoFurtherPages)
{
    // 120 extra parameters, 100 to 219, and 70 text lines, 101 to 170, run over at least four
    // pages.
    OpenParameterFile(120);
    std::string text;
    for (int i = 1; i <= 70; ++i)
        text += "Text line " + std::to_string(100 + i) + "\n";
    ResetTextBox(panel3, FileTextBox(), text.c_str());
    Print();

    const std::vector<std::string> pages = PdfPages(Pdf());
    ASSERT_GE(pages.size(), 4u);
    ExpectPageNumbers(pages);
    const std::string all = PdfText(Pdf());
    for (int i = 100; i < 220; ++i)
        EXPECT_EQ(1, Count(all, "Extra parameter " + std::to_string(i) + " ")) << i;
    for (int i = 101; i <= 170; ++i)
        EXPECT_EQ(1, Count(all, "Text line " + std::to_string(i))) << i;
    EXPECT_EQ(1, Count(all, "Error Memory:"));
    EXPECT_EQ(1, Count(all, "File Info:")) << "the heading is not repeated";
    EXPECT_LT(all.find("Extra parameter 219"), all.find("Error Memory:"));
    EXPECT_LT(all.find("Fault time"), all.find("File Info:"));
    for (const std::string &page : pages)
        EXPECT_EQ(1, Count(page, "Software id: 34")) << "every page has the header";

    // The last text line must be on the final page: the page total fixed up front in "i/N" had
    // room for everything and left no empty page.
    const int lastText = PageOf(pages, "Text line 170");
    EXPECT_EQ(static_cast<int>(pages.size()) - 1, lastText) << "the estimate holds everything";
    EXPECT_LT(PageOf(pages, "File Info:"), lastText) << "the text continues on the next page";
    EXPECT_GT(PageOf(pages, "Extra parameter 219"), 0);
}

TEST_F(PrintOut, EveryRowAndTextLineOfALongSetIsPrintedOnce)
{
    // 23 pages, of which the line-count estimate counted 22 on this layout:
    // the file text's second line was printed on none.
    constexpr int kRows = 1096;
    // 1096 numbered rows and the two-line file text, no faults.
    HandMadeTrees(kRows, 0, false, true);
    Print();

    const std::vector<std::string> pages = PdfPages(Pdf());
    ASSERT_GT(pages.size(), 22u);
    ExpectPageNumbers(pages);
    std::map<int, int> printed;
    // pdftotext may close the blank between a short value and its unit
    const std::regex row(R"(^\s*Row (\d+)\s+(\d+) ?V\s*$)");
    for (const std::string &page : pages) {
        std::istringstream lines(page);
        for (std::string line; std::getline(lines, line);) {
            std::smatch m;
            if (std::regex_match(line, m, row)) {
                ++printed[std::stoi(m[1])];
                EXPECT_EQ(std::stoi(m[1]), std::stoi(m[2])) << line;
            }
        }
    }
    // Every row number appears, and the loop below checks each appears exactly once.
    ASSERT_EQ(static_cast<std::size_t>(kRows), printed.size());
    for (const auto &[number, times] : printed)
        EXPECT_EQ(1, times) << "Row " << number;
    const std::string all = PdfText(Pdf());
    EXPECT_EQ(1, Count(all, "File Info:"));
    EXPECT_EQ(1, Count(all, "Hand-made text."));
    EXPECT_EQ(1, Count(all, "Second line."));
    // The file text's last line must be on the last page, so no page follows it and none was
    // counted without it.
    EXPECT_EQ(static_cast<int>(pages.size()) - 1, PageOf(pages, "Second line.")) << "no page after the last line";
}

// Left edge and width of each text element of the PDF that holds needle.
std::vector<std::pair<int, int>> TextBoxes(const std::string &xml, const std::string &needle)
{
    std::vector<std::pair<int, int>> boxes;
    // Captures the left and width attributes and the text, which may contain a <b> opening tag, so
    // bold elements are found as well.
    const std::regex element(R"re(<text top="\d+" left="(\d+)" width="(\d+)"[^>]*>([^<]*(<b>)?[^<]*)(</b>)?</text>)re");
    for (auto it = std::sregex_iterator(xml.begin(), xml.end(), element); it != std::sregex_iterator(); ++it)
        if ((*it)[3].str().find(needle) != std::string::npos)
            boxes.push_back({std::stoi((*it)[1]), std::stoi((*it)[2])});
    return boxes;
}

TEST_F(PrintOut, LongFileTextLinesWrapInsideTheFrameAndCountForThePages)
{
    // the parameter rows leave a few lines on the first page; each text line
    // wraps into three or more, which the page estimate must know of
    const int perPage = LinesPerPage();
    HandMadeTrees(perPage - 14, 0, false, true);
    std::string text;
    for (int i = 1; i <= 6; ++i) {
        text += "Para" + std::to_string(i);
        // Each line is "ParaN" and 40 words "wordNW", far wider than the frame, so it has to wrap.
        for (int w = 0; w < 40; ++w)
            text += " word" + std::to_string(i) + std::to_string(w);
        text += "\n";
    }
    // The last line uses Windows-1252 bytes; the text read back from the PDF must hold the same
    // characters as UTF-8.
    text += "Windows text f\xFCr den K\xFChler";
    ResetTextBox(panel3, FileTextBox(), text.c_str());
    Print();

    const std::vector<std::string> pages = PdfPages(Pdf());
    ASSERT_EQ(2u, pages.size()) << PdfText(Pdf());
    ExpectPageNumbers(pages);
    const std::string all = PdfText(Pdf());
    std::map<std::string, int> words;
    std::istringstream tokens(all);
    // Counting whitespace-separated tokens: each word exactly once means no piece of a wrapped
    // line was lost or repeated.
    for (std::string token; tokens >> token;)
        ++words[token];
    for (int i = 1; i <= 6; ++i)
        for (int w = 0; w < 40; ++w)
            EXPECT_EQ(1, words["word" + std::to_string(i) + std::to_string(w)]) << "word " << i << "/" << w;
    EXPECT_NE(std::string::npos, all.find("Windows text f\xC3\xBCr den K\xC3\xBChler")) << all;

    // every piece ends inside the frame: x 22 mm is "File Info:", x 140 mm a value
    const std::string xml = PdfXml(Pdf());
    const auto heading = TextBoxes(xml, "File Info:");
    const auto value = TextBoxes(xml, "1 V");
    ASSERT_EQ(1u, heading.size());
    ASSERT_FALSE(value.empty());
    // Pixels per millimetre from two known x positions, "File Info:" at 22 mm and the value column
    // at 140 mm; e.g. lefts 100 and 690 give 5 per mm and a right frame at 100 + 163 * 5 = 915.
    const double perMm = (value[0].first - heading[0].first) / (140.0 - 22.0);
    const double frameRight = heading[0].first + (185 - 22) * perMm;
    int pieces = 0;
    for (int i = 1; i <= 6; ++i)
        for (const auto &[left, width] : TextBoxes(xml, "word" + std::to_string(i))) {
            EXPECT_LE(left + width, frameRight) << "line " << i;
            ++pieces;
        }
    // Six lines, each wrapped into at least three pieces, make at least 18.
    EXPECT_GE(pieces, 18) << "every long line wrapped";
}

TEST_F(PrintOut, NothingPrinted)
{
    // neither device nor file: a message and no dialog
    responder->QueueYes();
    PrintParameter(0, MENU_FILE_PRINT, nullptr, 0);
    ASSERT_EQ(1u, responder->Shown().size());
    EXPECT_EQ(ui::PopupKind::Message, responder->Shown()[0].kind);
    EXPECT_EQ("Error! (misc_cvi 58)", responder->Shown()[0].title);
    EXPECT_EQ(kNothingLoaded, responder->Shown()[0].message);

    // With trees but a cancelled dialog, the dialog was shown and closed again, leaving no popup
    // open.
    HandMadeTrees(3, 0, false, false);
    responder->QueueCancel();
    PrintParameter(0, MENU_FILE_PRINT, nullptr, 0);
    EXPECT_EQ(ui::PopupKind::Print, responder->Shown().back().kind);
    EXPECT_EQ(0u, ui::OpenPopups().size());

    // the printer refuses the document
    responder->QueueText((root_ / "missing" / "out.pdf").string());
    PrintParameter(0, MENU_FILE_PRINT, nullptr, 0);

    // a tree without the "Parameter:" item starts no document
    DeleteListItem(panel10, PANEL10_TREE, ItemByLabel(panel10, PANEL10_TREE, "Parameter:"), -1);
    Print();
    // Neither the refused print nor the one without "Parameter:" left a PDF behind.
    EXPECT_FALSE(fs::exists(Pdf()));
    EXPECT_FALSE(fs::exists(root_ / "missing"));
}

TEST_F(PrintOut, SectionsLeftOutWithoutContent)
{
    const struct {
        const char *what;
        bool faultValues, file;
        bool faultsPrinted, filePrinted;
    } cases[] = {
        {"faults without values, no file", false, false, false, false},
        {"a value in the last fault row", true, false, true, false},
        {"a file loaded", false, true, false, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from cleared trees and an empty text box, and the old PDF is removed so
        // a print that writes nothing cannot pass on the previous case's file.
        ClearMainListControlls();
        ResetTextBox(panel3, FileTextBox(), "");
        HandMadeTrees(5, 4, c.faultValues, c.file);
        fs::remove(Pdf());
        Print();
        const std::vector<std::string> pages = PdfPages(Pdf());
        ASSERT_EQ(1u, pages.size());
        EXPECT_NE(std::string::npos, pages[0].find("Row 005"));
        // The fault section appears only with a value in a fault row, the file section only with
        // file text.
        EXPECT_EQ(c.faultsPrinted, pages[0].find("Error Memory:") != std::string::npos);
        EXPECT_EQ(c.faultsPrinted, pages[0].find("Fault 01") != std::string::npos);
        EXPECT_EQ(c.filePrinted, pages[0].find("File Info:") != std::string::npos);
        EXPECT_EQ(c.filePrinted, pages[0].find("Second line.") != std::string::npos);
    }
}

TEST_F(PrintOut, FaultSectionAfterTheParameterSection)
{
    const int perPage = LinesPerPage();
    ASSERT_GT(perPage, 10);
    // lines left on the parameter section's last page -> page of the fault heading
    const struct {
        int left;
        int faultPage;
    } cases[] = {{2, 1}, {3, 0}, {perPage, 1}};
    for (const auto &c : cases) {
        SCOPED_TRACE("lines left " + std::to_string(c.left));
        ClearMainListControlls();
        // "Parameter:" and its rows fill perPage - left lines
        HandMadeTrees(perPage - c.left - 1 + (c.left == perPage ? perPage : 0), 3, true, false);
        fs::remove(Pdf());
        Print();
        const std::vector<std::string> pages = PdfPages(Pdf());
        ASSERT_FALSE(pages.empty());
        ExpectPageNumbers(pages);
        EXPECT_EQ(c.faultPage, PageOf(pages, "Error Memory:"));
        // The last fault row on the last page: every fault row printed and no empty page after
        // them.
        EXPECT_EQ(static_cast<int>(pages.size()) - 1, PageOf(pages, "Fault 03")) << "nothing lost, no empty page";
    }
}

TEST_F(PrintOut, WideTextsShrinkThenShorten)
{
    HandMadeTrees(2, 0, false, false);
    // A 60-character value and a 155-character name are too wide even in the small font, so both
    // are shrunk and shortened; "Quite a long value text" fits and keeps the normal font.
    const std::string longValue(60, 'W');
    const std::string longName = "Name " + std::string(150, 'N');
    const int row = ItemByLabel(panel10, PANEL10_TREE, "Row 001");
    SetTreeCellAttribute(panel10, PANEL10_TREE, row, 1, ATTR_LABEL_TEXT, longValue.c_str());
    SetTreeItemAttribute(panel10, PANEL10_TREE, row, ATTR_LABEL_TEXT, longName.c_str());
    const int slightly = ItemByLabel(panel10, PANEL10_TREE, "Row 002");
    SetTreeCellAttribute(panel10, PANEL10_TREE, slightly, 1, ATTR_LABEL_TEXT, "Quite a long value text");
    Print();

    const std::string xml = PdfXml(Pdf());
    std::smatch value, name, small, normal;
    // The unit is optional in the pattern, so the value matches whether or not " V" survived the
    // cut.
    ASSERT_TRUE(std::regex_search(xml, value, std::regex(R"re(font="(\d+)">(W+)( V)?</text>)re"))) << xml;
    ASSERT_TRUE(std::regex_search(xml, name, std::regex(R"re(font="(\d+)">(Name N+)</text>)re"))) << xml;
    EXPECT_LT(value[2].length(), 60) << "shortened";
    EXPECT_GT(value[2].length(), 10);
    EXPECT_LT(name[2].length(), longName.size());
    EXPECT_EQ(value[1], name[1]) << "both in the small font";
    ASSERT_TRUE(std::regex_search(xml, normal, std::regex(R"re(font="(\d+)">Row 002</text>)re")));
    ASSERT_TRUE(std::regex_search(xml, small, std::regex(R"re(font="(\d+)">Quite a long value text V</text>)re")));
    EXPECT_NE(normal[1], value[1]);
    EXPECT_EQ(normal[1], small[1]) << "a text that fits keeps the normal font";
    std::smatch fontSmall, fontNormal;
    // fontspec maps a font id to its size, so the small font's size must be below the normal
    // one's.
    ASSERT_TRUE(std::regex_search(xml, fontSmall, std::regex("fontspec id=\"" + value[1].str() + "\" size=\"(\\d+)\"")));
    ASSERT_TRUE(std::regex_search(xml, fontNormal, std::regex("fontspec id=\"" + normal[1].str() + "\" size=\"(\\d+)\"")));
    EXPECT_LT(std::stoi(fontSmall[1]), std::stoi(fontNormal[1]));

    // the shortened texts keep 2 mm off what lies right of them, as the
    // file text keeps off the frame: the name off the value column at 140 mm,
    // the value off the right frame line at 185 mm
    const auto row2 = TextBoxes(xml, "Row 002");
    const auto shortened = TextBoxes(xml, value[2].str());
    const auto shortName = TextBoxes(xml, name[2].str());
    const auto value2 = TextBoxes(xml, "Quite a long value text");
    ASSERT_EQ(1u, row2.size());
    ASSERT_EQ(1u, shortened.size());
    ASSERT_EQ(1u, shortName.size());
    ASSERT_EQ(1u, value2.size());
    // The same millimetre scale as in the wrap test, from "Row 002" at 22 mm and its value at 140
    // mm; the right frame lies 45 mm right of the value column.
    const double perMm = (value2[0].first - row2[0].first) / (140.0 - 22.0);
    const double valueColumn = value2[0].first;
    const double frameRight = valueColumn + 45 * perMm;
    // Half a pixel of tolerance for rounding; the 5 mm lower bound shows the text was cut no
    // further than needed.
    EXPECT_LE(shortName[0].first + shortName[0].second, valueColumn - 2 * perMm + 0.5);
    EXPECT_GT(shortName[0].first + shortName[0].second, valueColumn - 5 * perMm) << "cut no more than needed";
    EXPECT_LE(shortened[0].first + shortened[0].second, frameRight - 2 * perMm + 0.5);
    EXPECT_GT(shortened[0].first + shortened[0].second, frameRight - 5 * perMm) << "cut no more than needed";
}

}  // namespace
