/*
 * Tests the check that runs before a parameter set goes to a device. SetUp copies two device
 * configurations into a temporary folder that the registry names as the configuration path, then
 * resets the model globals and the shared connection record. Each test loads a parameter fixture
 * offline, then calls ShortCompConfToDevice with the record marked as a download or not, and
 * compares the global parameter list before and after the call. The tests share the globals head,
 * parafileHead, pParalist and amountReadWriteables, so a helper run in one case leaves state for
 * the next. The remaining tests drive the section reader, the rounding and the rule parser
 * directly.
 */
#include "app/misc.h"
#include "connection/threadsafe_vars.h"
#include "model/file_funct.h"
#include "model/parameter_model.h"
#include "platform/registry/registry.h"
#include "platform/ui/uimodel.h"
#include "support/model_support.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Root of the fixture tree, taken from the build macro. The tests read .ozc configurations from
// its "ozc" folder and parameter files from its "ozr" folder.
const char kFixtures[] = VELTRANO_FIXTURES;
// The device with software 34 (formats 101, 100; [Pfiles_100] keeps 10 as
// it is) and its successor with software 35 (formats 102, 100, 101, 102;
// rules for 100 and 102, none for 101).
const char kOzc34[] = "0012003405.ozc";
// Name under which the newer_firmware fixture is installed. Download asks for "0012003599.ozc",
// which differs in its last two digits. The warning expected at the end of
// RulesThatCannotBeAppliedFailTheCheck shows the lookup goes by the prefix "00120035*.ozc".
const char kOzc35[] = "0012003501.ozc";

// Resets the whole shared connection record to its defaults, but keeps the pOzcName pointer that
// the reset would otherwise overwrite. It always sets 16-bit protocol. Access goes through the
// Get/Release pair, so the release must not be skipped.
void SetRecord(int linkUp, int downloadPending)
{
    ConnectInfo *ci = GetPointerTostrToConnectInfo();
    char *ozcName = ci->pOzcName;
    *ci = ConnectInfo{};
    ci->pOzcName = ozcName;
    ci->linkUp = linkUp;
    ci->protocol16Bit = 1;
    ci->downloadPending = downloadPending;
    ReleasePointerTostrToConnectInfo();
}

// Snapshot of one list entry, holding its number, digits and flags. Whole lists of these compare
// with a single EXPECT_EQ.
struct Entry {
    int number;
    int digits;
    unsigned flags;
    bool operator==(const Entry &o) const
    {
        return number == o.number && digits == o.digits && flags == o.flags;
    }
};

// Copies the first amountReadWriteables entries of the global pParalist. A snapshot taken before a
// call stays unchanged while the list is rebuilt.
std::vector<Entry> List()
{
    std::vector<Entry> list;
    for (int i = 0; i < amountReadWriteables; ++i)
        list.push_back({pParalist[i].paraNumber, pParalist[i].digitValue, pParalist[i].listFlags});
    return list;
}

// Formats a list as "number=digits/flags " per entry, for failure messages.
std::string Show(const std::vector<Entry> &list)
{
    std::string s;
    for (const Entry &e : list)
        s += std::to_string(e.number) + "=" + std::to_string(e.digits) + "/" + std::to_string(e.flags) + " ";
    return s;
}

class ConfigCheck : public ::testing::Test {
protected:
    // The random suffix gives each run its own temporary root. The environment variables move the
    // home and machine folders into it. The registry value points the configuration path at conf_,
    // where both .ozc files are copied next.
    void SetUp() override
    {
        std::random_device rd;
        root_ = fs::temp_directory_path() / ("veltrano_check_" + std::to_string(rd()));
        conf_ = root_ / "conf";
        fs::create_directories(root_ / "home");
        fs::create_directories(conf_);
        setenv("VELTRANO_HOME", (root_ / "home").c_str(), 1);
        setenv("VELTRANO_MACHINE_DIR", (root_ / "machine").c_str(), 1);
        ASSERT_EQ(0, RegWriteString(HKEY_CURRENT_USER, "Software\\KestrovaleWerke\\Veltrano\\ConfPath",
                                    "Configuration_Path", conf_.c_str()));
        fs::copy_file(fs::path(kFixtures) / "ozc" / kOzc34, conf_ / kOzc34);
        // The newer firmware's configuration is installed under the software-35 name. Identity
        // 12/35 therefore finds it.
        fs::copy_file(fs::path(kFixtures) / "ozc" / "newer_firmware.ozc", conf_ / kOzc35);
        ui::ResetModel();
        ResetModelGlobals();
        SetRecord(0, 0);
    }

    // Repeats the resets so that globals changed by one test do not reach the next one. The
    // error_code overload keeps a failed cleanup from throwing.
    void TearDown() override
    {
        ui::ResetModel();
        ResetModelGlobals();
        SetRecord(0, 0);
        std::error_code ec;
        fs::remove_all(root_, ec);
    }

    // The Open command offline: check the file, load its configuration,
    // read it. Popups go to stderr and then to shown_.
    void OpenOffline(const std::string &path)
    {
        // The link is taken down first, so that the open runs offline. The steps run in order: the
        // file check fills name, the configuration of that name is loaded, then the file is read.
        // The stderr captured here is appended to shown_.
        SetRecord(0, 0);
        char name[CONFIG_NAME_WIDTH] = {};
        std::snprintf(path_, sizeof path_, "%s", path.c_str());
        testing::internal::CaptureStderr();
        ASSERT_EQ(0, OpenParameterfile(name, path_, 1));
        ASSERT_EQ(0, OpenConfigFile(name, nullptr));
        ASSERT_EQ(0, ReadParaFile(path_, nullptr));
        shown_ += testing::internal::GetCapturedStderr();
    }

    // Write Device after that: the device is identified and its
    // configuration loaded with the file's list kept, then checked.
    int Download(int softwareId)
    {
        // Identity device 12 with the given software, link up with a download pending. For
        // softwareId 35 the name becomes "0012003599.ozc". A failed configuration load returns -2
        // without running the check, so it cannot be confused with the check's own -1.
        head.deviceNumber = 12;
        head.softwareId = softwareId;
        SetRecord(1, 1);
        char name[CONFIG_NAME_WIDTH];
        std::snprintf(name, sizeof name, "0012%04d99.ozc", softwareId);
        testing::internal::CaptureStderr();
        int result = OpenConfigFile(name, nullptr) == 0 ? ShortCompConfToDevice(nullptr) : -2;
        shown_ += testing::internal::GetCapturedStderr();
        return result;
    }

    // A parameter fixture with its format id replaced, as a file of its own.
    std::string WithFormat(const char *fixture, const char *from, const char *to)
    {
        // The format id is found as a whole CRLF-delimited line, for example "\r\n100\r\n". Only
        // its first occurrence is replaced, and the result is written as root_/format_<to>.ozr.
        std::string bytes = ReadBytes(fs::path(kFixtures) / "ozr" / fixture);
        std::string key = std::string("\r\n") + from + "\r\n";
        std::size_t at = bytes.find(key);
        EXPECT_NE(std::string::npos, at);
        bytes.replace(at, key.size(), std::string("\r\n") + to + "\r\n");
        fs::path p = root_ / (std::string("format_") + to + ".ozr");
        WriteBytes(p, bytes);
        return p.string();
    }

    // The successor's configuration with one piece of text replaced.
    void EditOzc35(const std::string &from, const std::string &to)
    {
        // Replaces only the first occurrence of from in the installed software-35 configuration. A
        // failed search reports the text that was looked for.
        std::string bytes = ReadBytes(conf_ / kOzc35);
        std::size_t at = bytes.find(from);
        ASSERT_NE(std::string::npos, at) << from;
        bytes.replace(at, from.size(), to);
        WriteBytes(conf_ / kOzc35, bytes);
    }

    static std::string Ozr(const char *name) { return (fs::path(kFixtures) / "ozr" / name).string(); }

    // root_ is the temporary tree. conf_ is its configuration folder, where both .ozc files live.
    fs::path root_, conf_;
    // The parameter file path handed to the model. It is copied in by snprintf and cut to
    // FILE_NAME_WIDTH.
    char path_[FILE_NAME_WIDTH] = {};
    // Collects every captured stderr text across helper calls. The tests expect it to stay empty,
    // meaning no popup was raised.
    std::string shown_;
};

// The loaded configuration belongs to device 12 with software 34. With the link up and no download
// pending, only that identity gives 1, and every other combination gives -1.
TEST_F(ConfigCheck, WithoutDownloadTheDeviceMustMatch)
{
    char name[CONFIG_NAME_WIDTH] = "0012003499.ozc";
    ASSERT_EQ(0, OpenConfigFile(name, nullptr));
    const struct {
        int deviceNumber, softwareId, result;
    } cases[] = {{12, 34, 1}, {12, 35, -1}, {13, 34, -1}, {13, 35, -1}};
    for (const auto &c : cases) {
        head.deviceNumber = c.deviceNumber;
        head.softwareId = c.softwareId;
        // The file's header plays no part without a download.
        parafileHead.deviceNumber = 99;
        parafileHead.formatId = 999;
        // The record is reset for each case, so only linkUp 1 and downloadPending 0 are in force.
        SetRecord(1, 0);
        EXPECT_EQ(c.result, ShortCompConfToDevice(nullptr)) << c.deviceNumber << "/" << c.softwareId;
    }
}

// The cases run in order on shared globals, and only the last one expects the list to be rebuilt.
// The checks after the loop therefore see the list that the older-format case left behind.
TEST_F(ConfigCheck, DownloadChecksDeviceNumberAndFormat)
{
    const struct {
        const char *what;
        std::string file;
        int softwareId;
        int result;
        bool listKept;
    } cases[] = {
        {"current format", Ozr("valid.ozr"), 34, 1, true},
        {"format listed without rules", Ozr("valid.ozr"), 35, 1, true},
        {"first of two positions counts", WithFormat("older_format.ozr", "100", "102"), 35, 1, true},
        {"unknown format", WithFormat("older_format.ozr", "100", "999"), 35, -1, true},
        {"older format, identity rule", Ozr("older_format.ozr"), 34, 1, false},
    };
    for (const auto &c : cases) {
        OpenOffline(c.file);
        const std::vector<Entry> before = List();
        // shown_ is not cleared between cases, so any popup shows in every later failure message.
        EXPECT_EQ(c.result, Download(c.softwareId)) << c.what << shown_;
        if (c.listKept) {
            EXPECT_EQ(before, List()) << c.what;
        }
    }
    // The identity rule of the older format rebuilt the list and kept 10.
    ASSERT_EQ(9, amountReadWriteables);
    EXPECT_EQ((Entry{10, 2, LF_PARAFILE}), List()[3]);
    // Empty means none of the five downloads wrote anything to stderr.
    EXPECT_EQ("", shown_);

    // The file of another device: the software id is not what counts.
    char name[CONFIG_NAME_WIDTH] = {};
    char path[FILE_NAME_WIDTH] = {};
    std::snprintf(path, sizeof path, "%s", Ozr("other_device.ozr").c_str());
    // Only the file check runs here, with no configuration load or file read. Download(34) still
    // gives -1, so it is the device number that decides.
    ASSERT_EQ(0, OpenParameterfile(name, path, 1));
    EXPECT_EQ(-1, Download(34));
}

// Format 100 for software 35 goes through the successor's conversion rules. The expected digits
// follow the rounding tested in RuleArithmetic.
TEST_F(ConfigCheck, OlderFormatIsConvertedByItsRules)
{
    OpenOffline(Ozr("older_format.ozr"));
    ASSERT_EQ(1, Download(35)) << shown_;
    EXPECT_EQ("", shown_);
    // Rebuilt after the successor's records: 31 (gone) and 41 (internal now)
    // disappear; 23 and 22 are new.
    const std::vector<Entry> expected = {
        {1, DIGITS_NOT_READ, LF_UNAVAILABLE},
        {2, DIGITS_NOT_READ, LF_UNAVAILABLE},
        {3, DIGITS_NOT_READ, LF_UNAVAILABLE},
        {10, 2, LF_PARAFILE},                 // no rule
        {20, 50011, LF_PARAFILE | LF_TWO_WORD}, // 0.5 x 100001 + 10 = 50010.5; the second rule for 20 is ignored
        {23, -3, LF_PARAFILE},                // factor 0: fixed -2.5, written although the file lacks it
        {22, 0, LF_UNAVAILABLE},              // no value, no rule: not written
        {30, DIGITS_NOT_READ, LF_UNAVAILABLE},
        {40, DIGITS_NOT_READ, LF_UNAVAILABLE},
    };
    // On failure, the actual list is printed with Show.
    EXPECT_EQ(expected, List()) << Show(List());

    // Written a second time, the converted list goes as it is.
    EXPECT_EQ(102, parafileHead.formatId);
    ASSERT_EQ(1, Download(35)) << shown_;
    EXPECT_EQ(expected, List()) << Show(List());
}

TEST_F(ConfigCheck, RulesThatCannotBeAppliedFailTheCheck)
{
    // 1100 characters. SectionReader shows that a line of 1023 characters is already too long.
    const std::string longLine(1100, 'x');
    const struct {
        const char *what;
        std::string from, to;
    } cases[] = {
        {"rule line not a number", "23\t-2,5 (fixed)\t0;", "23\tminus\t0"},
        {"rule number not a number", "23\t-2,5 (fixed)\t0;", "x23\t-2,5\t0"},
        {"over-long line before the rules", "[Pfiles_102]", longLine + "\r\n\r\n[Pfiles_102]"},
        {"over-long line within the rules", "23\t-2,5 (fixed)\t0;", "23\t-2,5\t0" + longLine},
        {"rules run into the end of the file", "23\t-2,5 (fixed)\t0;\r\n\r\n", "23\t-2,5\t0\r\n"},
        {"no [Parameter] section", "[Parameter]", "[Parametr]"},
    };
    // Each case starts from this text again, so edits never build on each other.
    const std::string original = ReadBytes(conf_ / kOzc35);
    for (const auto &c : cases) {
        OpenOffline(Ozr("older_format.ozr"));
        const std::vector<Entry> before = List();
        // The device's configuration changes on disk after it was loaded.
        head.deviceNumber = 12;
        head.softwareId = 35;
        SetRecord(1, 1);
        char name[CONFIG_NAME_WIDTH] = "0012003599.ozc";
        // The configuration is loaded before the file is edited. The -1 expected next then comes
        // from reading the changed file at check time.
        ASSERT_EQ(0, OpenConfigFile(name, nullptr));
        WriteBytes(conf_ / kOzc35, original);
        EditOzc35(c.from, c.to);
        EXPECT_EQ(-1, ShortCompConfToDevice(nullptr)) << c.what;
        // A failed check leaves the offline list exactly as it was.
        EXPECT_EQ(before, List()) << c.what;
        WriteBytes(conf_ / kOzc35, original);
    }

    // No configuration file for the device at all.
    OpenOffline(Ozr("older_format.ozr"));
    // A successful download comes first. The failure after the file is removed then cannot come
    // from an earlier state.
    ASSERT_EQ(1, Download(35));
    OpenOffline(Ozr("older_format.ozr"));
    fs::remove(conf_ / kOzc35);
    SetRecord(1, 1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(-1, ShortCompConfToDevice(nullptr));
    EXPECT_EQ("Warning !: coult not find configuration (00120035*.ozc)...\n", testing::internal::GetCapturedStderr());
}

// Status 0 means the label was found and the section ended at an empty line. -1 means the label is
// missing or the section runs into the end of the file. -2 means a line is too long. For "two
// lines", "10\t1\t0,5" (8) and "11\t2" (4) each gain "\n\r": 10 + 6 = 16. For "line just short
// enough", 1022 characters + 2 = 1024.
TEST_F(ConfigCheck, SectionReader)
{
    const std::string longLine(1023, 'y');
    const struct {
        const char *what;
        std::string content;
        const char *label;
        int status;
        int labelFound;
        std::size_t size;
        std::string text;
    } cases[] = {
        {"two lines", "a\r\n[Pfiles_5]\r\n10\t1\t0,5\r\n11\t2\r\n\r\nb\r\n", "[Pfiles_5]", 0, 1, 16,
         "10\t1\t0,5\n\r11\t2\n\r"},
        {"label anywhere in the line", "x[Pfiles_5]y\n7\n\n", "[Pfiles_5]", 0, 1, 3, "7\n\r"},
        {"empty section", "[Pfiles_5]\r\n\r\n", "[Pfiles_5]", 0, 1, 0, ""},
        {"label case as written", "[pfiles_5]\r\n1\r\n\r\n", "[Pfiles_5]", -1, 0, 0, ""},
        {"another id", "[Pfiles_50]\r\n1\r\n\r\n", "[Pfiles_5]", -1, 0, 0, ""},
        {"runs into the end", "[Pfiles_5]\r\n1\r\n", "[Pfiles_5]", -1, 1, 3, ""},
        {"long line before", longLine + "\r\n[Pfiles_5]\r\n1\r\n\r\n", "[Pfiles_5]", -2, 0, 0, ""},
        {"long line inside", "[Pfiles_5]\r\n" + longLine + "\r\n\r\n", "[Pfiles_5]", -2, 1, 0, ""},
        {"line just short enough", "[Pfiles_5]\r\n" + longLine.substr(1) + "\r\n\r\n", "[Pfiles_5]", 0, 1, 1024,
         longLine.substr(1) + "\n\r"},
    };
    for (const auto &c : cases) {
        const fs::path p = root_ / "section.txt";
        WriteBytes(p, c.content);
        std::FILE *f = std::fopen(p.c_str(), "rb");
        ASSERT_NE(nullptr, f);
        // Sentinel values, so the test can see that the reader wrote both outputs.
        std::size_t size = 99;
        int labelFound = -1;
        EXPECT_EQ(c.status, GetSectionInConfigFile(f, c.label, &size, nullptr, &labelFound)) << c.what;
        EXPECT_EQ(c.labelFound, labelFound) << c.what;
        // After -2 the size is not checked, because the reader stopped part-way.
        if (c.status != -2) {
            EXPECT_EQ(c.size, size) << c.what;
        }
        if (c.status == 0) {
            // The "kept:" prefix checks that the section text is appended to the string, not
            // assigned. The second call uses the same open stream, which the first call has
            // already read through.
            std::string text = "kept:";
            EXPECT_EQ(0, GetSectionInConfigFile(f, c.label, &size, &text)) << c.what;
            EXPECT_EQ("kept:" + c.text, text) << c.what;
        }
        std::fclose(f);
    }
}

// Rounding is half away from zero, for example 2.5 → 3 and -2.5 → -3. Out-of-range values clamp to
// INT_MAX or INT_MIN, and NaN gives 0.
TEST_F(ConfigCheck, RuleArithmetic)
{
    const struct {
        double value;
        int rounded;
    } rounding[] = {{2.5, 3},  {-2.5, -3}, {0.5, 1},        {-0.5, -1},       {13.5, 14},
                    {1.49, 1}, {-1.6, -2}, {1e12, INT_MAX}, {-1e12, INT_MIN}, {NAN, 0}};
    for (const auto &r : rounding)
        EXPECT_EQ(r.rounded, RoundLikeZovurovo(r.value)) << r.value;

    // Rule lines are separated by "\n\r", as the section reader returns them. Each line holds the
    // number, a fixed value and a factor with a decimal comma, and text after the factor is
    // allowed. For 120: 0.5 × 7 + 10 = 13.5 → 14, and the second 120 line is never used.
    const std::string rules = "120\t10\t0,5 (Faktor)\n\r120\t0\t0\n\r121\t7;\n\r122\n\r";
    const struct {
        ParaListEntry in;
        Entry out;
    } cases[] = {
        {{120, 7, LF_PARAFILE}, {120, 14, LF_PARAFILE}},        // first of two rules
        {{121, 5, LF_UNAVAILABLE}, {121, 7, LF_PARAFILE}},      // missing factor: fixed value
        {{122, 5, LF_UNAVAILABLE | LF_TWO_WORD}, {122, 0, LF_PARAFILE | LF_TWO_WORD}}, // both missing
        {{123, 5, LF_UNAVAILABLE}, {123, 5, LF_UNAVAILABLE}},   // no rule
    };
    // The whole rule text must pass the check before any entry is converted.
    ASSERT_EQ(0, CheckRuleLines(rules));
    for (const auto &c : cases) {
        ParaListEntry e = c.in;
        // A matching rule turns LF_UNAVAILABLE into LF_PARAFILE and keeps LF_TWO_WORD. Entry 123
        // has no rule and stays as it was.
        EXPECT_EQ(0, LookForNewRule(rules, &e));
        EXPECT_EQ(c.out, (Entry{e.paraNumber, e.digitValue, e.listFlags})) << c.in.paraNumber;
    }
    // "0;5" is accepted. A factor made only of text, or a line with no number, is rejected.
    EXPECT_EQ(0, CheckRuleLines("120\t10\t0;5\n\r"));
    EXPECT_EQ(-1, CheckRuleLines("120\t10\tFaktor\n\r"));
    EXPECT_EQ(-1, CheckRuleLines("\t10\n\r"));
}

} // namespace
