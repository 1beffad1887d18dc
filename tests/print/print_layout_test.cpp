// Column formats, tree texts and counts, and measuring on the printer.
#include "support/print_fixture.h"

#include "print/print_misc.h"
#include "print/print_parameter.h"

using namespace printtest;

namespace {

TEST(ColumnFormats, CountsAndFields)
{
    const struct {
        const char *text, *pattern;
        int hits;
    } repetitions[] = {
        {"0&1&2;", "&", 2}, {"aaa", "aa", 2}, {"AbAB", "ab", 2}, {"0;", "&", 0}, {"", "&", 0}, {"abc", "", 0},
    };
    for (const auto &c : repetitions)
        EXPECT_EQ(c.hits, FindStringRepetitions(c.text, c.pattern)) << c.text << " / " << c.pattern;

    const struct {
        const char *format;
        std::vector<int> columns;
    } formats[] = {
        {"0;", {0}}, {"1&2;", {1, 2}}, {"0&1;", {0, 1}}, {"12&3>", {12, 3}}, {"0&1&2;", {0, 1, 2}},
    };
    for (const auto &c : formats) {
        int columns[MaxFormatColumns] = {};
        EXPECT_EQ(0, ReadFmtSpecInIntArr(c.format, columns));
        EXPECT_EQ(c.columns, std::vector<int>(columns, columns + c.columns.size())) << c.format;
    }

    char field[16];
    // Fields between ';' are picked by a 0-based index; an index past the last field gives -1, and
    // a short buffer keeps size - 1 characters, so 4 gives "123".
    EXPECT_EQ(0, ParseStringFmtSpec("0;1&2;", 1, field, sizeof field));
    EXPECT_STREQ("1&2", field);
    EXPECT_EQ(0, ParseStringFmtSpec("0;1&2;", 0, field, sizeof field));
    EXPECT_STREQ("0", field);
    EXPECT_EQ(-1, ParseStringFmtSpec("0;1&2;", 2, field, sizeof field));
    EXPECT_EQ(0, ParseStringFmtSpec("0;123456;", 1, field, 4)) << "cut to the buffer";
    EXPECT_STREQ("123", field);

    int values[4] = {};
    // The return is the count of values read, 3 here.
    EXPECT_EQ(3, ConvertStrInIntArr("4;10;2;", values, 4));
    EXPECT_EQ((std::vector<int>{4, 10, 2}), std::vector<int>(values, values + 3));

    int columns[MaxFormatColumns] = {};
    // Here the field index is 1-based: field 1 of "0;1&2;" is "0" with one column, field 2 is
    // "1&2" with two; a field past the end or a null array gives -1.
    EXPECT_EQ(1, FindIntInFormString("0;1&2;", 1, columns));
    EXPECT_EQ(2, FindIntInFormString("0;1&2;", 2, columns));
    EXPECT_EQ((std::vector<int>{1, 2}), std::vector<int>(columns, columns + 2));
    EXPECT_EQ(-1, FindIntInFormString("0;1&2;", 3, columns));
    EXPECT_EQ(-1, FindIntInFormString("0;1&2;", 0, nullptr));
}

class TreeTexts : public PrintTest {
protected:
    // Adds a top-level row to panel7's tree with the value in cell 1 and the unit in cell 2.
    int Row(const char *label, const char *value, const char *unit)
    {
        const int item = InsertTreeItem(panel7, PANEL7_TREE, VAL_CHILD, 0, VAL_LAST, label, nullptr, 0);
        SetTreeCellAttribute(panel7, PANEL7_TREE, item, 1, ATTR_LABEL_TEXT, value);
        SetTreeCellAttribute(panel7, PANEL7_TREE, item, 2, ATTR_LABEL_TEXT, unit);
        return item;
    }
    // Asks first with a null buffer for the length, then reads into length + 1 bytes prefilled
    // with '#'; c_str() cuts at the first NUL, so the prefill shows only if the text had no
    // terminator.
    std::string Text(int item, const char *format, int *length)
    {
        GetStringFromTreeCtrl(panel7, PANEL7_TREE, item, format, nullptr, length);
        std::string text(static_cast<std::size_t>(*length) + 1, '#');
        GetStringFromTreeCtrl(panel7, PANEL7_TREE, item, format, text.data(), length);
        return text.c_str();
    }
};

TEST_F(TreeTexts, SelectedCells)
{
    const int full = Row("Motor current", "12.5", "mm");
    const int empty = Row("Spare", "", "");
    const int unitOnly = Row("Speed", "", "1/min");
    const int valueOnly = Row("Mode", "On", "");
    const struct {
        int item;
        const char *format;
        std::string text;
        int length;
    } cases[] = {
        {full, "1&2;", "12.5 mm", 8},
        {empty, "1&2;", "", 0},
        {unitOnly, "1&2;", " 1/min", 7},
        {valueOnly, "1&2;", "On", 4},
        {full, "0;", "Motor current", 15},
        {full, "0&1;", "Motor current 12.5", 19},
        {full, "0&1&2;", "Motor current 12.5 mm", 22},
        {99, "1&2;", "", 0},
    };
    for (const auto &c : cases) {
        int length = -1;
        EXPECT_EQ(c.text, Text(c.item, c.format, &length)) << c.item << " " << c.format;
        EXPECT_EQ(c.length, length) << c.item << " " << c.format;
    }
}

TEST_F(TreeTexts, CountsBelowALabel)
{
    // The count includes the label item itself, so a label with nothing below gives 1; an unknown
    // label gives -1.
    EXPECT_EQ(1, CountTreeEntries(panel7, PANEL7_TREE, "Error Memory:")) << "the label item alone";
    EXPECT_EQ(-1, CountTreeEntries(panel7, PANEL7_TREE, "Nowhere:"));
    EXPECT_EQ(0, CheckForValues(panel7, PANEL7_TREE, 1, "Nowhere:"));
    SetTreeCellAttribute(panel7, PANEL7_TREE, 0, 1, ATTR_LABEL_TEXT, "root text");
    Row("Fault A", "", "s");
    Row("Fault B", "", "");
    const int memory = InsertTreeItem(panel7, PANEL7_TREE, VAL_CHILD, -1, VAL_LAST, "Memory 1:", nullptr, 0);
    InsertTreeItem(panel7, PANEL7_TREE, VAL_CHILD, memory, VAL_LAST, "Fault C", nullptr, 0);
    // Column 1 is the value cell and the label's own cell is not looked at; column 2 finds Fault
    // A's unit "s".
    EXPECT_EQ(0, CheckForValues(panel7, PANEL7_TREE, 1, "Error Memory:")) << "the label's own text does not count";
    EXPECT_EQ(1, CheckForValues(panel7, PANEL7_TREE, 2, "Error Memory:"));
    EXPECT_EQ(5, CountTreeEntries(panel7, PANEL7_TREE, "Error Memory:")) << "children included";
    EXPECT_EQ(2, CountTreeEntries(panel7, PANEL7_TREE, "Memory 1:"));
    EXPECT_EQ(1, CountTreeEntries(panel7, PANEL7_TREE, "Fault C")) << "the last item";

    // Item 4 is Fault C, the last row, so the search reaches the end of the tree.
    SetTreeCellAttribute(panel7, PANEL7_TREE, 4, 1, ATTR_LABEL_TEXT, "7");
    EXPECT_EQ(1, CheckForValues(panel7, PANEL7_TREE, 1, "Error Memory:")) << "a value in the last item";
}

TEST_F(TreeTexts, MeasuringOnThePrinter)
{
    const HDC hdc = OpenPdfContext(Pdf());
    ASSERT_NE(0, hdc);
    PageMetrics m;
    ASSERT_EQ(0, GetPageMetrics(hdc, &m));
    // The page is 200 mm wide in pxPerMmX, the font is 0.16 inch high in device pixels, the body
    // is 220 mm, and a line is the text height plus a third of a millimetre.
    EXPECT_NEAR(GetDeviceCaps(hdc, HORZRES) / 200.0, m.pxPerMmX, 1e-9);
    EXPECT_EQ(static_cast<int>(0.16 * GetDeviceCaps(hdc, LOGPIXELSY)), m.fontHeight);
    EXPECT_EQ(static_cast<int>(220 * m.pxPerMmY), m.bodyHeight);
    EXPECT_NEAR(m.textHeight + m.pxPerMmY / 3, m.lineHeight, 1e-9);

    PrintFont base(m.fontHeight, 300);
    SelectObject(hdc, base.handle());
    const int width = GetStringWidth(hdc, "Operating hours and more");
    EXPECT_GT(width, 20);
    EXPECT_LT(width, 80);
    // Widths and heights come in whole millimetres: 0.16 * 25.4 = 4.064 is truncated to 4.
    EXPECT_EQ(static_cast<int>(0.16 * 25.4), GetStringHeigth(hdc, "Xg")) << "a 0.16 inch cell";

    const struct {
        const char *text;
        int limit;
    } cuts[] = {{"Operating hours and more", 200}, {"Operating hours and more", 20}, {"Operating", 0}, {"", 5}};
    for (const auto &c : cuts) {
        char text[64];
        std::strcpy(text, c.text);
        EXPECT_EQ(0, CutString(hdc, text, c.limit));
        const int before = GetStringWidth(hdc, c.text);
        if (before <= c.limit) {
            EXPECT_STREQ(c.text, text) << "fits already";
            continue;
        }
        // by the real width: the whole millimetres would let it run up to 1 mm past the limit
        EXPECT_LE(TextWidthMm(hdc, text), c.limit) << c.text;
        EXPECT_EQ(0, std::strncmp(text, c.text, std::strlen(text))) << "a prefix";
        std::string longer = std::string(c.text).substr(0, std::strlen(text) + 1);
        EXPECT_GT(TextWidthMm(hdc, longer.c_str()), c.limit) << "one more character would not fit";
    }
    // a limit a hair over a text's real width keeps it whole, one under cuts it
    for (double gap : {0.1, 0.9}) {
        char limitCase[] = "Operating hours";
        const double real = TextWidthMm(hdc, limitCase);
        const int limit = static_cast<int>(real + gap);
        CutString(hdc, limitCase, limit);
        EXPECT_EQ(real <= limit, std::strlen(limitCase) == std::strlen("Operating hours")) << gap;
        EXPECT_LE(TextWidthMm(hdc, limitCase), limit);
    }
    char umlaut[] = "Drehzahl \xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC";
    // The limit rounds up the width of "Drehzahl " plus one two-byte character, so the cut keeps
    // exactly that character and splits none.
    CutString(hdc, umlaut, static_cast<int>(TextWidthMm(hdc, "Drehzahl \xC3\xBC") + 0.999));
    EXPECT_STREQ("Drehzahl \xC3\xBC", umlaut) << "whole characters dropped";
    // a Windows-1252 text is measured as shown and cut a byte at a time
    EXPECT_NEAR(TextWidthMm(hdc, "f\xC3\xBCr"), TextWidthMm(hdc, "f\xFCr"), 1e-9);
    char legacy[] = "Gr\xF6\xDF" "e \xFC\xFC\xFC";
    CutString(hdc, legacy, static_cast<int>(TextWidthMm(hdc, "Gr\xC3\xB6\xC3\x9F") + 0.999));
    EXPECT_STREQ("Gr\xF6\xDF", legacy);

    // The result is 1 when the used height plus the needed one fits the page: 90 + 10 = 100 fits,
    // 90.5 + 10 does not, 0 + 100 fits.
    EXPECT_EQ(1, CheckVertPageSize(90.0, 10.0, 100));
    EXPECT_EQ(0, CheckVertPageSize(90.5, 10.0, 100));
    EXPECT_EQ(1, CheckVertPageSize(0.0, 100.0, 100));

    // widest field per row, divided by its divisor, summed
    InsertTreeItem(panel7, PANEL7_TREE, VAL_CHILD, 0, VAL_LAST, "Operating hours and more", nullptr, 0);
    SetTreeCellAttribute(panel7, PANEL7_TREE, 1, 1, ATTR_LABEL_TEXT, "x");
    const int label = GetStringWidth(hdc, "Error Memory:");
    // With label width 30 and text width 50 the result is 80; the divisors "2;1;" give 15 + 25 =
    // 40, each half truncated.
    EXPECT_EQ(label + width, CheckStringWidth(hdc, panel7, PANEL7_TREE, "Error Memory:", "0;1;", "1;1;"));
    EXPECT_EQ(label / 2 + width / 2, CheckStringWidth(hdc, panel7, PANEL7_TREE, "Error Memory:", "0;1;", "2;1;"));
    EXPECT_EQ(-1, CheckStringWidth(hdc, panel7, PANEL7_TREE, "Nowhere:", "0;", "1;"));
    EXPECT_EQ(0, PrintFileInformation(hdc));

    DeleteDC(hdc);
    // After DeleteDC measuring gives -1, and CutString returns 0 yet leaves the text whole.
    EXPECT_EQ(-1, GetStringWidth(hdc, "gone"));
    char text[] = "gone";
    EXPECT_EQ(0, CutString(hdc, text, 1));
    EXPECT_STREQ("gone", text) << "a text that cannot be measured stays";
}

}  // namespace
