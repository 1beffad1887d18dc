/*
 * Exercises the reading of parameter files: OpenParameterfile checks a file and derives a
 * configuration name, OpenConfigFile loads that configuration into the global model, and
 * ReadParaFile fills the parameter list, the free text and the online and fault values from the
 * service section. Each test runs in its own temporary folder, which the environment variables and
 * the registry's configuration path point at, with the configuration fixture copied in. With no
 * popup responder set, popups are written to stderr, so Check and Open capture stderr and the
 * tests compare its text line by line. Edited derives new fixtures by one text replacement, and
 * the model globals and the connection record are reset before and after every test.
 */
#include "app/device.h"
#include "connection/threadsafe_vars.h"
#include "model/file_funct.h"
#include "model/parameter_model.h"
#include "platform/registry/registry.h"
#include "platform/ui/uimodel.h"
#include "platform/ui/userint.h"
#include "record_support.h"
#include "support/model_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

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

// The configuration fixture copied into the temporary configuration folder in SetUp; the checks of
// valid.ozr lead to this configuration.
const char kOzc[] = VELTRANO_FIXTURES "/ozc/0012003405.ozc";
const char kOzr[] = VELTRANO_FIXTURES "/ozr";

// The message texts the refusals print, leading blanks included; the expected stderr lines in the
// tests are built from these two.
const char kInvalidDatafile[] = "              invalid datafile!";
const char kInvalidParafile[] = "              invalid parameterfile!";

// Replaces only the first occurrence. A missing piece fails the current test but still returns the
// text unchanged, so the caller goes on with an unedited copy.
std::string Replaced(std::string bytes, const std::string &from, const std::string &to)
{
    std::size_t at = bytes.find(from);
    EXPECT_NE(std::string::npos, at) << from;
    if (at != std::string::npos)
        bytes.replace(at, from.size(), to);
    return bytes;
}

// Resets the connection record to its defaults but keeps its pOzcName pointer. The record is only
// touched between the Get and Release calls.
void ClearRecord()
{
    ConnectInfo *ci = GetPointerTostrToConnectInfo();
    char *ozcName = ci->pOzcName;
    *ci = ConnectInfo{};
    ci->pOzcName = ozcName;
    ReleasePointerTostrToConnectInfo();
}

// Returns the first entry of pParalist with that number, or null; the list is whatever the last
// OpenConfigFile built.
const ParaListEntry *Entry(int number)
{
    for (const ParaListEntry &e : pParalist)
        if (e.paraNumber == number)
            return &e;
    return nullptr;
}

// Fixture for the read tests; every member is reset per test, and root_ is removed in TearDown.
class ParameterFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::random_device rd;
        // A random suffix gives each run its own folder under the system temporary directory.
        root_ = fs::temp_directory_path() / ("veltrano_ozr_" + std::to_string(rd()));
        conf_ = root_ / "conf";
        fs::create_directories(root_ / "home");
        fs::create_directories(conf_);
        // The readers locate the home and machine folders through these variables, and the
        // configuration folder through the registry value written below.
        setenv("VELTRANO_HOME", (root_ / "home").c_str(), 1);
        setenv("VELTRANO_MACHINE_DIR", (root_ / "machine").c_str(), 1);
        ASSERT_EQ(0, RegWriteString(HKEY_CURRENT_USER, "Software\\KestrovaleWerke\\Veltrano\\ConfPath",
                                    "Configuration_Path", conf_.c_str()));
        // The configuration folder holds just this one configuration, so every name derived from a
        // valid file is resolved against it.
        fs::copy_file(kOzc, conf_ / "0012003405.ozc");
        // The model is global, so it is cleared before each test as well as after it.
        ui::ResetModel();
        ResetModelGlobals();
        ClearRecord();
    }

    void TearDown() override
    {
        ui::ResetModel();
        ResetModelGlobals();
        ClearRecord();
        std::error_code ec;
        // The error_code overload is used, so a failed removal in TearDown does not throw.
        fs::remove_all(root_, ec);
    }

    // A fixture with one piece of text replaced, as a file of its own.
    std::string Edited(const char *fixture, const std::string &from, const std::string &to)
    {
        // The running count gives each edit its own file, so several edits in one test never
        // overwrite one another.
        const fs::path p = root_ / ("edited_" + std::to_string(edits_++) + ".ozr");
        WriteBytes(p, Replaced(ReadBytes(fs::path(kOzr) / fixture), from, to));
        return p.string();
    }

    static std::string Fixture(const char *name) { return (fs::path(kOzr) / name).string(); }

    // OpenParameterfile without the dialog; popups (stderr without a
    // responder) go to *shown.
    int Check(const std::string &path, std::string *shown = nullptr)
    {
        // OpenParameterfile works on writable buffers. The path is kept in path_ so that Open can
        // read the same file afterwards, and configName_ is cleared so that it holds only the name
        // this check derives.
        std::snprintf(path_, sizeof path_, "%s", path.c_str());
        std::memset(configName_, 0, sizeof configName_);
        testing::internal::CaptureStderr();
        // The last argument 1 takes path_ as given, without the file dialog; SourcefileDialog
        // passes 0 to go through the dialog.
        int result = OpenParameterfile(configName_, path_, 1);
        std::string out = testing::internal::GetCapturedStderr();
        if (shown)
            *shown = out;
        return result;
    }

    // The Open command's reading steps: check, load the configuration,
    // read. The online and fault lists stand in for those the views build.
    int Open(const std::string &path, std::string *shown)
    {
        std::string out;
        // The steps stop at the first nonzero result. The stderr of the later steps is appended to
        // the check's, so *shown holds every popup of the whole open.
        int result = Check(path, &out);
        if (result == 0) {
            testing::internal::CaptureStderr();
            result = OpenConfigFile(configName_, nullptr);
            if (result == 0) {
                // Each list ends in an entry with number 0 after its counted entries; the service
                // section's lines for 30, 31, 40 and 41 are read into these.
                pOnlineValues = {{30, 0, 0}, {31, 0, 0}, {0, 0, 0}};
                amtOnlPar = 2;
                ptrFaultValues = {{40, 0, 0}, {41, 0, 0}};
                amtFltPar = 2;
                result = ReadParaFile(path_, nullptr);
            }
            out += testing::internal::GetCapturedStderr();
        }
        *shown = out;
        return result;
    }

    fs::path root_, conf_;
    int edits_ = 0;
    char path_[FILE_NAME_WIDTH] = {};
    char configName_[CONFIG_NAME_WIDTH] = {};
};

TEST_F(ParameterFile, ValidFileFillsListTextAndServiceValues)
{
    std::string shown;
    ASSERT_EQ(0, Open(Fixture("valid.ozr"), &shown)) << shown;
    // An empty stderr means that no popup was raised anywhere in the check, the load or the read.
    EXPECT_EQ("", shown);
    // The derived name asked for the newest revision; the load found 05.
    EXPECT_STREQ("0012003405.ozc", configName_);

    EXPECT_STREQ("Veltrano_Parameter-File", parafileHead.fileTitle);
    EXPECT_STREQ("Test_Drive_ZX", parafileHead.deviceName);
    EXPECT_EQ(12, parafileHead.deviceNumber);
    EXPECT_EQ(101, parafileHead.formatId);
    EXPECT_EQ(34, parafileHead.softwareId);
    EXPECT_EQ(7, parafileHead.hardwareId);

    ASSERT_NE(nullptr, Entry(10));
    // Value 1 and flag LF_PARAFILE come from the file's line "10\t1". Entry 20 also gets
    // LF_TWO_WORD.
    EXPECT_EQ(1, Entry(10)->digitValue);
    EXPECT_EQ(LF_PARAFILE, Entry(10)->listFlags);
    EXPECT_EQ(100000, Entry(20)->digitValue);
    EXPECT_EQ(LF_PARAFILE | LF_TWO_WORD, Entry(20)->listFlags);
    // Not in the file: still unread.
    EXPECT_EQ(DIGITS_NOT_READ, Entry(30)->digitValue);
    EXPECT_EQ(LF_UNAVAILABLE, Entry(30)->listFlags);

    // The text section's CRLF line ends come back as single newlines.
    EXPECT_STREQ("Commissioning set, line A.\nChecked by service.", paraFileText);

    EXPECT_EQ(123, pOnlineValues[0].digitValue);
    EXPECT_EQ(456, pOnlineValues[1].digitValue);
    EXPECT_EQ(1, ptrFaultValues[0].digitValue);
    EXPECT_EQ(200, ptrFaultValues[1].digitValue);
    const ConnectInfo ci = Record();
    EXPECT_EQ(1, ci.fileHasService);
    EXPECT_EQ(1, ci.fileHasOnline);
    EXPECT_EQ(1, ci.fileHasFault);
    EXPECT_EQ(1, ci.valuesFromFile);

    // The writers' checksum of the list read equals the one the file holds.
    std::int64_t sum = 0;
    // The header pairs give 1+12+2+34+3+7 = 59 and the list gives 10+1+20+100000, so 100090 in
    // all. Times 5/4 this is 125112.5, cut to 125112.
    CalculateChecksum(pParalist.data(), amountReadWriteables, &sum, nullptr);
    EXPECT_EQ(125112, sum);
}

TEST_F(ParameterFile, CheckAcceptsOrRefusesTheFile)
{
    // Each refusal is one stderr line: the number of the failing step, then one of the two
    // messages above.
    const std::string datafile99 = std::string("Error! (file_funct 99): ") + kInvalidDatafile + "\n";
    const std::string datafile111 = std::string("Error! (file_funct 111): ") + kInvalidDatafile + "\n";
    const std::string datafile121 = std::string("Error! (file_funct 121): ") + kInvalidDatafile + "\n";
    const std::string checksum167 = std::string("Error! (file_funct 167): ") + kInvalidParafile + "\n";
    // What is told of a file that is not read: the path and why.
    const auto NotRead = [](const std::string &shown, const fs::path &path, const std::string &why) {
        // Drops the final newline of the base message, then adds a blank line, the path and the
        // reason in parentheses.
        return shown.substr(0, shown.size() - 1) + "\n\n" + path.string() + "\n(" + why + ")\n";
    };
    const std::string fifo = (root_ / "pipe.ozr").string();
    // mkfifo comes from sys/stat.h. A FIFO and a link to a device are both refused by the check,
    // and neither is read.
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
    const std::string zero = (root_ / "zero.ozr").string();
    fs::create_symlink("/dev/zero", zero);
    const std::string noLabel = Edited("valid.ozr", "[Liste]\r\n", "");
    const std::string noLabelZero = (root_ / "nolabel0.ozr").string();
    // The same file without its list label, with a stored checksum of 0. It must still be refused
    // for the label (121), not accepted as an empty list that happens to sum to 0.
    WriteBytes(noLabelZero, Replaced(ReadBytes(noLabel), "125112", "0"));
    struct Case {
        const char *what;
        std::string path;
        int result;
        std::string shown;
    } cases[] = {
        {"valid", Fixture("valid.ozr"), 0, ""},
        {"list label as Save writes it", Fixture("other_device.ozr"), 0, ""},
        {"title with more around it", Edited("valid.ozr", "Veltrano_Parameter-File", "XVeltrano_Parameter-File2"),
         0, ""},
        {"one value changed", Fixture("bad_checksum.ozr"), -1, checksum167},
        {"title in lower case", Edited("valid.ozr", "Veltrano_Parameter-File", "veltrano_parameter-file"), -1,
         datafile99},
        {"missing file", (root_ / "missing.ozr").string(), -1,
         NotRead(datafile99, root_ / "missing.ozr", "it cannot be opened: No such file or directory")},
        // neither waited on nor read for ever
        {"a FIFO", fifo, -1, NotRead(datafile99, fifo, "it is a FIFO (named pipe), not a regular file")},
        {"a link to /dev/zero", zero, -1, NotRead(datafile99, zero, "it is a device, not a regular file")},
        {"wrong second label", Edited("valid.ozr", "[Kennung]", "[Kennung2]"), -1, datafile111},
        {"no list label", noLabel, -1, datafile121},
        {"no list label, stored 0", noLabelZero, -1, datafile121},
        {"value not a number", Edited("valid.ozr", "10\t1\r\n", "10\tone\r\n"), -1, checksum167},
    };
    // parafileHead is cleared before each case, so the check below can see a refusal leaving it at
    // zero.
    for (const Case &c : cases) {
        parafileHead = {};
        std::string shown;
        EXPECT_EQ(c.result, Check(c.path, &shown)) << c.what;
        EXPECT_EQ(c.shown, shown) << c.what;
        // A refused file leaves the header of the last good one alone.
        if (c.result != 0) {
            EXPECT_EQ(0, parafileHead.deviceNumber) << c.what;
        }
    }
    // A valid check derives a name ending in 99, even though the folder holds revision 05;
    // other_device.ozr yields another name and another device name.
    EXPECT_EQ(0, Check(Fixture("valid.ozr")));
    EXPECT_STREQ("0012003499.ozc", configName_);
    EXPECT_EQ(0, Check(Fixture("other_device.ozr")));
    EXPECT_STREQ("0013003499.ozc", configName_);
    EXPECT_STREQ("Other_Drive", parafileHead.deviceName);
}

TEST_F(ParameterFile, ChecksumSumsIn64BitsAndCutsTowardZero)
{
    // Small sums keep the checksum they always had: trunc(1.25 x sum).
    const ParaListEntry header[3] = {{1, 12, 0}, {2, 34, 0}, {3, 7, 0}};
    const ParaListEntry list[2] = {{10, 1, 0}, {20, 100000, 0}};
    // The header and list of valid.ozr again: 125112 passes, and one more is refused.
    EXPECT_EQ(0, ProofCheck(list, header, 2, 125112));
    EXPECT_EQ(-1, ProofCheck(list, header, 2, 125113));

    const ParaListEntry negative[3] = {{1, -9, 0}, {2, 0, 0}, {3, 0, 0}}; // sum -3
    // With count 0 and no list, only the header counts. The sum is -3, and -3 × 5/4 = -3.75 is cut
    // toward zero to -3 rather than rounded down to -4.
    EXPECT_EQ(0, ProofCheck(nullptr, negative, 0, -3));
    EXPECT_EQ(-1, ProofCheck(nullptr, negative, 0, -4));

    // Two two-word values leave the 32-bit range; writer and checker agree.
    std::string shown;
    ASSERT_EQ(0, Open(Fixture("valid.ozr"), &shown)) << shown;
    // The configuration loaded by Open lets CalculateChecksum tell which numbers are stored in
    // files.
    const ParaListEntry big[4] = {
        {10, 2000000000, 0}, {20, 2000000000, 0},
        {30, 5, 0}, // no PF_PARAFILE: not counted
        {99, 5, 0}, // unknown to the configuration: not counted
    };
    const std::int64_t expected = (6 + 10 + 20 + 4000000000LL) * 5 / 4;
    EXPECT_EQ(5000000045LL, expected);
    // With head cleared and valuesFromFile at 0, the header pairs count with zero values, so only
    // their numbers 1 + 2 + 3 = 6 enter the sum.
    head = {};
    ConnectInfo *ci = GetPointerTostrToConnectInfo();
    ci->valuesFromFile = 0;
    ReleasePointerTostrToConnectInfo();
    std::int64_t sum = 0;
    CalculateChecksum(big, 4, &sum, nullptr);
    EXPECT_EQ(expected, sum);
    const ParaListEntry zeroHeader[3] = {{1, 0, 0}, {2, 0, 0}, {3, 0, 0}};
    // ProofCheck with count 2 covers just the entries 10 and 20, and the zero header matches, so
    // the checker gets the writer's 64-bit sum.
    EXPECT_EQ(0, ProofCheck(big, zeroHeader, 2, sum));

    // A file holding such values passes its own check.
    const std::string path =
        Edited("valid.ozr", "10\t1\r\n20\t100000\r\n", "10\t2000000000\r\n20\t2000000000\r\n");
    // The new stored checksum: header 13 + 36 + 10 plus 10 + 20 + 4000000000 gives 4000000089, and
    // 4000000089 × 5/4 = 5000000111.25 is cut to 5000000111.
    WriteBytes(path, Replaced(ReadBytes(path), "125112", std::to_string((13 + 36 + 10 + 4000000030LL) * 5 / 4)));
    EXPECT_EQ(0, Check(path, &shown)) << shown;
}

TEST_F(ParameterFile, UnknownListNumberIsReportedAndSkipped)
{
    // 99 is not in the configuration, 30 is listed but not stored in files.
    // Checksum of the edited list: (100090 + 104 + 35) x 5/4, cut.
    std::string path = Edited("valid.ozr", "10\t1\r\n", "99\t5\r\n10\t1\r\n30\t5\r\n");
    // The check sums every line of the file's list, so 99 and 30 are counted even though the
    // reader later skips or ignores them.
    WriteBytes(path, Replaced(ReadBytes(path), "125112", "125286"));
    std::string shown;
    ASSERT_EQ(0, Open(path, &shown)) << shown;
    // The unknown number gives only an info line on stderr; the read still returns 0.
    EXPECT_EQ("Info: Parameternr.:99\n", shown);
    EXPECT_EQ(1, Entry(10)->digitValue);
    EXPECT_EQ(100000, Entry(20)->digitValue);
    // 30 takes the file's value but keeps LF_UNAVAILABLE, because the configuration does not store
    // it in files.
    EXPECT_EQ(5, Entry(30)->digitValue);
    EXPECT_EQ(LF_UNAVAILABLE, Entry(30)->listFlags);
}

TEST_F(ParameterFile, FreeText)
{
    // Longer than the text buffer; the reader keeps PARA_FILE_TEXT_WIDTH - 1 characters.
    const std::string longText(1500, 'x');
    struct Case {
        const char *what;
        std::string path;
        std::string text;
        int fileHasService;
    } cases[] = {
        {"without service section", Fixture("older_format.ozr"), "Older set.", 0},
        {"a bracket before a service section", Edited("valid.ozr", "line A.", "line [A]."),
         "Commissioning set, line [A].\nChecked by service.", 1},
        {"a line naming the service section", Edited("valid.ozr", "line A.", "line A.\r\nsee [SERVICE] list"),
         "Commissioning set, line A.\nsee [SERVICE] list\nChecked by service.", 1},
        {"long text without service section",
         Edited("valid.ozr", "Commissioning set, line A.\r\nChecked by service.\r\n\r\n[Service]", longText),
         std::string(PARA_FILE_TEXT_WIDTH - 1, 'x'), 0},
        {"long text before a service section", Edited("valid.ozr", "Commissioning set, line A.", longText),
         std::string(PARA_FILE_TEXT_WIDTH - 1, 'x'), 1},
    };
    for (const Case &c : cases) {
        // Filling the buffer with 'y' first shows that the reader writes its own terminator rather
        // than relying on a cleared buffer.
        std::memset(paraFileText, 'y', sizeof paraFileText);
        std::string shown;
        ASSERT_EQ(0, Open(c.path, &shown)) << c.what << shown;
        // Checked before the string is built, so an unterminated buffer fails here instead of
        // being read past its end.
        ASSERT_NE(nullptr, std::memchr(paraFileText, '\0', sizeof paraFileText)) << c.what;
        EXPECT_EQ(c.text, std::string(paraFileText)) << c.what;
        EXPECT_EQ(c.fileHasService, Record().fileHasService) << c.what;
    }
}

TEST_F(ParameterFile, MissingTextLabel)
{
    std::string shown;
    const std::string path = Edited("valid.ozr", "[Text]", "[Txt]");
    EXPECT_EQ(-1, Open(path, &shown));
    // Renaming the text label makes the read (829) fail after the check passed, and valuesFromFile
    // stays 0.
    EXPECT_EQ("Error! (file_funct 829):         invalid label in parameterfile!\n", shown);
    EXPECT_EQ(0, Record().valuesFromFile);
    // Called directly on a missing file, ReadParaFile returns -1.
    EXPECT_EQ(-1, ReadParaFile((root_ / "missing.ozr").c_str(), nullptr));
}

TEST_F(ParameterFile, TwoWordServiceValuesFollowTheWordSize)
{
    // 12 is a two-word online value; 77 is missing from the section.
    const std::string path =
        Edited("valid.ozr", "030_00123\r\n031_00456\r\n", "012_00018\r\n013_00052\r\n030_00123\r\n");
    const struct {
        const char *protocol;
        std::int32_t expected;
    } cases[] = {{"QVMR_16-Bit", 18 * 65536 + 52}, {"QVMR_14-Bit", 18 * 16384 + 52}};
    for (const auto &c : cases) {
        std::string shown;
        ASSERT_EQ(0, Check(path, &shown)) << shown;
        ASSERT_EQ(0, OpenConfigFile(configName_, nullptr));
        // The protocol word is set after OpenConfigFile, so it is the one ReadParaFile sees.
        std::snprintf(pConfig->protocolWord, sizeof pConfig->protocolWord, "%s", c.protocol);
        // 77 keeps its 9 because the section has no line for it; with one online value missing,
        // fileHasOnline is expected to stay 0.
        pOnlineValues = {{12, 0, LF_TWO_WORD}, {30, 0, 0}, {77, 9, 0}, {0, 0, 0}};
        amtOnlPar = 3;
        ptrFaultValues = {{40, 0, 0}};
        amtFltPar = 1;
        ASSERT_EQ(0, ReadParaFile(path_, nullptr));
        EXPECT_EQ(c.expected, pOnlineValues[0].digitValue) << c.protocol;
        EXPECT_EQ(123, pOnlineValues[1].digitValue);
        EXPECT_EQ(9, pOnlineValues[2].digitValue);
        const ConnectInfo ci = Record();
        EXPECT_EQ(1, ci.fileHasService);
        EXPECT_EQ(0, ci.fileHasOnline);
        EXPECT_EQ(1, ci.fileHasFault);
    }
}

TEST_F(ParameterFile, SourcefileDialog)
{
    // With a responder set, popups go to it instead of stderr, and it records every request it is
    // shown.
    auto responder = std::make_shared<ui::ScriptedResponder>();
    ui::SetPopupResponder(responder);
    // The history entry becomes the start directory the file dialog is given, as the last checks
    // below show.
    AddToFilePopupDirHistory(kOzr);
    responder->QueueText(Fixture("valid.ozr"));
    char path[FILE_NAME_WIDTH] = {};
    char name[CONFIG_NAME_WIDTH] = {};
    // Mode 0 opens the file dialog; the queued text is taken as the chosen file and copied into
    // path.
    EXPECT_EQ(0, OpenParameterfile(name, path, 0));
    EXPECT_EQ(Fixture("valid.ozr"), std::string(path));
    EXPECT_STREQ("0012003499.ozc", name);

    responder->QueueCancel();
    // A cancelled dialog returns -1; it is the second request recorded.
    EXPECT_EQ(-1, OpenParameterfile(name, path, 0));

    const auto shown = responder->Shown();
    ASSERT_EQ(2u, shown.size());
    const ui::PopupRequest &r = shown[0];
    EXPECT_EQ(ui::PopupKind::FileSelect, r.kind);
    EXPECT_EQ("Sourcefile", r.title);
    EXPECT_EQ("*.ozr", r.pattern);
    EXPECT_EQ(std::string(kOzr), r.startDirectory);
    EXPECT_EQ(VAL_LOAD_BUTTON, r.buttonType);
    EXPECT_TRUE(r.restrictExtension);
    EXPECT_TRUE(r.allowCancel);
    EXPECT_FALSE(r.allowMakeDirectory);
}

} // namespace
