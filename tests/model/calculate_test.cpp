/*
 * Tests the conversion between raw parameter digits and physical values, and the display text made
 * from them, through the global state that the conversion code reads. Load fills the configuration
 * header, whose protocol word selects 14-bit or 16-bit words, the descriptions in pConfigPara and
 * a matching read/write list in pParalist; value-list texts come from pt3dPnames. DigitsToPhys
 * stores its result on the description, DigitsToPhysII only writes text, and PhysToDigits writes
 * into the list entry. Each test sets the globals before calling and TearDown resets them; Popups
 * collects the message boxes written to stderr.
 */
#include "model/calculate.h"
#include "model/fenmorabox.h"
#include "model/parameter_model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

// FM_DigiToVal returns this value when it cannot convert, as for a reciprocal parameter whose raw
// value is 0.
constexpr double kNotRead = -134217729.0;
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// All other fields start at zero. The defaults keep three significant digits and limits spanning
// the whole int32 range, so the range check only reports where a test narrows them.
ConfigParameter Param(std::uint32_t number, std::uint32_t flags, double factor, double offset = 0,
                      std::uint32_t sigDigits = 3, std::int32_t minDigits = INT32_MIN,
                      std::int32_t maxDigits = INT32_MAX)
{
    ConfigParameter p{};
    p.paraNumber = number;
    p.paraFlags = flags;
    p.physFactor = factor;
    p.physOffset = offset;
    p.sigDigits = sigDigits;
    p.minDigits = minDigits;
    p.maxDigits = maxDigits;
    return p;
}

// Loads the given descriptions with a read/write list of one entry each.
void Load(const char *protocol, const std::vector<ConfigParameter> &params)
{
    *pConfig = ConfigFileHeader{};
    std::snprintf(pConfig->protocolWord, sizeof pConfig->protocolWord, "%s", protocol);
    pConfigPara = params;
    pConfig->paraCount = static_cast<std::uint32_t>(params.size());
    pParalist.clear();
    for (const auto &p : params)
        pParalist.push_back({static_cast<std::int32_t>(p.paraNumber), 1111, 0});
    amountReadWriteables = static_cast<int>(pParalist.size());
}

// Runs fn and returns the text of the message boxes it showed.
std::string Popups(const std::function<void()> &fn)
{
    // The message boxes arrive on stderr here, so capturing it around fn collects their text.
    testing::internal::CaptureStderr();
    fn();
    return testing::internal::GetCapturedStderr();
}

class Conversion : public ::testing::Test {
protected:
    // Every global that Load or a test writes is reset, lVar included, so no test depends on the
    // order the tests run in.
    void TearDown() override
    {
        *pConfig = ConfigFileHeader{};
        pConfigPara.clear();
        pParalist.clear();
        amountReadWriteables = 0;
        pt3dPnames.clear();
        lVar = 0;
    }
};

TEST_F(Conversion, DigitsToPhysWorkedExamples)
{
    struct Case {
        std::int32_t raw;
        std::uint32_t flags;
        const char *protocol;
        double factor;
        const char *text;
        double physValue;
    } cases[] = {
        {1234, 0, "QVMR_16-Bit", 0.1, "123", 123},
        {5, 0, "QVMR_16-Bit", 0.01, "0.05", 0.05},
        {1, 0, "QVMR_16-Bit", 0.001, "0.001", 0.001},
        {10, 0, "QVMR_16-Bit", 0.1, "1", 1},
        {12345, 0, "QVMR_16-Bit", 1, "12300", 12300},
        {0x3FF6, PF_SIGNED, "QVMR_14-Bit", 0.5, "-5", -5},
        {0xFB2E, PF_SIGNED, "QVMR_16-Bit", 0.01, "-12.34", -12.34},
        {1234, PF_SIGNED, "QVMR_16-Bit", 0.01, "12.3", 12.3}, // positive twin: one decimal less
        {0, 0, "QVMR_16-Bit", 7.5, "0", 0},
        {static_cast<std::int32_t>(0xC0A80001), PF_IP_ADDRESS | PF_DOUBLE_WORD, "QVMR_16-Bit", 1,
         "192.168.0.1", 3230000000.0},
        {3, PF_TEXT, "QVMR_16-Bit", 1, "On", 3},
    };
    for (const auto &c : cases) {
        Load(c.protocol, {Param(12, c.flags, c.factor)});
        pConfig->extraNameLines = 1;
        // The first line names the parameter. The extraNameLines lines after it map a key
        // 'number.raw' to the shown text, so raw 3 of parameter 12 reads 'On'.
        pt3dPnames.assign(1, {NameLine{}, NameLine{}});
        std::snprintf(pt3dPnames[0][0].data(), NAME_LINE_WIDTH, "12\tMode");
        std::snprintf(pt3dPnames[0][1].data(), NAME_LINE_WIDTH, "12.3\tOn");
        // The default maxDigits of INT32_MAX lies below the raw value 0xC0A80001, so the limits
        // are widened to keep outOfRange at 0.
        if (c.flags & PF_DOUBLE_WORD) {
            pConfigPara[0].minDigits = 0;
            pConfigPara[0].maxDigits = -1;  // 0xFFFFFFFF, compared unsigned
        }
        char text[100] = {};
        int outOfRange = 0;
        // 2 means success. Three significant digits shape the text: 1234 × 0.1 = 123.4 shows as
        // 123, and 12345 as 12300. Signed 14-bit 0x3FF6 is -10, which times 0.5 gives -5; 16-bit
        // 0xFB2E is -1234, which times 0.01 gives -12.34.
        EXPECT_EQ(DigitsToPhys(12, &c.raw, 1, text, &outOfRange), 2) << c.text;
        EXPECT_STREQ(text, c.text);
        // physValue is rounded to the significant digits too, so the two-word case stores
        // 3230000000 rather than the full raw value.
        EXPECT_DOUBLE_EQ(pConfigPara[0].physValue, c.physValue) << c.text;
        EXPECT_EQ(pConfigPara[0].digitValue, c.raw) << c.text;
        EXPECT_EQ(outOfRange, 0) << c.text;
    }
}

TEST_F(Conversion, ValueTextOfAValueListParameter)
{
    Load("QVMR_16-Bit", {Param(12, PF_TEXT, 1), Param(2, PF_TEXT, 1)});
    pConfig->extraNameLines = 2;
    pt3dPnames.assign(1, {});
    for (const char *s : {"12\tMode", "2\tSwitch", "12.3\tOn", "2.35\tFar"}) {
        NameLine line{};
        std::snprintf(line.data(), line.size(), "%s", s);
        pt3dPnames[0].push_back(line);
    }
    char text[100];
    const std::int32_t three = 3;
    EXPECT_EQ(DigitsToPhys(12, &three, 2, text, nullptr), 2);
    EXPECT_STREQ(text, "On");
    EXPECT_EQ(pConfigPara[0].physValue, 3);

    // Parameter 2 has no text for 3, though "12.3" and "2.35" contain "2.3".
    EXPECT_EQ(DigitsToPhys(2, &three, 2, text, nullptr), -2);
    EXPECT_STREQ(text, "invalid");
    // With no matching text the result is -2 and the text is 'invalid', yet physValue and
    // digitValue are still set to the raw value.
    EXPECT_EQ(pConfigPara[1].physValue, 3);
    EXPECT_EQ(pConfigPara[1].digitValue, 3);
}

// The value text is looked up by the raw value, also where a signed
// parameter's raw value lies past the sign bit.
TEST_F(Conversion, ValueTextOfASignedValueListIsFoundByItsRawValue)
{
    const struct {
        const char *protocol;
        std::uint32_t flags;
        std::int32_t raw;
        const char *line;
    } cases[] = {
        {"QVMR_14-Bit", PF_TEXT | PF_SIGNED, 0x3FFF, "12.16383\tLeft"},
        {"QVMR_14-Bit", PF_TEXT | PF_SIGNED, 0x2000, "12.8192\tLeft"},
        {"QVMR_14-Bit", PF_TEXT | PF_SIGNED | PF_DOUBLE_WORD, 0xFFFFFFF, "12.268435455\tLeft"},
        {"QVMR_16-Bit", PF_TEXT | PF_SIGNED, 0xFFFF, "12.65535\tLeft"},
        {"QVMR_16-Bit", PF_TEXT | PF_SIGNED, 0x8000, "12.32768\tLeft"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        Load(c.protocol, {Param(12, c.flags, 1, 0, 3, -32768, 32767)});
        pConfig->extraNameLines = 1;
        pt3dPnames.assign(1, {NameLine{}, NameLine{}});
        std::snprintf(pt3dPnames[0][0].data(), NAME_LINE_WIDTH, "12\tEnd stop");
        std::snprintf(pt3dPnames[0][1].data(), NAME_LINE_WIDTH, "%s", c.line);
        char text[100] = {};
        // The key uses the raw value as given, so 0x3FFF looks for '12.16383' and not the signed
        // reading -1; DigitsToPhysII below, which takes the value instead of a pointer, must find
        // the same text.
        EXPECT_EQ(DigitsToPhys(12, &c.raw, 1, text, nullptr), 2) << "no value text found for the raw value " << c.raw;
        EXPECT_STREQ(text, "Left");
        EXPECT_EQ(pConfigPara[0].physValue, c.raw);
        std::memset(text, 0, sizeof text);
        EXPECT_EQ(DigitsToPhysII(12, c.raw, 1, text, nullptr), 2) << "no value text found for the raw value " << c.raw;
        EXPECT_STREQ(text, "Left");
    }
}

TEST_F(Conversion, SignAndWidthOfTheRawValue)
{
    // FM_DigiToVal takes raw value, flags, factor, offset and whether words are 16 bits. The sign
    // bit is bit 13 of a 14-bit word (0x2000 gives -8192), bit 15 of a 16-bit word, and bit 27 for
    // two 14-bit words. An unsigned two-word 16-bit value reads -1 as 4294967295. PF_RECIPROCAL
    // turns 4 into 0.25, and with PF_SQUARE into 0.0625.
    struct Case {
        std::int32_t raw;
        std::uint32_t flags;
        int is16Bit;
        double x;
    } cases[] = {
        {0x1FFF, PF_SIGNED, 0, 8191},
        {0x2000, PF_SIGNED, 0, -8192},
        {0x3FFF, PF_SIGNED, 0, -1},
        {0x7FFFFFF, PF_SIGNED | PF_DOUBLE_WORD, 0, 134217727},
        {0x8000000, PF_SIGNED | PF_DOUBLE_WORD, 0, -134217728},
        {0xFFFFFFF, PF_SIGNED | PF_DOUBLE_WORD, 0, -1},
        {0x7FFF, PF_SIGNED, 1, 32767},
        {0x8000, PF_SIGNED, 1, -32768},
        {0xFFFF, PF_SIGNED, 1, -1},
        {-5, PF_SIGNED, 1, -5},
        {-1, PF_SIGNED | PF_DOUBLE_WORD, 1, -1},
        {-1, PF_DOUBLE_WORD, 1, 4294967295.0},
        {-1, PF_DOUBLE_WORD, 0, -1},
        {0x3FFF, 0, 0, 16383},
        {4, PF_RECIPROCAL, 1, 0.25},
        {4, PF_RECIPROCAL | PF_SQUARE, 1, 0.0625},
        {-3, PF_SQUARE, 1, 9},
    };
    for (const auto &c : cases)
        EXPECT_DOUBLE_EQ(FM_DigiToVal(c.raw, c.flags, 1, 0, c.is16Bit), c.x) << c.raw << " " << c.flags;
    // The factor applies before the offset: 10 × 0.5 + 3 = 8.
    EXPECT_DOUBLE_EQ(FM_DigiToVal(10, 0, 0.5, 3, 0), 8);
}

TEST_F(Conversion, RangeCheckReportsAndNeverClears)
{
    // Unsigned two-word limits compare unsigned with the 16-bit word size.
    Load("QVMR_16-Bit", {Param(40, PF_DOUBLE_WORD, 1, 0, 10, 0, static_cast<std::int32_t>(0xFFFFFFF0)),
                         Param(41, PF_SIGNED, 1, 0, 3, -100, 100)});
    char text[100];
    int outOfRange = 0;
    const std::int32_t big = static_cast<std::int32_t>(0xFFFFFFFF);
    // Read unsigned, 0xFFFFFFFF lies above the limit 0xFFFFFFF0, so outOfRange becomes 1 while the
    // text still shows the full value.
    EXPECT_EQ(DigitsToPhys(40, &big, 2, text, &outOfRange), 2);
    EXPECT_EQ(outOfRange, 1);
    EXPECT_STREQ(text, "4294967295");

    outOfRange = 0;
    const std::int32_t inside = static_cast<std::int32_t>(0xF0000000);
    DigitsToPhys(40, &inside, 2, text, &outOfRange);
    EXPECT_EQ(outOfRange, 0) << "inside when compared unsigned";

    // 0xFF9C is -100 as a signed word: inside; the caller's 1 stays.
    outOfRange = 1;
    const std::int32_t word = 0xFF9C;
    DigitsToPhys(41, &word, 2, text, &outOfRange);
    // An in-range value does not write 0, so a 1 set by the caller survives.
    EXPECT_EQ(outOfRange, 1);
    outOfRange = 0;
    DigitsToPhys(41, &word, 2, text, &outOfRange);
    EXPECT_EQ(outOfRange, 0);
    EXPECT_STREQ(text, "-100");
}

TEST_F(Conversion, MinMaxClampsToTheViolatedLimit)
{
    Load("QVMR_16-Bit", {Param(1, 0, 1, 0, 3, -10, 10),
                         Param(2, PF_DOUBLE_WORD, 1, 0, 3, 5, static_cast<std::int32_t>(0xF0000000))});
    // MinMax takes the description index, not the parameter number, and returns -1 outside the
    // limits and 0 inside. With clamp 1 the raw value is replaced by the limit it crossed; with
    // clamp 0 it is left alone.
    struct Case {
        int index;
        std::int32_t raw;
        int clamp;
        int result;
        std::int32_t after;
    } cases[] = {
        {0, -11, 1, -1, -10}, {0, 11, 1, -1, 10}, {0, 11, 0, -1, 11}, {0, 10, 1, 0, 10},
        {1, static_cast<std::int32_t>(0xE0000000), 1, 0, static_cast<std::int32_t>(0xE0000000)},
        {1, -1, 1, -1, static_cast<std::int32_t>(0xF0000000)},
        {1, 4, 1, -1, 5},
    };
    // Within the unsigned limits 5 to 0xF0000000, 0xE0000000 is inside. -1, read as 0xFFFFFFFF, is
    // clamped down to the maximum, and 4 is clamped up to 5.
    for (const auto &c : cases) {
        std::int32_t raw = c.raw;
        EXPECT_EQ(MinMax(c.index, &raw, c.clamp), c.result) << c.raw;
        EXPECT_EQ(raw, c.after) << c.raw;
    }
    // The same two-word limits compare signed with the 14-bit word size.
    std::snprintf(pConfig->protocolWord, sizeof pConfig->protocolWord, "QVMR_14-Bit");
    std::int32_t raw = static_cast<std::int32_t>(0xE0000000);
    // Read signed, 0xE0000000 is negative and so below the minimum of 5.
    EXPECT_EQ(MinMax(1, &raw, 0), -1);
}

TEST_F(Conversion, SignificantDigitsZero)
{
    Load("QVMR_16-Bit", {Param(1, 0, 0.1, 0, 0), Param(2, 0, 0.1, 0, 0)});
    char text[100];
    const std::int32_t five = 5;
    // With zero significant digits, 5 × 0.1 = 0.5 shows as '1', and 1234 × 0.1 = 123.4 below shows
    // as '0'.
    DigitsToPhys(1, &five, 2, text, nullptr);
    EXPECT_STREQ(text, "1");
    const std::int32_t many = 1234;
    DigitsToPhys(2, &many, 2, text, nullptr);
    EXPECT_STREQ(text, "0");
}

TEST_F(Conversion, ExtremeDescriptionsStayDefined)
{
    // Absurd significant digits or a factor that overflows the double.
    Load("QVMR_16-Bit", {Param(1, 0, 0.1, 0, 4294967295u), Param(2, 0, 1e308)});
    char text[100];
    const std::int32_t five = 5;
    // The decimals are capped, so the text stays within '0.' plus fifteen digits. Below, 1e308 ×
    // 10 overflows to infinity, which is still stored and reported as success.
    EXPECT_EQ(DigitsToPhys(1, &five, 2, text, nullptr), 2);
    EXPECT_EQ(std::string(text).substr(0, 3), "0.5");
    EXPECT_LE(std::string(text).size(), 17u) << "at most 15 decimals: " << text;
    EXPECT_NEAR(pConfigPara[0].physValue, 0.5, 1e-14);
    const std::int32_t ten = 10;
    EXPECT_EQ(DigitsToPhys(2, &ten, 2, text, nullptr), 2);
    EXPECT_TRUE(std::isinf(pConfigPara[1].physValue));
}

TEST_F(Conversion, UnknownNumberAndTheNonStoringVariant)
{
    Load("QVMR_16-Bit", {Param(1, 0, 0.1), Param(2, PF_IP_ADDRESS, 1)});
    pConfigPara[0].physValue = 77;
    pConfigPara[0].digitValue = 770;
    char text[100] = "keep";
    const std::int32_t raw = 5;
    // A count of 1 limits the search to the first description, so parameter 2 is unknown; -4
    // leaves the caller's text as it was.
    EXPECT_EQ(DigitsToPhys(2, &raw, 1, text, nullptr), -4) << "beyond the searched count";
    EXPECT_EQ(DigitsToPhys(9, &raw, 2, text, nullptr), -4);
    EXPECT_EQ(DigitsToPhysII(9, raw, 2, text, nullptr), -4);
    EXPECT_STREQ(text, "keep");

    // A count larger than the number of descriptions is tolerated, and DigitsToPhysII leaves the
    // stored physValue and digitValue untouched.
    EXPECT_EQ(DigitsToPhysII(1, 1234, 99, text, nullptr), 2) << "count beyond the records";
    EXPECT_STREQ(text, "123");
    EXPECT_EQ(pConfigPara[0].physValue, 77);
    EXPECT_EQ(pConfigPara[0].digitValue, 770);

    // PF_IP_ADDRESS prints the four bytes of the raw value as dotted decimals, most significant
    // byte first.
    EXPECT_EQ(DigitsToPhysII(2, 0x0A000102, 2, text, nullptr), 2);
    EXPECT_STREQ(text, "10.0.1.2");
}

TEST_F(Conversion, TextIsCutToTheCallersField)
{
    Load("QVMR_16-Bit", {Param(1, PF_SIGNED, 0.001, 0, 3)});
    char text[4];
    const std::int32_t raw = -12345;
    EXPECT_EQ(DigitsToPhys(1, &raw, 1, text, nullptr), 2);
    // Only three characters and the terminator fit in this field.
    EXPECT_STREQ(text, "-12");
    EXPECT_DOUBLE_EQ(pConfigPara[0].physValue, -12.34) << "read back from the whole text";
}

TEST_F(Conversion, ZeroForAReciprocalParameter)
{
    double v = 0;
    // A raw 0 cannot be inverted: the result is kNotRead and a message box names the value.
    std::string shown = Popups([&] { v = FM_DigiToVal(0, PF_RECIPROCAL, 1, 0, 1); });
    EXPECT_EQ(v, kNotRead);
    EXPECT_NE(shown.find("Error! (fenmorabox 392)"), std::string::npos) << shown;
    EXPECT_NE(shown.find("     0 is an invalid parameter value"), std::string::npos);

    std::int32_t raw = 0;
    // The reverse direction refuses a physical 0 the same way and returns DIGITS_NOT_READ.
    shown = Popups([&] { raw = FM_ValToDigi(0, PF_RECIPROCAL, 1, 0); });
    EXPECT_EQ(raw, DIGITS_NOT_READ);
    EXPECT_NE(shown.find("Error! (fenmorabox 279)"), std::string::npos) << shown;
}

TEST_F(Conversion, ValToDigiRoundsAndFailsInsteadOfOverflowing)
{
    // FM_ValToDigi takes off the offset, applies the factor, undoes PF_RECIPROCAL or PF_SQUARE and
    // rounds halves away from zero: 2.5 gives 3, -2.5 gives -3, and (13 - 3) / 2 = 5. A zero
    // factor, a negative under the root, a reciprocal of zero, NaN, infinity or a result beyond
    // the raw range gives DIGITS_NOT_READ; without PF_DOUBLE_WORD, 4294967295 is beyond it.
    struct Case {
        double phys;
        std::uint32_t flags;
        double factor;
        double offset;
        std::int32_t raw;
    } cases[] = {
        {12.34, 0, 0.01, 0, 1234},
        {2.5, 0, 1, 0, 3},
        {-2.5, 0, 1, 0, -3},
        {13, 0, 2, 3, 5},
        {0.25, PF_RECIPROCAL, 1, 0, 4},
        {16, PF_SQUARE, 1, 0, 4},
        {4294967295.0, PF_DOUBLE_WORD, 1, 0, -1},  // unsigned two-word: bit pattern
        // Nothing that cannot be a raw value reaches the integer conversion.
        {5, 0, 0, 0, DIGITS_NOT_READ},
        {-4, PF_SQUARE, 1, 0, DIGITS_NOT_READ},
        {3, PF_RECIPROCAL, 1, 3, DIGITS_NOT_READ},
        {1e20, 0, 1, 0, DIGITS_NOT_READ},
        {-1e20, PF_DOUBLE_WORD, 1, 0, DIGITS_NOT_READ},
        {4294967295.0, 0, 1, 0, DIGITS_NOT_READ},
        {kNaN, 0, 1, 0, DIGITS_NOT_READ},
        {kInf, 0, 1, 0, DIGITS_NOT_READ},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FM_ValToDigi(c.phys, c.flags, c.factor, c.offset), c.raw) << c.phys << " " << c.flags;
}

TEST_F(Conversion, PhysToDigitsStoresClampedDigits)
{
    Load("QVMR_16-Bit", {Param(10, 0, 0.1, 0, 3, -50, 500), Param(11, PF_TEXT, 1, 0, 3, 0, 3),
                         Param(12, PF_RECIPROCAL | PF_SQUARE, 1, 0, 3, 0, 1000),
                         Param(13, PF_DOUBLE_WORD, 1, 0, 10, 0, static_cast<std::int32_t>(0xFFFFFFFF)),
                         Param(14, 0, 0.5, -40, 3, 0, 1000), Param(15, PF_SIGNED, 0.1, 10, 3, -500, 500)});
    // PhysToDigits converts pConfigPara[index].physValue, clamps the digits to that description's
    // limits, writes them into the list entry and returns 0. 12.34 / 0.1 = 123.4 gives 123, -0.5
    // rounds to -1, and 99.9 gives 999, clamped to 500. The value-list 7 is clamped to 3, and 5e9
    // to the unsigned maximum, whose bit pattern is -1.
    struct Case {
        int index;
        double phys;
        std::int32_t digits;
    } cases[] = {
        {0, 12.34, 123}, {0, -0.05, -1}, {0, 99.9, 500}, {0, -1000, -50},
        {0, 1e300, 500}, {0, -1e300, -50},  // beyond the raw range: the limits too
        {1, 2, 2}, {1, 7, 3},
        {2, 0.0625, 4},
        {3, 3000000000.0, static_cast<std::int32_t>(3000000000u)}, {3, 5e9, -1},
        // the offset taken off before the factor: (25 - -40) / 0.5, (5 - 10) / 0.1
        {4, 25, 130}, {4, -40, 0}, {4, 60, 200}, {4, -100, 0},
        {5, 5, -50}, {5, 10, 0}, {5, 12.5, 25},
    };
    for (const auto &c : cases) {
        pConfigPara[static_cast<std::size_t>(c.index)].physValue = c.phys;
        EXPECT_EQ(PhysToDigits(pParalist.data(), c.index), 0) << c.phys;
        EXPECT_EQ(pParalist[static_cast<std::size_t>(c.index)].digitValue, c.digits) << c.phys;
    }
}

TEST_F(Conversion, PhysToDigitsLeavesTheListAloneWhenItCannotConvert)
{
    Load("QVMR_16-Bit", {Param(20, PF_RECIPROCAL, 1, 0, 3, 0, 100), Param(21, PF_NO_CONVERSION, 1),
                         Param(22, 0, 0), Param(23, PF_SQUARE, 1, 10), Param(24, PF_RECIPROCAL, 1, 5),
                         Param(25, 0, 1)});
    std::string shown;
    // A physical 0 for a reciprocal parameter shows a message box and returns -1.
    pConfigPara[0].physValue = 0;
    shown = Popups([] { EXPECT_EQ(PhysToDigits(pParalist.data(), 0), -1); });
    EXPECT_NE(shown.find("Error! (calculate 390)"), std::string::npos) << shown;
    EXPECT_NE(shown.find("     0 is an invalid parameter value"), std::string::npos);

    pConfigPara[1].physValue = 42;
    // PF_NO_CONVERSION is reported with 1 instead of 0.
    EXPECT_EQ(PhysToDigits(pParalist.data(), 1), 1);

    pConfigPara[2].physValue = 42;                // factor 0
    pConfigPara[3].physValue = 4;                 // square root of -6
    pConfigPara[4].physValue = 5;                 // 1 / 0 after the offset
    pConfigPara[5].physValue = kNaN;
    // the titles keep their numbers whatever moves in the source
    for (int i = 2; i <= 5; ++i) {
        shown = Popups([i] { EXPECT_EQ(PhysToDigits(pParalist.data(), i), -1) << i; });
        EXPECT_NE(shown.find(i == 2 ? "Error! (calculate 247)" : "Error! (calculate 251)"), std::string::npos)
            << i << shown;
    }
    // No failure wrote to the list: every entry still holds 1111.
    for (const auto &e : pParalist)
        EXPECT_EQ(e.digitValue, 1111) << e.paraNumber;

    // A parameter the list lacks, or an index beyond the descriptions.
    pParalist.pop_back();
    amountReadWriteables = static_cast<int>(pParalist.size());
    pConfigPara[5].physValue = 1;
    EXPECT_EQ(PhysToDigits(pParalist.data(), 5), -1);
    EXPECT_EQ(PhysToDigits(pParalist.data(), 6), -1);
}

TEST_F(Conversion, Rounding)
{
    // FM_RoundDoubleVal moves halves toward the larger value, 0.125 to 0.13 and -0.125 to -0.12;
    // FM_RoundDoubleValDown drops the rest of a positive value, 2.7 to 2. A negative n rounds left
    // of the point, 1250 at -2 to 1300 or 1200, and n above 15 acts as 15 decimals.
    struct Case {
        double x;
        int n;
        double up;
        double down;
    } cases[] = {
        {0.125, 2, 0.13, 0.12},
        {-0.125, 2, -0.12, -0.12},
        {-2.7, 0, -3, -2},
        {-3, 0, -3, -2},
        {-0.5, 0, 0, 0},
        {2.7, 0, 3, 2},
        {1234.5, -1, 1230, 1230},
        {1250, -2, 1300, 1200},
        {0.1234567890123456789, 20, 0.123456789012346, 0.123456789012345},
    };
    for (const auto &c : cases) {
        EXPECT_NEAR(FM_RoundDoubleVal(c.x, c.n), c.up, 1e-15) << c.x << " " << c.n;
        EXPECT_NEAR(FM_RoundDoubleValDown(c.x, c.n), c.down, 1e-15) << c.x << " " << c.n;
    }
    EXPECT_EQ(FM_BuildAbsVal(-2.5), 2.5);
    EXPECT_EQ(FM_BuildAbsVal(2.5), 2.5);
}

TEST_F(Conversion, DecimalHelpers)
{
    // FM_SnapPostDecPnt gives the decimals a value needs at that precision: 2.5 needs 1, while
    // 0.9996 at three decimals rounds to 1.000 and needs 0.
    EXPECT_EQ(FM_SnapPostDecPnt(2.5, 3), 1);
    EXPECT_EQ(FM_SnapPostDecPnt(-2.25, 3), 2);
    EXPECT_EQ(FM_SnapPostDecPnt(0.9996, 3), 0);
    EXPECT_EQ(FM_SnapPostDecPnt(0.123456, 4), 4);
    EXPECT_EQ(FM_SnapPostDecPnt(7, 3), 0);
    EXPECT_EQ(FM_SnapPostDecPnt(2.5, 0), 0);
    EXPECT_EQ(FM_SnapPostDecPnt(0.5, 200), 1) << "precision beyond the field";

    // FM_DecomposeInt returns the digit at a position counted from the units, so 4711 gives 1, 1,
    // 7, 4. A position past the top digit gives -2, and a value of 0 or below gives -1.
    struct { int value, position, digit; } digits[] = {
        {4711, 0, 1}, {4711, 1, 1}, {4711, 2, 7}, {4711, 3, 4}, {4711, 4, -2},
        {4711, -3, 1}, {0, 0, -1}, {-5, 0, -1}, {1000, 3, 1}, {1000, 2, 0},
    };
    for (const auto &d : digits)
        EXPECT_EQ(FM_DecomposeInt(d.value, d.position), d.digit) << d.value << " " << d.position;

    // TreatZero strips trailing zeros after the point, and the point too when only zeros followed
    // it, returning 1 when decimals remain; '1.' is left as it is.
    struct { const char *in, *out; int result; } zeros[] = {
        {"1.50", "1.5", 1}, {"1.00", "1", 0}, {"100", "100", 0}, {"1.", "1.", 0},
        {"0.000", "0", 0}, {"-12.340", "-12.34", 1},
    };
    for (const auto &z : zeros) {
        char text[16];
        std::snprintf(text, sizeof text, "%s", z.in);
        EXPECT_EQ(TreatZero(text), z.result) << z.in;
        EXPECT_STREQ(text, z.out) << z.in;
    }

    char key[8];
    // The key is 'number.sub' and the result is its length; 123 and -4567 give '123.-45', the
    // seven characters key[8] holds.
    EXPECT_EQ(FormatStringParameterNo(12, 3, key), 4);
    EXPECT_STREQ(key, "12.3");
    EXPECT_EQ(FormatStringParameterNo(123, -4567, key), 7) << "cut to the field";
    EXPECT_STREQ(key, "123.-45");
}

TEST_F(Conversion, LimitDisplayExponentAndDecimals)
{
    // RoundUp stores the position of the leading digit: 123.4 gives 3, 5 gives 1, 0.5 gives 0, 0.2
    // gives -1, and both 0.05 and 0.01 give -2. The sign is ignored, and 0 and infinity give 0.
    struct { float value; int exponent; } ups[] = {
        {123.4f, 3}, {5, 1}, {0.5f, 0}, {0.2f, 0 - 1}, {0.05f, -2}, {0.01f, -2}, {-123.4f, 3}, {0, 0},
        {std::numeric_limits<float>::infinity(), 0},
    };
    for (const auto &u : ups) {
        int exponent = 99;
        RoundUp(&exponent, u.value);
        EXPECT_EQ(exponent, u.exponent) << u.value;
    }

    // BuildValue turns that exponent and s significant digits into a decimal count and may round
    // the value. 12345 at exponent 5 becomes 12300 with no decimals; exponent 1 gives 2 decimals
    // and -2 gives 4.
    struct { int exponent, s; double value, after; int decimals; } builds[] = {
        {5, 3, 12345, 12300, 0}, {1, 3, 5, 5, 2}, {-2, 3, 0.05, 0.05, 4},
        {3, 0, 123.4, 123.4, 0}, {3, 3, 123.4, 123.4, 0}, {2, 3, 0, 0, 0},
    };
    for (const auto &b : builds) {
        int decimals = 99;
        double value = b.value;
        EXPECT_EQ(BuildValue(&decimals, b.exponent, b.s, &value), 0);
        EXPECT_EQ(decimals, b.decimals) << b.value;
        EXPECT_DOUBLE_EQ(value, b.after) << b.value;
    }
}

} // namespace
