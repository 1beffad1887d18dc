// The indexed look-ups against the scans they stand in for, on a model whose
// duplicates, bounds and number spellings are where a simple index by number
// would answer differently: the first match wins, the stated counts bound the
// search, a name line's number is read as a real number, a help line's number
// is truncated, and a value text needs its whole key.
#include "model/lookup_index.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "app/device.h"
#include "app/listboxtools.h"
#include "model/calculate.h"
#include "model/parameter_model.h"
#include "support/model_support.h"

namespace {

template <std::size_t W>
std::vector<std::array<char, W>> Lines(const std::vector<std::string> &texts)
{
    std::vector<std::array<char, W>> table;
    for (const auto &t : texts) {
        std::array<char, W> line{};
        std::snprintf(line.data(), line.size(), "%s", t.c_str());
        table.push_back(line);
    }
    return table;
}

ConfigParameter Description(std::uint32_t number, std::uint32_t position, const char *unit)
{
    ConfigParameter p{};
    p.paraNumber = number;
    p.listPosition = position;
    p.physFactor = 1;
    p.sigDigits = 3;
    std::snprintf(p.paraUnit, sizeof p.paraUnit, "%s", unit);
    p.digitValue = static_cast<std::int32_t>(number * 10 + position);
    return p;
}

// Numbers twice (5, 12), a description and a list entry past the stated
// counts (77), list positions twice (30), and the number 0.
void BuildModel()
{
    ResetModelGlobals();
    std::snprintf(pConfig->protocolWord, sizeof pConfig->protocolWord, "QVMR_16-Bit");
    pConfigPara = {Description(5, 30, "V"),  Description(7, 31, "A"),  Description(5, 32, "mV"),
                   Description(12, 30, "-"), Description(0, 33, "Hz"), Description(3, 34, "s"),
                   Description(12, 35, "%"), Description(77, 36, "late")};
    pConfig->paraCount = 7;
    pConfig->extraNameLines = 9;
    amount = 7;
    pParalist = {{7, 700, 0}, {5, 500, 0}, {12, 1200, 0}, {7, 701, 0}, {0, 1, 0}, {77, 7700, 0}};
    amountReadWriteables = 5;
    ptrFaultValues = {{3, 300, 0}, {3, 301, 0}, {77, 7701, 0}};
    amtFltPar = 2;
    pLanguage.assign(2, LanguageName{});
    amountLanguages = 2;
    // 16 lines are searched (7 + 9); the last line lies beyond.
    pt3dPnames = {Lines<NAME_LINE_WIDTH>({"12.3\tOn", "12.0\tTwelve as a real", "12\tTwelve again",
                                          " 7\tSeven behind a blank", "5.5\tNot five", "1e1\tTen written as a power",
                                          "-0\tZero with a sign", "2.35\tLonger key", "2.3 \tKey before a blank",
                                          "2.3\tSecond with that key", "5\tFive", "4294967296\tToo large",
                                          "5\tFive again", "\tNo number", "3\tThree", "12.30\tTrailing zero",
                                          "77\tBeyond the count"}),
                  Lines<NAME_LINE_WIDTH>({"5\tFuenf", "7\tSieben"})};
    pt3dHlpTextArray = {Lines<HELP_LINE_WIDTH>({"5.9\tHelp of five, truncated", "5\tSecond help of five",
                                                "-0.5\tHelp of zero", "7 no tab", "12\tHelp of twelve",
                                                "3\tHelp of three", "3\tSecond help of three", "77\tHelp beyond the count"}),
                        Lines<HELP_LINE_WIDTH>({"7\tHilfe"})};
}

// What every look-up answers for number n, as one text.
std::string Answers(std::uint32_t n)
{
    std::string out;
    auto add = [&out](const std::string &what, long long v) { out += what + "=" + std::to_string(v) + " "; };

    std::uint32_t index = 999;
    FindNumberInStructure(n, &index);
    add("structure", index);
    std::int32_t digits = -1;
    add("value", FindValueForNumber(static_cast<std::int32_t>(n), &digits));
    add("digits", digits);
    for (unsigned count : {0u, 2u, 5u, 6u}) {
        unsigned at = 999;
        add("list" + std::to_string(count),
            FindNumberInStrucParList(pParalist.data(), count, static_cast<int>(n), &at) == 0 ? at : -1);
    }
    char unit[20] = "keep";
    add("unit", FindUnitForNumber(n, unit));
    out += std::string("unitText=") + unit + " ";
    for (int count : {1, 3, 7, 8}) {
        std::int32_t raw = -1;
        add("digit" + std::to_string(count), ShowDigitValue(n, &raw, count));
        add("raw", raw);
    }
    for (int language : {0, 1, 2}) {
        for (int lines : {3, 11, 16, 17}) {
            const char *line = FindNameLine(language, n, lines);
            out += "name" + std::to_string(lines) + "=" + (line ? line : "none") + " ";
        }
        std::string tip = "none";
        FindHelpText(language, n, true, &tip);
        out += "help=" + tip + " ";
    }
    std::uint32_t position = 999;
    add("position", FindPositionInStructure(n, &position));
    add("at", position);
    char text[100] = {};
    for (int count : {3, 7, 8})
        add("convert" + std::to_string(count), DigitsToPhys(static_cast<std::int32_t>(n), &digits, count, text,
                                                            sizeof text, nullptr));
    return out;
}

std::string ValueText(int language, int lines, const char *key)
{
    char text[100] = {};
    const int result = SearchFloatNumberInString(language, lines, key, text);
    return std::to_string(result) + ":" + text;
}

class LookupIndex : public ::testing::Test {
protected:
    void SetUp() override { BuildModel(); }
    void TearDown() override { ResetModelGlobals(); }
};

const std::uint32_t kNumbers[] = {0, 1, 2, 3, 5, 7, 10, 12, 30, 31, 32, 33, 34, 35, 36, 77, 4294967295u};

TEST_F(LookupIndex, GivesWhatTheScansGive)
{
    std::vector<std::string> scanned;
    for (std::uint32_t n : kNumbers)
        scanned.push_back(Answers(n));
    BuildModel(); // the conversions wrote raw values into the descriptions
    const LookupIndexScope index;
    for (std::size_t i = 0; i < std::size(kNumbers); ++i)
        EXPECT_EQ(Answers(kNumbers[i]), scanned[i]) << "number " << kNumbers[i];
}

TEST_F(LookupIndex, ValueTextsGiveWhatTheScanGives)
{
    const char *keys[] = {"2.3", "12.3", "2.35", "12.30", "5", "", "12", "77", "3.0", nullptr};
    std::vector<std::string> scanned;
    for (int language : {0, 1, 3})
        for (int lines : {1, 9, 16, 17})
            for (const char *key : keys)
                scanned.push_back(ValueText(language, lines, key));
    const LookupIndexScope index;
    std::size_t i = 0;
    for (int language : {0, 1, 3})
        for (int lines : {1, 9, 16, 17})
            for (const char *key : keys)
                EXPECT_EQ(ValueText(language, lines, key), scanned[i++])
                    << "language " << language << ", " << lines << " lines, key " << (key ? key : "none");
}

// The answers that an index keyed by the number as an integer, keeping the
// last match or ignoring the counts, would get wrong.
TEST_F(LookupIndex, TakesTheFirstMatchWithinTheCounts)
{
    const LookupIndexScope index;
    std::uint32_t at = 999;
    FindNumberInStructure(5, &at);
    EXPECT_EQ(at, 0u);
    at = 999;
    FindNumberInStructure(77, &at); // past paraCount
    EXPECT_EQ(at, 999u);
    std::int32_t digits = 0;
    EXPECT_EQ(FindValueForNumber(7, &digits), 0);
    EXPECT_EQ(digits, 700);
    EXPECT_EQ(FindValueForNumber(3, &digits), 0); // from the fault list
    EXPECT_EQ(digits, 300);
    EXPECT_EQ(FindValueForNumber(77, &digits), -1); // past both counts
    EXPECT_STREQ(FindNameLine(0, 12, 16), "12.0\tTwelve as a real");
    EXPECT_STREQ(FindNameLine(0, 7, 16), " 7\tSeven behind a blank");
    EXPECT_STREQ(FindNameLine(0, 10, 16), "1e1\tTen written as a power");
    EXPECT_STREQ(FindNameLine(0, 0, 16), "-0\tZero with a sign");
    EXPECT_STREQ(FindNameLine(0, 5, 16), "5\tFive");
    EXPECT_EQ(FindNameLine(0, 77, 16), nullptr);
    std::string tip;
    ASSERT_TRUE(FindHelpText(0, 5, false, &tip));
    EXPECT_EQ(tip, "Help of five, truncated");
    ASSERT_TRUE(FindHelpText(0, 0, false, &tip));
    EXPECT_EQ(tip, "Help of zero");
    EXPECT_FALSE(FindHelpText(0, 77, false, &tip));
    std::uint32_t position = 999;
    ASSERT_EQ(FindPositionInStructure(30, &position), 0);
    EXPECT_EQ(position, 0u);
    EXPECT_EQ(ValueText(0, 16, "2.3"), "0:Key before a blank");
    EXPECT_EQ(ValueText(0, 16, "12.3"), "0:On");
}

// An index lives as long as its scope: the model replaced after one scope
// is answered from the new model in the next.
TEST_F(LookupIndex, FollowsTheModelFromScopeToScope)
{
    {
        const LookupIndexScope index;
        EXPECT_STREQ(FindNameLine(0, 5, 16), "5\tFive");
        std::uint32_t at = 999;
        FindNumberInStructure(7, &at);
        EXPECT_EQ(at, 1u);
    }
    pt3dPnames[0][10] = Lines<NAME_LINE_WIDTH>({"5\tFive renamed"})[0];
    pConfigPara[1].paraNumber = 8;
    const LookupIndexScope index;
    EXPECT_STREQ(FindNameLine(0, 5, 16), "5\tFive renamed");
    std::uint32_t at = 999;
    FindNumberInStructure(7, &at);
    EXPECT_EQ(at, 999u);
    FindNumberInStructure(8, &at);
    EXPECT_EQ(at, 1u);
}

} // namespace
