// The fixed-grid print-out end to end: rows from the configuration and the
// value lists, printed into a PDF, read back with poppler.
#include "support/print_fixture.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/device.h"
#include "app/listboxtools.h"
#include "print/printdialog.h"

using namespace printtest;
using namespace treetest;

namespace {

// Pages of poppler's XML.
std::vector<std::string> XmlPages(const std::string &xml)
{
    // Each page runs from one "<page " up to the next, and the last runs to the end of the string.
    // Worked: "<page a>x<page b>y" gives "<page a>x" and "<page b>y". Text before the first tag is
    // dropped, and XML with no page tag gives an empty vector.
    std::vector<std::string> pages;
    std::size_t at = xml.find("<page ");
    while (at != std::string::npos) {
        const std::size_t next = xml.find("<page ", at + 1);
        pages.push_back(xml.substr(at, next == std::string::npos ? std::string::npos : next - at));
        at = next;
    }
    return pages;
}

// Top of the first text on the page that contains needle, -1 when none.
int Top(const std::string &page, const std::string &needle)
{
    // The needle is put into the pattern unescaped, so it must not hold regex metacharacters.
    // [^<]* lets only plain text stand between the opening tag and the needle, and only the first
    // matching element counts.
    std::smatch m;
    if (!std::regex_search(page, m, std::regex("<text top=\"(\\d+)\"[^>]*>[^<]*" + needle)))
        return -1;
    return std::stoi(m[1]);
}

// Fixture that loads a configuration as if read from a connected device, then prints it through
// PrintDialogBox into a PDF.
class FixedGrid : public PrintTest {
protected:
    // The small device with extra parameters 100, 101, ... read from a
    // connected device: every value available, identity from the device.
    void ConnectDevice(int extra)
    {
        // Read in binary mode so the \r\n line ends survive, because the anchors below search for
        // them.
        std::ifstream in(fs::path(kFixtures) / kSmall, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        std::string text = s.str();
        std::string names, helps, records;
        // For extra = 2 the loop builds the name lines "100\tExtra parameter 100\r\n" and
        // "101\t...", two help lines, and two records with the range 0 to 9999.
        for (int i = 0; i < extra; ++i) {
            const std::string n = std::to_string(100 + i);
            names += n + "\tExtra parameter " + n + "\r\n";
            helps += n + "\tHelp " + n + "\r\n";
            records += n + "\t0\t9999\t0\t1\t512\tV\t0\t" + n + "\r\n";
        }
        // Puts what right after the first occurrence of after. The ASSERT returns only from the
        // lambda, so a missing anchor fails the test but ConnectDevice goes on.
        const auto insert = [&](const std::string &after, const std::string &what) {
            const std::size_t at = text.find(after);
            ASSERT_NE(std::string::npos, at) << after;
            text.insert(at + after.size(), what);
        };
        // The ten characters "\r\n34\r\n10\r\n" are rewritten with the count raised by extra.
        // Worked: for 44 extras, the 10 becomes 54.
        text.replace(text.find("\r\n34\r\n10\r\n"), 10, "\r\n34\r\n" + std::to_string(10 + extra) + "\r\n");
        // The names go after both name lists and the help lines after both help lists, one anchor
        // per list.
        insert("50\tIntern\r\n", names);
        insert("50\tInternal\r\n", names);
        insert("50\tNur intern\r\n", helps);
        insert("50\tInternal only\r\n", helps);
        insert("50\t0\t100\t0\t1\t1\t-\t0\t50\r\n", records);
        // The changed text replaces the file of the same name in conf_, which OpenConfigFile loads
        // next.
        std::ofstream(conf_ / kSmall, std::ios::binary) << text;

        char name[CONFIG_NAME_WIDTH] = "0012003499.ozc";
        lVar = 1;
        // Stderr is captured so that a failed load shows its messages. On success the failure
        // message is not built, so the following call ends the capture.
        testing::internal::CaptureStderr();
        const int loaded = OpenConfigFile(name, nullptr);
        ASSERT_EQ(0, loaded) << testing::internal::GetCapturedStderr();
        testing::internal::GetCapturedStderr();
        lVar = 1;
        // Six significant digits for every parameter, and every fault entry marked available after
        // ReadAll, so no value drops out for those reasons.
        for (ConfigParameter &d : pConfigPara)
            d.sigDigits = 6;
        ReadAll(1);
        for (ParaListEntry &e : ptrFaultValues)
            e.listFlags &= ~LF_UNAVAILABLE;
        // This is the identity the page headers must show: Software ID 34 is checked in every test
        // that prints.
        head.deviceNumber = 12;
        head.softwareId = 34;
        head.hardwareId = 7;
        ASSERT_EQ(0, FillSoftHardIdTree(lVar));
        FillListTree(panel10, admin, lVar, 0);
    }

    // The old PDF is removed first, so PdfPages reads only this run's output. The error_code form
    // makes a missing file no error.
    std::vector<std::string> Print()
    {
        std::error_code ec;
        fs::remove(Pdf(), ec);
        responder->QueueText(Pdf());
        EXPECT_EQ(0, PrintDialogBox());
        return PdfPages(Pdf());
    }

    // The first line of page i must carry "i/n". Worked: the second of two pages must show "2/2".
    static void ExpectPageNumbers(const std::vector<std::string> &pages)
    {
        for (std::size_t i = 0; i < pages.size(); ++i) {
            const std::string number = std::to_string(i + 1) + "/" + std::to_string(pages.size());
            const std::string first = pages[i].substr(0, pages[i].find('\n'));
            EXPECT_NE(std::string::npos, first.find("Veltrano")) << first;
            EXPECT_NE(std::string::npos, first.find(number)) << first;
        }
    }
};

// EXPECT_DOUBLE_EQ allows only a few units in the last place, so GridScale must return exactly
// these two-decimal values, not unrounded ratios.
TEST(GridScale, PortraitAndLandscape)
{
    const struct {
        int width, height;
        double scale;
    } cases[] = {{4800, 6800, 1.0}, {9448, 13558, 1.97}, {13558, 9448, 1.41}, {6780, 4800, 0.71}};
    for (const auto &c : cases)
        EXPECT_DOUBLE_EQ(c.scale, GridScale(c.width, c.height)) << c.width << "x" << c.height;
}

// The 6 visible parameters plus 44 extras give 50 rows, which fill page 1. With 45 extras the 51st
// row, "Extra parameter 144", moves to page 2. The faults are on page 2 in both cases, so both
// print two pages.
TEST_F(FixedGrid, FiftyRowsAPage)
{
    // 6 parameters a user sees, plus the extra ones
    const struct {
        int extra;
        const char *last;
    } cases[] = {{44, "Extra parameter 143"}, {45, "Extra parameter 144"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.last);
        // Each pass rewrites the configuration from the fixture file and reloads it, so the second
        // case does not add to the first case's extras.
        ConnectDevice(c.extra);
        const std::vector<std::string> pages = Print();
        ASSERT_EQ(2u, pages.size()) << PdfText(Pdf());
        ExpectPageNumbers(pages);
        for (const std::string &page : pages) {
            EXPECT_EQ(1, Count(page, "Parameterlist:")) << "the heading on every page of the list";
            // The \n right after 34 makes sure the value is exactly 34, with no further digits.
            EXPECT_TRUE(std::regex_search(page, std::regex(R"(Software ID: +34\n)"))) << page;
            EXPECT_TRUE(std::regex_search(page, std::regex(R"(Date/Time: +\d\d-\d\d-\d{4} / \d\d:\d\d:\d\d)")));
            EXPECT_TRUE(std::regex_search(page, std::regex(R"(File: +-)")));
            EXPECT_TRUE(std::regex_search(page, std::regex(R"(Device: +Test_Drive_ZX)")));
        }
        const bool overflow = c.extra == 45;
        EXPECT_EQ(overflow ? 1 : 0, Count(pages[1], "Extra parameter")) << "only the 51st row runs onto page 2";
        EXPECT_EQ(overflow, pages[1].find(c.last) != std::string::npos);
        EXPECT_NE(std::string::npos, pages[0].find("Extra parameter 143"));
        EXPECT_TRUE(std::regex_search(pages[0], std::regex(R"(10 +Operating mode +On)"))) << pages[0];
        EXPECT_TRUE(std::regex_search(pages[0], std::regex(R"(No\.: +Parameter: +Value: +Unit:)")));
        EXPECT_EQ(1, Count(pages[1], "Fault memory:")) << "the faults follow on the last page";
        EXPECT_TRUE(std::regex_search(pages[1], std::regex(R"(40 +Last fault +Overcurrent)"))) << pages[1];

        // page 2: the device at 400, the heading at 1000, and the 51st row at
        // 1400 or, when the rows ended with page 1, the fault title at 1500
        const std::vector<std::string> xml = XmlPages(PdfXml(Pdf()));
        ASSERT_EQ(2u, xml.size());
        const int device = Top(xml[1], "Device:");
        const int heading = Top(xml[1], "Parameterlist:");
        const int next = overflow ? Top(xml[1], c.last) : Top(xml[1], "Fault memory:");
        ASSERT_GT(heading, device);
        // The check compares gaps rather than positions, so it does not depend on the grid's
        // scale. Worked: with overflow the gap ratio is (1400 - 1000) / (1000 - 400) = 0.67;
        // without it, (1500 - 1000) / 600 = 0.83.
        EXPECT_NEAR((overflow ? 400.0 : 500.0) / 600.0, static_cast<double>(next - heading) / (heading - device), 0.02);
    }
}

TEST_F(FixedGrid, WhatIsPrinted)
{
    // A cancelled dialog still makes PrintDialogBox return 0, but no file appears.
    responder->QueueCancel();
    EXPECT_EQ(0, PrintDialogBox());
    EXPECT_FALSE(fs::exists(Pdf()));

    ConnectDevice(0);
    // Parameter 41 is marked service-only. The cases below expect "Device number" only at admin 1,
    // not at admin 3.
    for (ConfigParameter &d : pConfigPara)
        if (d.paraNumber == 41)
            d.paraFlags |= PF_SERVICE;
    // Entry 20 is marked unavailable, and "Operating hours" must then be missing.
    Entry(20).listFlags |= LF_UNAVAILABLE;
    // Only the first two bytes of the name lines that start with "31\t" are overwritten, so they
    // now begin "99\t". Parameter 31 then has no name line, and "Speed" must be missing.
    for (NameLine &line : pt3dPnames[static_cast<std::size_t>(lVar)])
        if (std::strncmp(line.data(), "31\t", 3) == 0)
            std::memcpy(line.data(), "99", 2);

    const struct {
        int admin;
        bool deviceNumber;
    } cases[] = {{3, false}, {1, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.admin);
        admin = c.admin;
        const std::vector<std::string> pages = Print();
        ASSERT_EQ(1u, pages.size());
        const std::string &page = pages[0];
        EXPECT_EQ(c.deviceNumber, page.find("Device number") != std::string::npos) << "a service parameter";
        EXPECT_EQ(c.deviceNumber ? 2 : 1, Count(page, "Fault time")) << "fault rows whatever their flags";
        EXPECT_EQ(std::string::npos, page.find("Operating hours")) << "unavailable";
        EXPECT_EQ(std::string::npos, page.find("Speed")) << "no name line";
        EXPECT_NE(std::string::npos, page.find("Motor current"));
        EXPECT_EQ(std::string::npos, page.find("File Info:"));
        ExpectPageNumbers(pages);
    }

    // the tree control as shown
    admin = 3;
    fs::remove(Pdf());
    responder->QueueText(Pdf());
    EXPECT_EQ(0, NewPrintDialog());
    const std::string tree = PdfText(Pdf());
    for (const char *text : {"Parameter", "Value", "Unit", "Drive", "Operating mode", "Measurements"})
        EXPECT_NE(std::string::npos, tree.find(text)) << text << "\n" << tree;
}

// A file saved from the connected device: the "File:" row names it, and
// the values and their identity are still the device's.
TEST_F(FixedGrid, ASavedFileKeepsTheDeviceIdentity)
{
    ConnectDevice(0);
    InsertTreeItem(panel10, PANEL10_TREE, VAL_CHILD, 0, VAL_LAST, "File: ", nullptr, 3);
    std::snprintf(glFileName, sizeof glFileName, "%s", "/data/sets/saved.ozr");
    // parafileHead is reset to its defaults, so the expected Software ID 34 has to come from head,
    // as ConnectDevice set it.
    parafileHead = ParaFileHead{};
    const std::vector<std::string> pages = Print();
    ASSERT_FALSE(pages.empty());
    // Only the base name of glFileName follows "File:", not its directories.
    EXPECT_TRUE(std::regex_search(pages[0], std::regex(R"(File: +saved\.ozr)"))) << pages[0];
    EXPECT_TRUE(std::regex_search(pages[0], std::regex(R"(Software ID: +34\n)"))) << pages[0];
}

TEST_F(FixedGrid, FileTextWrapped)
{
    ConnectDevice(0);
    // a loaded file: the root's third child
    InsertTreeItem(panel10, PANEL10_TREE, VAL_CHILD, 0, VAL_LAST, "File:", nullptr, 3);
    std::snprintf(glFileName, sizeof glFileName, "%s", "/data/sets/line_a.ozr");
    parafileHead.softwareId = 35;
    parafileHead.hardwareId = 8;
    // With valuesFromFile set, the identity comes from parafileHead: IDs 35 and 8 are expected
    // instead of 34 and 7.
    GetPointerTostrToConnectInfo()->valuesFromFile = 1;
    ReleasePointerTostrToConnectInfo();
    std::string words;
    // Forty numbered words separated by blanks, too many for one line, then a 300-character word
    // wider than any line, then a closing line.
    for (int i = 0; i < 40; ++i)
        words += "word" + std::to_string(i) + " ";
    const std::string longWord(300, 'X');
    std::snprintf(paraFileText, sizeof paraFileText, "%s\n%s\nLast line.", words.c_str(), longWord.c_str());

    const std::vector<std::string> pages = Print();
    ASSERT_EQ(1u, pages.size()) << "the text has room after the rows";
    const std::string &page = pages[0];
    EXPECT_TRUE(std::regex_search(page, std::regex(R"(File: +line_a\.ozr)"))) << page;
    EXPECT_TRUE(std::regex_search(page, std::regex(R"(Software ID: +35)")));
    EXPECT_TRUE(std::regex_search(page, std::regex(R"(Hardware ID: +8)")));
    EXPECT_LT(page.find("File Info:"), page.find("word0 "));
    EXPECT_LT(page.find("Last line."), page.find("Fault memory:")) << "the faults after the text";

    // wrapped at blanks: every word whole, in order, over more than one line
    std::istringstream lines(page);
    std::string line, xs;
    int wordLines = 0, next = 0;
    // Every token on a line containing "word" must be the next number in sequence. A word cut
    // apart, reordered or joined with other text on its line fails, and next must reach 40 in
    // total.
    while (std::getline(lines, line)) {
        if (line.find("word") != std::string::npos) {
            ++wordLines;
            std::istringstream w(line);
            for (std::string token; w >> token; ++next)
                EXPECT_EQ("word" + std::to_string(next), token);
        }
        // From each line containing "XXX", the span from the first X to the last is appended.
        // Joined, the spans must equal the long word, so the split neither loses nor adds
        // characters.
        if (line.find("XXX") != std::string::npos)
            xs += line.substr(line.find('X'), line.rfind('X') - line.find('X') + 1);
    }
    EXPECT_EQ(40, next);
    EXPECT_GT(wordLines, 1);
    EXPECT_EQ(longWord, xs) << "a word wider than a line is split inside";
    // At least one line must end with ten Xs: the long word is cut at a line's end.
    EXPECT_GT(Count(page, "XXXXXXXXXX\n"), 0);
}

}  // namespace
