/*
 * Tests the parameter model's lookups against its shared global tables: the config header and
 * records, the per-language name lines, and the read-write and fault value lists with their
 * counts. Helpers fill those globals directly, and the fixture's TearDown empties them again so
 * that no test sees another's data. Each test sets up only the tables and counts its lookup needs,
 * then checks both the return code and what the call writes back.
 */
#include "model/parameter_model.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Builds a value-initialised record with only paraNumber set; these tests read nothing else from
// it.
ConfigParameter Described(std::uint32_t number)
{
    ConfigParameter p{};
    p.paraNumber = number;
    return p;
}

void SetDescriptions(const std::vector<std::uint32_t> &numbers)
{
    pConfigPara.clear();
    for (auto n : numbers)
        pConfigPara.push_back(Described(n));
    // paraCount has to move with the vector, since the search is bounded by paraCount and not by
    // the vector's size.
    pConfig->paraCount = static_cast<std::uint32_t>(numbers.size());
}

// One language whose name block holds the given lines.
void SetNameLines(const std::vector<std::string> &lines)
{
    // Leaves exactly one language, index 0, with an empty name block.
    pt3dPnames.assign(1, {});
    for (const auto &text : lines) {
        NameLine line{};
        // snprintf cuts text to the line's size minus one and always writes a terminating NUL.
        std::snprintf(line.data(), line.size(), "%s", text.c_str());
        pt3dPnames[0].push_back(line);
    }
}

// A temporary file with the given bytes, positioned at its start.
struct TempFile {
    explicit TempFile(const std::string &bytes)
    {
        // The bytes go in unchanged, CRs included, and the rewind lets CountLines read from the
        // first byte.
        file = std::tmpfile();
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::rewind(file);
    }
    ~TempFile() { std::fclose(file); }
    std::string Rest()
    {
        std::string out;
        // Reads from wherever CountLines stopped to EOF, which shows how much it consumed.
        for (int c; (c = std::fgetc(file)) != EOF;)
            out += static_cast<char>(c);
        return out;
    }
    std::FILE *file;
};

class ParameterModel : public ::testing::Test {
protected:
    // Resets the shared globals after each test so tables and counts cannot carry over into the
    // next test.
    void TearDown() override
    {
        *pConfig = ConfigFileHeader{};
        pConfigPara.clear();
        pt3dPnames.clear();
        pParalist.clear();
        amountReadWriteables = 0;
        ptrFaultValues.clear();
        amtFltPar = 0;
    }
};

TEST_F(ParameterModel, FindNumberInStructureTakesTheFirstAndLeavesAMissOpen)
{
    // 7 sits at positions 1 and 3, so index 1 shows that the first match wins; a hit and a miss
    // both return 0.
    SetDescriptions({1, 7, 9, 7});
    std::uint32_t index = 99;
    EXPECT_EQ(FindNumberInStructure(7, &index), 0);
    EXPECT_EQ(index, 1u);

    index = 42;
    EXPECT_EQ(FindNumberInStructure(8, &index), 0);
    EXPECT_EQ(index, 42u);

    // Only the paraCount records of the load count.
    pConfig->paraCount = 2;
    index = 42;
    // 9 sits at position 2, past paraCount 2, so it is not found and index stays 42.
    FindNumberInStructure(9, &index);
    EXPECT_EQ(index, 42u);
}

TEST_F(ParameterModel, FindValueForNumberSearchesTheReadWriteListThenTheFaultList)
{
    pParalist = {{5, 500, 0}, {6, 600, 0}, {8, 800, 0}};
    amountReadWriteables = 3;
    // 6 is in both lists; getting 600 and not 6666 shows the read-write list is searched first.
    ptrFaultValues = {{40, 4000, 0}, {41, 4100, 0}, {6, 6666, 0}};
    amtFltPar = 3;

    std::int32_t digits = -7;
    EXPECT_EQ(FindValueForNumber(6, &digits), 1);
    EXPECT_EQ(digits, 600);

    EXPECT_EQ(FindValueForNumber(41, &digits), 1) << "fault-list position";
    EXPECT_EQ(digits, 4100);

    // The sentinel -7 shows that a miss leaves the output untouched.
    digits = -7;
    EXPECT_EQ(FindValueForNumber(99, &digits), -1);
    EXPECT_EQ(digits, -7);

    // The stated counts bound the search, also a failed load's -1.
    amountReadWriteables = 2;
    amtFltPar = 1;
    // 8 sits at index 2 with count 2, and 41 at index 1 with count 1, so both fall outside their
    // lists.
    EXPECT_EQ(FindValueForNumber(8, &digits), -1);
    EXPECT_EQ(FindValueForNumber(41, &digits), -1);
    // A negative count makes the list count as empty.
    amountReadWriteables = -1;
    EXPECT_EQ(FindValueForNumber(5, &digits), -1);
}

TEST_F(ParameterModel, ValueTextMatchesTheWholeKeyOfALine)
{
    // The key 2.3 is a substring of 12.3 and of 2.35, which come first.
    SetNameLines({"2\tSpeed", "12\tMode", "12.3\tTwelve three", "2.35\tThirty-five",
                  "2.3\tOn", "7.1 Off", "8.0\t", "2.3\tSecond"});
    const int lines = 8;
    struct Case {
        const char *key;
        int result;
        const char *text;
    } cases[] = {
        {"2.3", 0, "On"},
        {"12.3", 0, "Twelve three"},
        {"2.35", 0, "Thirty-five"},
        {"7.1", 0, "7.1 Off"},   // no TAB: the whole line
        {"8.0", -1, ""},
        {"2.4", -2, "invalid"},
        {"2", 0, "Speed"},       // a name line, never asked with a dot-less key by the conversions
        {"3", -2, "invalid"},
    };
    for (const auto &c : cases) {
        // "old" shows the text is overwritten on every outcome: emptied for -1, set to "invalid"
        // for -2.
        char text[100] = "old";
        EXPECT_EQ(SearchFloatNumberInString(0, lines, c.key, text), c.result) << c.key;
        EXPECT_STREQ(text, c.text) << c.key;
    }
}

TEST_F(ParameterModel, ValueTextWithoutTableOrBeyondTheCountIsInvalid)
{
    char text[100];
    // After TearDown there is no name table at all.
    EXPECT_EQ(SearchFloatNumberInString(0, 5, "2.3", text), -2);
    EXPECT_STREQ(text, "invalid");

    SetNameLines({"1\tA", "2.3\tOn"});
    // Count 1 stops the search at the first line, so the 2.3 line is missed.
    EXPECT_EQ(SearchFloatNumberInString(0, 1, "2.3", text), -2);
    EXPECT_EQ(SearchFloatNumberInString(1, 2, "2.3", text), -2) << "no such language";
    // A count of 50 against two lines is bounded by the table and does not read past it.
    EXPECT_EQ(SearchFloatNumberInString(0, 50, "2.3", text), 0) << "count beyond the table";
    EXPECT_STREQ(text, "On");
}

TEST_F(ParameterModel, ValueTextIsCutToTheCallersField)
{
    SetNameLines({"4.1\tA rather long value text"});
    char small[7];
    // The fifth argument is the field size: 7 bytes hold 6 characters plus the NUL, giving "A
    // rath".
    EXPECT_EQ(SearchFloatNumberInString(0, 1, "4.1", small, sizeof small), 0);
    EXPECT_STREQ(small, "A rath");

    // A line filling its whole width is still read within it.
    NameLine full;
    // After the fill the line has no NUL, so the text after "4.2\t" can only end at the line's
    // width.
    full.fill('x');
    std::memcpy(full.data(), "4.2\t", 4);
    pt3dPnames[0].push_back(full);
    char text[100];
    EXPECT_EQ(SearchFloatNumberInString(0, 2, "4.2", text), 0);
    EXPECT_EQ(std::strlen(text), NAME_LINE_WIDTH - 4);
}

TEST_F(ParameterModel, CountLinesStopsAtTheFirstEmptyLine)
{
    {
        TempFile f("a\r\nb\r\n\r\nc\r\n");
        EXPECT_EQ(CountLines(f.file), 2);
        EXPECT_EQ(f.Rest(), "c\r\n") << "the empty line is consumed";
    }
    {
        TempFile f("\r\nx\r\n");
        EXPECT_EQ(CountLines(f.file), 0);
    }
    {
        TempFile f("");
        EXPECT_EQ(CountLines(f.file), 0);
    }
    {
        TempFile f("one\r\ntwo\r\nthree\r\n");
        EXPECT_EQ(CountLines(f.file), 3);
    }
    {
        TempFile f("one\ntwo\nthree");
        EXPECT_EQ(CountLines(f.file), 3) << "LF ends and a last line without one";
    }
    {
        TempFile f(std::string(250, 'z') + "\r\nshort\r\n\r\n");
        EXPECT_EQ(CountLines(f.file), 2) << "a long line counts once";
    }
}

TEST_F(ParameterModel, WordSizeFollowsTheProtocolWord)
{
    struct Case {
        const char *word;
        int size;
    } cases[] = {
        {"QVMR_14-Bit", 14}, {"QVMR_16-Bit", 16}, {"QVMR", 14},
        {"_16-Bit_14-Bit", 14}, {"QVMR_16-bit", 14}, {"", 14},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(WordSize(c.word), c.size) << c.word;
        // The no-argument form reads pConfig->protocolWord, so both forms must give the same size
        // for every word.
        std::snprintf(pConfig->protocolWord, sizeof pConfig->protocolWord, "%s", c.word);
        EXPECT_EQ(WordSize(), c.size) << c.word;
    }
}

} // namespace
