/*
 * Tests the loader of device configuration files against fixtures copied into a temporary
 * configuration directory that the user registry points to. Each test starts with a fresh
 * directory, reset model globals and a link marked down. Load calls OpenConfigFile with a
 * requested name, captures what it prints to stderr and returns its result. Successful loads are
 * checked field by field in the global model: pConfig, pConfigPara, pLanguage, the name and help
 * tables, pParalist and the counters. Rejected files must print a given popup and, by
 * ExpectSameModel, leave the model of the earlier load in place; SetLink decides which protocol
 * word a file may carry.
 */
#include "connection/threadsafe_vars.h"
#include "model/config_search.h"
#include "model/file_funct.h"
#include "model/parameter_model.h"
#include "platform/registry/registry.h"
#include "support/model_support.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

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

// Fixture directory, joined at compile time to the root given by the build as a string literal.
const char kFixtures[] = VELTRANO_FIXTURES "/ozc";
// The well-formed fixture, named for device 12, firmware 34 and revision 05. Tests install it
// under other revision digits to choose which file a load finds.
const char kGood[] = "0012003405.ozc";

// Popup texts exactly as the loader prints them, leading spaces included, since Popup results are
// matched as substrings of stderr.
const char kInvalidConfig[] = "               invalid configfile!";
const char kInvalidLabel[] = "         invalid label in configfile!";
const char kInvalidProtocol[] = "           invalid protocoll type!";

// Turns a NUL-terminated fixed field into a std::string, so EXPECT_EQ compares content rather than
// pointers and prints both sides on failure.
std::string Text(const char *field)
{
    return std::string(field);
}


// Writes the shared connection state that OpenConfigFile consults: link up, 16-bit protocol and a
// pending download. The writes sit between the get and release pair, as every access in these
// tests does.
void SetLink(int linkUp, int protocol16Bit, int downloadPending = 0)
{
    ConnectInfo *ci = GetPointerTostrToConnectInfo();
    ci->linkUp = linkUp;
    ci->protocol16Bit = protocol16Bit;
    ci->downloadPending = downloadPending;
    ReleasePointerTostrToConnectInfo();
}

// Everything a load may replace.
struct Snapshot {
    ConfigFileHeader header;
    std::vector<ConfigParameter> params;
    std::vector<LanguageName> languages;
    LanguageTextTable<NAME_LINE_WIDTH> names;
    LanguageTextTable<HELP_LINE_WIDTH> helps;
    std::vector<ParaListEntry> list;
    // In order: amount, amountLanguages, amountPfileSektions, amountReadWriteables and amtOnlPar.
    // ExpectSameModel compares the first four and requires the fifth to be zero.
    int counts[5];
    // Taken from the global head, not from pConfig.
    int formatId;
};

// Copies the global containers and counters by value, so a later load cannot change the snapshot;
// comparing it with a fresh Take shows whether a load touched the model.
Snapshot Take()
{
    return Snapshot{*pConfig, pConfigPara, pLanguage, pt3dPnames, pt3dHlpTextArray, pParalist,
                    {amount, amountLanguages, amountPfileSektions, amountReadWriteables, amtOnlPar},
                    head.formatId};
}

// Parameter records and list entries are compared only on the fields listed, while the language,
// name and help tables are compared whole.
void ExpectSameModel(const Snapshot &a)
{
    const Snapshot b = Take();
    EXPECT_EQ(0, std::memcmp(&a.header, &b.header, sizeof a.header));
    ASSERT_EQ(a.params.size(), b.params.size());
    for (std::size_t i = 0; i < a.params.size(); ++i) {
        EXPECT_EQ(a.params[i].paraNumber, b.params[i].paraNumber);
        EXPECT_EQ(a.params[i].paraFlags, b.params[i].paraFlags);
        EXPECT_EQ(a.params[i].maxDigits, b.params[i].maxDigits);
    }
    EXPECT_EQ(a.languages, b.languages);
    EXPECT_EQ(a.names, b.names);
    EXPECT_EQ(a.helps, b.helps);
    ASSERT_EQ(a.list.size(), b.list.size());
    for (std::size_t i = 0; i < a.list.size(); ++i) {
        EXPECT_EQ(a.list[i].paraNumber, b.list[i].paraNumber);
        EXPECT_EQ(a.list[i].digitValue, b.list[i].digitValue);
        EXPECT_EQ(a.list[i].listFlags, b.list[i].listFlags);
    }
    // The online and fault lists go with any load, failed or not.
    EXPECT_EQ(0, std::memcmp(a.counts, b.counts, 4 * sizeof a.counts[0]));
    EXPECT_EQ(0, b.counts[4]);
    EXPECT_EQ(0, amtFltPar);
    EXPECT_EQ(a.formatId, b.formatId);
}

// Gives each test a temporary root with home and conf directories, points the environment and the
// user registry value at them, and resets the model globals.
class ConfigFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::random_device rd;
        // A random suffix keeps separate test processes from sharing a directory.
        root_ = fs::temp_directory_path() / ("veltrano_ozc_" + std::to_string(rd()));
        conf_ = root_ / "conf";
        fs::create_directories(root_ / "home");
        fs::create_directories(conf_);
        // Both variables are set before any registry call. The machine directory is not created
        // here; NoFileLeavesTheModelAndNamesTheDevice writes machine.reg into it to supply a
        // machine-level setting.
        setenv("VELTRANO_HOME", (root_ / "home").c_str(), 1);
        setenv("VELTRANO_MACHINE_DIR", (root_ / "machine").c_str(), 1);
        // Points the configuration path at conf_; GetConfigPathAppendsTheDirectory removes this
        // value to test the fallback.
        ASSERT_EQ(0, RegWriteString(HKEY_CURRENT_USER, "Software\\KestrovaleWerke\\Veltrano\\ConfPath",
                                    "Configuration_Path", conf_.c_str()));
        // The model globals and the link state persist across tests in one process, so both are
        // reset here and again in TearDown.
        ResetModelGlobals();
        SetLink(0, 0, 0);
    }

    void TearDown() override
    {
        SetLink(0, 0, 0);
        ResetModelGlobals();
        std::error_code ec;
        // The error_code overload keeps a failed removal from throwing out of TearDown.
        fs::remove_all(root_, ec);
    }

    // Puts a fixture into the configuration directory under a given name.
    void Install(const char *fixture, const char *asName)
    {
        // overwrite_existing lets a name be installed again within one test.
        fs::copy_file(fs::path(kFixtures) / fixture, conf_ / asName, fs::copy_options::overwrite_existing);
    }

    // The good fixture with one piece of text replaced.
    void InstallEdited(const char *asName, const std::string &from, const std::string &to)
    {
        std::string bytes = ReadBytes(fs::path(kFixtures) / kGood);
        std::size_t at = bytes.find(from);
        // ASSERT_NE only returns from this helper, so the calling test goes on and then fails at
        // its own checks.
        ASSERT_NE(std::string::npos, at) << from;
        bytes.replace(at, from.size(), to);
        WriteBytes(conf_ / asName, bytes);
    }

    // Loads the device's newest file; popups (stderr without a responder)
    // go to *shown.
    int Load(std::string *shown = nullptr, const char *request = "0012003499.ozc")
    {
        // OpenConfigFile writes back the name of the file it chose, which tests read from name_.
        // The request must fit CONFIG_NAME_WIDTH, and its default revision of 99 lets the highest
        // revision present win.
        std::strcpy(name_, request);
        testing::internal::CaptureStderr();
        int result = OpenConfigFile(name_, nullptr);
        std::string out = testing::internal::GetCapturedStderr();
        if (shown)
            *shown = out;
        return result;
    }

    fs::path root_, conf_;
    // Zero-initialised, so the buffer is terminated even before the first load.
    char name_[CONFIG_NAME_WIDTH] = {};
};

// Builds the title-and-text form of a popup, to be searched for in the captured stderr.
std::string Popup(const std::string &title, const std::string &text)
{
    return title + ": " + text;
}

TEST_F(ConfigFile, FixtureLoadsIntoTheModel)
{
    Install(kGood, kGood);
    char ozcName[CONFIG_NAME_WIDTH] = {};
    // With pOzcName set, the loader also copies the chosen name into ozcName; the pointer is
    // cleared after the load because ozcName goes out of scope with the test.
    GetPointerTostrToConnectInfo()->pOzcName = ozcName;
    ReleasePointerTostrToConnectInfo();
    std::string shown;
    const int result = Load(&shown);
    GetPointerTostrToConnectInfo()->pOzcName = nullptr;
    ReleasePointerTostrToConnectInfo();

    ASSERT_EQ(0, result) << shown;
    EXPECT_EQ("", shown);
    EXPECT_STREQ(kGood, name_);
    EXPECT_STREQ(kGood, ozcName);

    EXPECT_EQ("Konfig-File_v0.1", Text(pConfig->ozcId));
    EXPECT_EQ("Test_Drive_ZX", Text(pConfig->deviceName));
    EXPECT_EQ(12, pConfig->deviceNumber);
    EXPECT_EQ(34, pConfig->softwareId);
    EXPECT_EQ(10u, pConfig->paraCount);
    EXPECT_EQ(5u, pConfig->extraNameLines);
    EXPECT_EQ("4B45595A", Text(pConfig->adminPasswordToken));
    EXPECT_EQ("QVMR_16-Bit", Text(pConfig->protocolWord));
    // The 16-bit protocol word gives 16-bit words; minimal_lf.ozc gives 14.
    EXPECT_EQ(WORD_SIZE_16_BIT, WordSize());
    EXPECT_EQ(2, amountPfileSektions);
    EXPECT_EQ(101, pConfig->pfileIds[0]);
    EXPECT_EQ(100, pConfig->pfileIds[1]);
    // Here it matches the first of the two pfile ids.
    EXPECT_EQ(101, head.formatId);
    EXPECT_EQ(60, pConfig->lparameterCount);
    EXPECT_EQ(kGood, Text(pConfig->configFileName));
    // On the first load the previous name is the file itself.
    EXPECT_EQ(kGood, Text(pConfig->prevConfigFileName));
    EXPECT_EQ(10, amount);

    // Records: a two-word value, a signed one with a two-character unit,
    // real offset and factor.
    ASSERT_EQ(10u, pConfigPara.size());
    // Records keep file order, so index 4 is parameter 20; the read/write list below gives the
    // full order of numbers.
    const ConfigParameter &counter = pConfigPara[4];
    EXPECT_EQ(20u, counter.paraNumber);
    // INT_MAX, the largest maximum a two-word value can hold in a signed int.
    EXPECT_EQ(2147483647, counter.maxDigits);
    EXPECT_EQ(PF_DOUBLE_WORD | PF_PARAFILE, counter.paraFlags);
    EXPECT_EQ("h", Text(counter.paraUnit));
    const ConfigParameter &speed = pConfigPara[6];
    EXPECT_EQ(31u, speed.paraNumber);
    EXPECT_EQ(-6000, speed.minDigits);
    EXPECT_EQ("1/min", Text(speed.paraUnit));
    const ConfigParameter &faultTime = pConfigPara[8];
    EXPECT_DOUBLE_EQ(-2.5, faultTime.physOffset);
    EXPECT_DOUBLE_EQ(0.5, faultTime.physFactor);
    EXPECT_EQ(1u, faultTime.sigDigits);
    EXPECT_EQ(41u, faultTime.listPosition);
    EXPECT_EQ(0, faultTime.digitValue);

    // Languages, names with value texts, help texts with resolved escapes.
    ASSERT_EQ(2, amountLanguages);
    EXPECT_EQ("Deutsch", Text(pLanguage[0].data()));
    EXPECT_EQ("English", Text(pLanguage[1].data()));
    ASSERT_EQ(2u, pt3dPnames.size());
    // The English table has 15 lines: ten parameter names plus the header's five extra name lines,
    // which carry value texts such as "10.2\tAutomatic".
    ASSERT_EQ(15u, pt3dPnames[1].size());
    EXPECT_EQ("1\tGeraetenummer", Text(pt3dPnames[0][0].data()));
    EXPECT_EQ("10.2\tAutomatic", Text(pt3dPnames[1][6].data()));
    EXPECT_EQ("50\tInternal", Text(pt3dPnames[1][14].data()));
    ASSERT_EQ(2u, pt3dHlpTextArray.size());
    ASSERT_EQ(10u, pt3dHlpTextArray[0].size());
    // Help lines keep the parameter number before a tab, and their line breaks come out as CR LF.
    EXPECT_EQ("10\tBetriebsart:\r\n0 = aus, 1 = ein", Text(pt3dHlpTextArray[0][3].data()));
    EXPECT_EQ("20\tLog path a\\b\r\nc", Text(pt3dHlpTextArray[1][4].data()));
    char valueText[100];
    // The second argument is amount + 5 = 15, the length of the name table checked above.
    EXPECT_EQ(0, SearchFloatNumberInString(1, amount + 5, "40.1", valueText));
    EXPECT_STREQ("Overcurrent", valueText);

    // Read/write list: every parameter but the internal one, unread.
    ASSERT_EQ(9, amountReadWriteables);
    ASSERT_EQ(9u, pParalist.size());
    EXPECT_EQ(9, CheckReadWriteParameter());
    const int numbers[] = {1, 2, 3, 10, 20, 30, 31, 40, 41};
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(numbers[i], pParalist[i].paraNumber);
        EXPECT_EQ(DIGITS_NOT_READ, pParalist[i].digitValue);
    }
    // The list flags follow the record flags. Parameter 20, at list index 4, was PF_DOUBLE_WORD |
    // PF_PARAFILE and becomes LF_TWO_WORD | LF_PARAFILE.
    EXPECT_EQ(LF_UNAVAILABLE, pParalist[0].listFlags);
    EXPECT_EQ(LF_UNAVAILABLE | LF_PARAFILE, pParalist[3].listFlags);
    EXPECT_EQ(LF_UNAVAILABLE | LF_PARAFILE | LF_TWO_WORD, pParalist[4].listFlags);
}

// A file with bare LF line ends and one language still loads. lparameterCount stays -1, the value
// left when no Lparameter section is taken.
TEST_F(ConfigFile, BareLineFeedsAndOneLanguage)
{
    // Revision 00 is below the default request's 99, so this is the file found.
    Install("minimal_lf.ozc", "0012003400.ozc");
    ASSERT_EQ(0, Load());
    EXPECT_EQ("Mini", Text(pConfig->deviceName));
    EXPECT_EQ(WORD_SIZE_14_BIT, WordSize());
    ASSERT_EQ(1, amountLanguages);
    ASSERT_EQ(3u, pt3dPnames[0].size());
    EXPECT_EQ("2.0\tIdle", Text(pt3dPnames[0][2].data()));
    EXPECT_EQ("2\tMode help", Text(pt3dHlpTextArray[0][1].data()));
    EXPECT_EQ(1, amountPfileSektions);
    EXPECT_EQ(7, head.formatId);
    EXPECT_EQ(-1, pConfig->lparameterCount);
    EXPECT_EQ(2, amountReadWriteables);
}

TEST_F(ConfigFile, SecondLoadRemembersThePreviousFile)
{
    Install(kGood, kGood);
    ASSERT_EQ(0, Load());
    // Revision 07 outranks 05, so the next load takes it and moves the old name into
    // prevConfigFileName.
    Install(kGood, "0012003407.ozc");
    ASSERT_EQ(0, Load());
    EXPECT_EQ("0012003407.ozc", Text(pConfig->configFileName));
    EXPECT_EQ(kGood, Text(pConfig->prevConfigFileName));
}

// Each rejection shows its message and leaves the model of the load before.
struct RejectCase {
    const char *fixture;
    // The link state set before the bad load; only the protocol-word cases set it nonzero.
    int linkUp, protocol16Bit;
    const char *title;
    const char *text;
};

// gtest finds this by argument-dependent lookup and uses it to name a failing parameter value in
// its output.
void PrintTo(const RejectCase &c, std::ostream *os)
{
    *os << c.fixture << " link " << c.linkUp << "/" << c.protocol16Bit << " -> " << c.title;
}

// Inherits the fixture's setup, so each row gets its own directory and a reset model.
class Rejections : public ConfigFile, public ::testing::WithParamInterface<RejectCase> {};

TEST_P(Rejections, ShowMessageAndKeepTheModel)
{
    const RejectCase &c = GetParam();
    Install(kGood, kGood);
    ASSERT_EQ(0, Load());
    // Without this change a fresh load of kGood would match the snapshot too; a rejected load must
    // keep the 1234.
    pParalist[2].digitValue = 1234; // a value read since
    const Snapshot before = Take();

    // Revision 06 beats the installed 05, so the bad file is the one the load picks.
    Install(c.fixture, "0012003406.ozc");
    SetLink(c.linkUp, c.protocol16Bit);
    std::string shown;
    EXPECT_EQ(-1, Load(&shown));
    EXPECT_NE(std::string::npos, shown.find(Popup(c.title, c.text))) << shown;
    ExpectSameModel(before);
}

// Each row gives a fixture, the link state, and the popup title and text its rejection must print;
// titles must match to the character.
const RejectCase kRejectCases[] = {
    {"bad_identifier.ozc", 0, 0, "Error! (file_funct 372)", kInvalidConfig},
    {"bad_geraet_label.ozc", 0, 0, "Error! (file_funct 383)", kInvalidConfig},
    {"bad_huge_count.ozc", 0, 0, "Error! (file_funct 383)", kInvalidConfig},
    {"bad_system_label.ozc", 0, 0, "Error! (file_funct 400)", kInvalidConfig},
    {"bad_long_token.ozc", 0, 0, "Error! (file_funct 400)", kInvalidConfig},
    {"bad_protokoll_label.ozc", 0, 0, "Error! (file_funct 412)", kInvalidLabel},
    {"bad_long_protocol.ozc", 0, 0, "Error! (file_funct 470)", kInvalidProtocol},
    {"bad_sprachen_label.ozc", 0, 0, "Error! (file_funct 483)", kInvalidLabel},
    {"bad_no_languages.ozc", 0, 0, "Error! (file_funct 483)", kInvalidConfig},
    {"bad_counts.ozc", 0, 0, "Error! (file_funct 664)", kInvalidLabel},
    {"bad_short_names.ozc", 0, 0, "Error! (file_funct 664)", kInvalidLabel},
    {"bad_stated_counts.ozc", 0, 0, "Error! (file_funct 664)", kInvalidLabel},
    {"bad_parameter_label.ozc", 0, 0, "Error! (file_funct 664)", kInvalidLabel},
    {"bad_number.ozc", 0, 0, "Error! (file_funct 664)", kInvalidConfig},
    {"bad_pfile_label.ozc", 0, 0, "Error! (file_funct 699)", kInvalidLabel},
    {"bad_pfile_count.ozc", 0, 0, "Error! (file_funct 699)", kInvalidConfig},
    {"bad_duplicate.ozc", 0, 0, "Error! (file_funct 727)",
     "multiple parameter definitions in .ozc file!\n(Function: OpenConfigfile)"},
    {"bad_lparameter.ozc", 0, 0, "Error! (file_funct 760)", kInvalidConfig},
    // The protocol word against the link.
    {"protocol_14bit.ozc", 1, 1, "Error! (file_funct 433)", kInvalidProtocol},
    {"protocol_both.ozc", 1, 1, "Error! (file_funct 433)", kInvalidProtocol},
    {kGood, 1, 0, "Error! (file_funct 444)", kInvalidProtocol},
    {"protocol_both.ozc", 1, 0, "Error! (file_funct 444)", kInvalidProtocol},
    {"protocol_none.ozc", 1, 0, "Error! (file_funct 455)", kInvalidProtocol},
    {"protocol_none.ozc", 0, 0, "Error! (file_funct 470)", kInvalidProtocol},
};

// Runs ShowMessageAndKeepTheModel once per row, under the prefix BadFiles.
INSTANTIATE_TEST_SUITE_P(BadFiles, Rejections, ::testing::ValuesIn(kRejectCases));

// The accepted pairs: a link that is up must match the file's word, 16-bit with 16-bit and 14-bit
// with 14-bit. A link that is down also takes the file with both words; the pairs that fail are in
// kRejectCases.
TEST_F(ConfigFile, ProtocolWordsTheLinkAccepts)
{
    struct Case {
        const char *fixture;
        int linkUp, protocol16Bit;
    } cases[] = {
        {kGood, 1, 1},
        {kGood, 0, 0},
        {"protocol_14bit.ozc", 1, 0},
        {"protocol_14bit.ozc", 0, 1},
        {"protocol_both.ozc", 0, 0}, // link down: either string will do
    };
    for (const Case &c : cases) {
        // The directory is emptied each round, so the only file is the one just installed.
        fs::remove_all(conf_);
        fs::create_directories(conf_);
        Install(c.fixture, kGood);
        SetLink(c.linkUp, c.protocol16Bit);
        std::string shown;
        EXPECT_EQ(0, Load(&shown)) << c.fixture << " link " << c.linkUp << "/" << c.protocol16Bit << shown;
    }
}

// A request with no matching file returns -1, prints a popup naming the device and firmware from
// the request, and leaves the model loaded before it.
TEST_F(ConfigFile, NoFileLeavesTheModelAndNamesTheDevice)
{
    Install(kGood, kGood);
    ASSERT_EQ(0, Load());
    const Snapshot before = Take();

    // The maker's web address: the default, then the machine's setting.
    for (const char *address : {kDefaultMakerWebAddress, "service.example.org"}) {
        // The second round writes a machine-level registry file, so the popup must show that
        // setting instead of the default.
        if (std::strcmp(address, kDefaultMakerWebAddress) != 0) {
            fs::create_directories(root_ / "machine");
            std::ofstream(root_ / "machine" / "machine.reg")
                << "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\KestrovaleWerke\\Veltrano]\n\"MakerWebAddress\"=\""
                << address << "\"\n";
        }
        std::string shown;
        // Device 0077 and firmware 0038 have no file; the popup prints them as 077 and 038.
        EXPECT_EQ(-1, Load(&shown, "0077003899.ozc"));
        EXPECT_NE(std::string::npos,
                  shown.find(Popup("Error! (file_funct 339) ",
                                   std::string("no configuration available - get an\nupdate on ") + address +
                                       "\n\nDevice: 077, Firmware: 038")))
            << shown;
        ExpectSameModel(before);
    }

    // Five-digit numbers make a name of fifteen characters: there is no file.
    Install(kGood, "1234500349.ozc");
    std::string shown;
    // The load fails even though a file of that name is installed, and the model stays as it was.
    EXPECT_EQ(-1, Load(&shown, "123450034099.ozc"));
    ExpectSameModel(before);
}

TEST_F(ConfigFile, HighestRevisionWins)
{
    Install(kGood, "0012003403.ozc");
    Install(kGood, "0012003407.ozc");
    // Names that are not exactly ten digits and ".ozc" do not count.
    Install("bad_identifier.ozc", "0012003409.ozc.bak");
    Install("bad_identifier.ozc", "00120034x9.ozc");
    Install("bad_identifier.ozc", "001200349.ozc");
    Install("bad_identifier.ozc", "00120034099.ozc");
    // A directory with a valid name is passed over as well; with it, 07 is still chosen over 08.
    fs::create_directories(conf_ / "0012003408.ozc");
    ASSERT_EQ(0, Load());
    EXPECT_STREQ("0012003407.ozc", name_);
    EXPECT_EQ("0012003407.ozc", Text(pConfig->configFileName));

    // The caller's revision is the highest one tried.
    ASSERT_EQ(0, Load(nullptr, "0012003405.ozc"));
    // With request revision 05, revision 07 is above it and 03 is the highest at or below it.
    EXPECT_STREQ("0012003403.ozc", name_);

    fs::remove(conf_ / "0012003403.ozc");
    fs::remove(conf_ / "0012003407.ozc");
    // With only revision 00 left, even the lowest revision is found.
    Install(kGood, "0012003400.ozc");
    ASSERT_EQ(0, Load());
    EXPECT_STREQ("0012003400.ozc", name_);

    // Copied from Windows: the extension in capitals, found and named as
    // it stands.
    Install(kGood, "0012003409.OZC");
    ASSERT_EQ(0, Load());
    EXPECT_STREQ("0012003409.OZC", name_);
    EXPECT_EQ("0012003409.OZC", Text(pConfig->configFileName));
    // Given only device and firmware, BuildOZC_Name returns the full path with the capital
    // extension as it stands on disk.
    ParaFileHead header = {};
    header.deviceNumber = 12;
    header.softwareId = 34;
    char path[CONFIG_PATH_WIDTH];
    ASSERT_EQ(0, BuildOZC_Name(&header, path));
    EXPECT_EQ((conf_ / "0012003409.OZC").string(), std::string(path));
}

TEST_F(ConfigFile, StatedCountsDoNotSizeTheTables)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "an address-space limit does not hold under a sanitizer";
#else
    // 64 languages of 65536 + 2^20 name lines in a file of 481 bytes: under
    // a limit of 1 GB the file is rejected for its content.
    Install("bad_stated_counts.ozc", kGood);
    // The address-space limit is set in a forked child, so it cannot affect the test process; the
    // child reports through its exit code.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // 1L << 30 bytes is 1 GiB, set as both the soft and the hard limit.
        struct rlimit limit = {1L << 30, 1L << 30};
        setrlimit(RLIMIT_AS, &limit);
        std::string shown;
        const int result = Load(&shown);
        // Exits 0 only for a rejection with the expected popup. _exit skips atexit handlers and
        // gtest's teardown in the child, leaving all reporting to the parent.
        _exit(result == -1 && shown.find(Popup("Error! (file_funct 664)", kInvalidLabel)) != std::string::npos ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    // A child killed by a signal fails the check through WIFEXITED.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
#endif
}

TEST_F(ConfigFile, BuildOZC_NameFindsTheNewestFile)
{
    Install(kGood, "0012003401.ozc");
    // Revision 12 outranks 01, and 0013003499.ozc belongs to another device number.
    Install(kGood, "0012003412.ozc");
    Install(kGood, "0013003499.ozc");
    ParaFileHead header = {};
    header.deviceNumber = 12;
    header.softwareId = 34;
    char path[CONFIG_PATH_WIDTH];
    EXPECT_EQ(0, BuildOZC_Name(&header, path));
    EXPECT_EQ((conf_ / "0012003412.ozc").string(), std::string(path));

    header.softwareId = 35;
    // The 'x' fill makes any byte that the failed call does not clear show up in the loop below.
    std::memset(path, 'x', sizeof path);
    testing::internal::CaptureStderr();
    EXPECT_EQ(-1, BuildOZC_Name(&header, path));
    EXPECT_NE(std::string::npos, testing::internal::GetCapturedStderr().find(
                                     "Warning !: coult not find configuration (00120035*.ozc)..."));
    for (char c : path)
        ASSERT_EQ('\0', c);

    // A five-digit device number fails even with a file of that name installed; stderr is captured
    // only to keep the warning out of the test output.
    header.deviceNumber = 12345;
    header.softwareId = 34;
    Install(kGood, "1234500349.ozc");
    testing::internal::CaptureStderr();
    EXPECT_EQ(-1, BuildOZC_Name(&header, path));
    testing::internal::GetCapturedStderr();
}

TEST_F(ConfigFile, GetConfigPathAppendsTheDirectory)
{
    // GetConfigPath appends the configured directory to what the buffer already holds.
    char text[CONFIG_PATH_WIDTH] = "dir=";
    GetConfigPath(text);
    EXPECT_EQ("dir=" + conf_.string(), std::string(text));

    char small[8] = "ab";
    GetConfigPath(small);
    // In an 8-byte array the result is cut to 7 characters and a terminator.
    EXPECT_EQ(("ab" + conf_.string()).substr(0, 7), std::string(small));

    // Without the registry value the working directory serves.
    ASSERT_EQ(0, RegRemoveValue(HKEY_CURRENT_USER, "Software\\KestrovaleWerke\\Veltrano\\ConfPath",
                                "Configuration_Path"));
    EXPECT_EQ(fs::current_path().string(), ConfigDirectory());
}

// While a download is pending, a new file loads without replacing the read/write list or its read
// values.
TEST_F(ConfigFile, PendingDownloadKeepsTheFileList)
{
    Install(kGood, kGood);
    ASSERT_EQ(0, Load());
    // A hand-made list of two entries with read values shows whether the load rebuilds the list.
    pParalist = {{10, 2, LF_PARAFILE}, {20, 77, LF_PARAFILE | LF_TWO_WORD}};
    amountReadWriteables = 2;

    // Duplicates are not looked for while the file's list waits.
    Install("bad_duplicate.ozc", "0012003406.ozc");
    SetLink(0, 0, 1);
    ASSERT_EQ(0, Load());
    EXPECT_STREQ("0012003406.ozc", name_);
    ASSERT_EQ(2, amountReadWriteables);
    EXPECT_EQ(77, pParalist[1].digitValue);
    EXPECT_EQ(-1, CheckReadWriteParameter());
}

TEST_F(ConfigFile, EdgesOfTheOptionalSections)
{
    // Every parameter internal: the list is empty.
    std::string bytes = ReadBytes(fs::path(kFixtures) / "minimal_lf.ozc");
    // Each pattern must occur in the fixture: a find that returns npos would make replace throw
    // out_of_range.
    bytes.replace(bytes.find("\t0\t-\t0\t1\n"), 9, "\t1\t-\t0\t1\n");
    bytes.replace(bytes.find("\t4\t-\t0\t2\n"), 9, "\t5\t-\t0\t2\n");
    // Revision 01 is the newest now, and 02 below is the newest after it.
    WriteBytes(conf_ / "0012003401.ozc", bytes);
    ASSERT_EQ(0, Load());
    EXPECT_EQ(0, amountReadWriteables);
    EXPECT_TRUE(pParalist.empty());

    // A label in the wrong letter case is found but not taken.
    InstallEdited("0012003402.ozc", "[Lparameter]", "[lparameter]");
    ASSERT_EQ(0, Load());
    EXPECT_EQ(-1, pConfig->lparameterCount);
}

TEST_F(ConfigFile, FixedFieldsAreBounded)
{
    // Long lines are cut at the field width, long units and language names
    // at theirs; nothing runs past a field.
    std::string longName(120, 'N');
    // Each edit is installed under a higher revision, so each load picks the newest edit. A
    // 120-character name leaves 29 characters in the field.
    InstallEdited("0012003401.ozc", "Test_Drive_ZX", longName);
    ASSERT_EQ(0, Load());
    EXPECT_EQ(std::string(29, 'N'), Text(pConfig->deviceName));

    InstallEdited("0012003402.ozc", "\t1/min\t", "\t" + std::string(40, 'u') + "\t");
    ASSERT_EQ(0, Load());
    // A 40-character unit is cut to 19 characters.
    EXPECT_EQ(std::string(19, 'u'), Text(pConfigPara[6].paraUnit));

    InstallEdited("0012003403.ozc", "English\r\n\r\n", std::string(70, 'E') + "\r\n\r\n");
    ASSERT_EQ(0, Load());
    EXPECT_EQ(std::string(49, 'E'), Text(pLanguage[1].data()));

    InstallEdited("0012003404.ozc", "31\tSpeed\r\n", "31\t" + std::string(300, 's') + "\r\n");
    ASSERT_EQ(0, Load());
    // The name line keeps 79 characters, the number and tab included: 3 + 76.
    EXPECT_EQ("31\t" + std::string(76, 's'), Text(pt3dPnames[1][9].data()));

    InstallEdited("0012003405.ozc", "31\tSpeed of the shaft\r\n", "31\t" + std::string(400, 'h') + "\r\n");
    ASSERT_EQ(0, Load());
    // The help line keeps 199 characters: 3 + 196.
    EXPECT_EQ("31\t" + std::string(196, 'h'), Text(pt3dHlpTextArray[1][6].data()));
}

} // namespace
