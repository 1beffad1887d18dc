// The settings file as hand edits and crashes leave it: comments and cut hex
// values read as REGEDIT4 means them and kept byte for byte through many
// writes, damage reported once per file version with its first line, and
// the temporary files a crashed write left removed by the next start or
// write, while every other file beside it stays.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "platform/file/safewrite.h"
#include "platform/registry/registry.h"
#include "platform/registry/registry_testing.h"
#include "support/reg_home.h"

namespace fs = std::filesystem;

namespace {

constexpr const char *kProduct = "Software\\KestrovaleWerke\\Veltrano";
constexpr const char *kConfPath = "Software\\KestrovaleWerke\\Veltrano\\ConfPath";

std::string ReadText(const char *subkey, const char *name)
{
    char buffer[512] = "";
    unsigned size = 0;
    if (RegReadString(HKEY_CURRENT_USER, subkey, name, buffer, sizeof buffer, &size) != 0)
        return "(missing)";
    return buffer;
}

std::set<std::string> Names(const std::string &dir)
{
    std::set<std::string> names;
    for (const auto &entry : fs::directory_iterator(dir))
        names.insert(entry.path().filename().string());
    return names;
}

// A session of the program: it starts afresh, reads, and writes one value.
void Session(unsigned long value)
{
    RegForgetCache();
    unsigned long v = 0;
    RegReadULong(HKEY_CURRENT_USER, kProduct, "LastPort", &v);
    ASSERT_EQ(0, RegWriteULong(HKEY_CURRENT_USER, kProduct, "LastPort", value));
}

TEST(SettingsFile, ACommentEndingInABackslashDoesNotTakeTheNextLine)
{
    RegHome home;
    RegHome::writeFile(home.userFile(),
                       "REGEDIT4\r\n\r\n"
                       "[HKEY_CURRENT_USER\\Software\\KestrovaleWerke\\Veltrano\\ConfPath]\r\n"
                       "; was C:\\Veltrano\\conf\\\r\n"
                       "\"Configuration_Path\"=\"/opt/conf\"\r\n");
    RegTakeDamageReports();
    EXPECT_EQ("/opt/conf", ReadText(kConfPath, "Configuration_Path"));
    EXPECT_TRUE(RegTakeDamageReports().empty());
}

// A file that a write reads back the same way must not change from one
// session to the next: the same bytes after the first rewrite.
TEST(SettingsFile, KeptLinesStayTheSameThroughManyWrites)
{
    const struct {
        const char *what;
        std::string line;   // in the key's section, before its last value
        std::string kept;   // what the rewritten file holds of it
    } cases[] = {
        {"a hex value cut at the end of its section", "\"Blob\"=hex:01,02,\\", "\"Blob\"=hex:01,02,\\\n"},
        {"a hex value going on over two lines", "\"Blob\"=hex:01,02,\\\r\n  03,04", "\"Blob\"=hex:01,02,\\\n  03,04\n"},
        {"a damaged line ending in three CRs", "garbage\r\r\r", "garbage\r\r\r\r\n"},
        {"a comment ending in a CR", "; note\r", "; note\r\r\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        RegHome home;
        RegHome::writeFile(home.userFile(),
                           "REGEDIT4\r\n\r\n"
                           "[HKEY_CURRENT_USER\\Software\\KestrovaleWerke\\Veltrano\\ConfPath]\r\n"
                           "\"Configuration_Path\"=\"/opt/conf\"\r\n" +
                               c.line + "\r\n\r\n"
                               "[HKEY_CURRENT_USER\\Software\\KestrovaleWerke\\Veltrano]\r\n"
                               "\"LastPort\"=dword:00000001\r\n");
        ASSERT_NO_FATAL_FAILURE(Session(2));
        std::string first = RegHome::readFile(home.userFile());
        EXPECT_NE(std::string::npos, first.find(c.kept)) << first;
        for (unsigned long v = 3; v < 6; ++v)
            ASSERT_NO_FATAL_FAILURE(Session(v));
        std::string last = RegHome::readFile(home.userFile());
        EXPECT_EQ(first.replace(first.find("dword:00000002"), 14, "dword:00000005"), last);
        RegForgetCache();
        EXPECT_EQ("/opt/conf", ReadText(kConfPath, "Configuration_Path"));
        RegTakeDamageReports();
    }
}

TEST(SettingsFile, DamageIsReportedOncePerVersionWithItsFirstLine)
{
    RegHome home;
    RegTakeDamageReports();
    RegHome::writeFile(home.userFile(),
                       "REGEDIT4\r\n\r\n"
                       "[HKEY_CURRENT_USER\\Software\\KestrovaleWerke\\Veltrano]\r\n"
                       "\"LastPort\"=dword:00000007\r\n"
                       "LastAddress=255\r\n"
                       "\"Echo\"=\"act\r\n");
    unsigned long v = 0;
    ASSERT_EQ(0, RegReadULong(HKEY_CURRENT_USER, kProduct, "LastPort", &v));
    ASSERT_EQ(0, RegReadULong(HKEY_CURRENT_USER, kProduct, "LastPort", &v));
    std::vector<RegDamageReport> reports = RegTakeDamageReports();
    ASSERT_EQ(1u, reports.size());
    EXPECT_EQ(home.userFile(), reports[0].path);
    EXPECT_EQ(5, reports[0].firstLine);
    EXPECT_EQ("LastAddress=255", reports[0].firstText);
    EXPECT_EQ(2, reports[0].lineCount);

    // a write of ours keeps the lines: no new report; another version is one
    ASSERT_EQ(0, RegWriteULong(HKEY_CURRENT_USER, kProduct, "LastPort", 8));
    ASSERT_EQ(0, RegReadULong(HKEY_CURRENT_USER, kProduct, "LastPort", &v));
    EXPECT_TRUE(RegTakeDamageReports().empty());
    RegHome::writeFile(home.userFile(), "REGEDIT4\n\nnonsense\n");
    RegReadULong(HKEY_CURRENT_USER, kProduct, "LastPort", &v);
    reports = RegTakeDamageReports();
    ASSERT_EQ(1u, reports.size());
    EXPECT_EQ(3, reports[0].firstLine);
    EXPECT_EQ("nonsense", reports[0].firstText);
}

// What a crash between the temporary file's writing and its rename left
// goes at the next start and at the next write; a temporary file whose
// writer still runs, and every file the writer cannot have made, stay.
TEST(SettingsFile, TemporariesOfACrashedWriteGoAtTheNextStartAndWrite)
{
    RegHome home;
    const std::string dir = home.root() + "/home";
    ASSERT_EQ(0, RegWriteULong(HKEY_CURRENT_USER, kProduct, "LastPort", 1));
    RegSetCommitFault(REG_FAULT_CRASH_BEFORE_RENAME);
    ASSERT_EQ(REG_ERR_IO, RegWriteULong(HKEY_CURRENT_USER, kProduct, "LastPort", 2));
    std::set<std::string> left = Names(dir);
    ASSERT_EQ(2u, left.size());
    left.erase("user.reg");
    const std::string crashed = *left.begin();

    const std::vector<std::string> others = {".user.reg.Ab12C",   ".user.reg.Ab12Cd7", ".user.reg.Ab-2Cd",
                                             ".user.reg.Ab12Cd~", "user.reg.Ab12Cd",   ".users.reg.Ab12Cd",
                                             ".user.reg.bak"};
    for (const std::string &name : others)
        RegHome::writeFile(dir + "/" + name, "mine\n");
    // one that a live writer holds
    const std::string held = dir + "/.user.reg.Zz9Yy8";
    RegHome::writeFile(held, "in progress\n");
    const int fd = ::open(held.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(0, ::flock(fd, LOCK_EX));

    std::set<std::string> expected(others.begin(), others.end());
    expected.insert({"user.reg", ".user.reg.Zz9Yy8"});
    RegForgetCache();   // the program starts again
    unsigned long v = 0;
    ASSERT_EQ(0, RegReadULong(HKEY_CURRENT_USER, kProduct, "LastPort", &v));
    EXPECT_EQ(1UL, v);
    EXPECT_EQ(expected, Names(dir)) << crashed << " is left";

    // a write of its own clears what another crash left, and the folder
    // then holds no temporary file of the write itself
    RegSetCommitFault(REG_FAULT_CRASH_BEFORE_RENAME);
    ASSERT_EQ(REG_ERR_IO, RegWriteULong(HKEY_CURRENT_USER, kProduct, "LastPort", 3));
    ASSERT_EQ(expected.size() + 1, Names(dir).size());
    ASSERT_EQ(0, RegWriteULong(HKEY_CURRENT_USER, kProduct, "LastPort", 4));
    EXPECT_EQ(expected, Names(dir));
    ::close(fd);
    RemoveStaleTemporaries(home.userFile());
    expected.erase(".user.reg.Zz9Yy8");
    EXPECT_EQ(expected, Names(dir)) << "let go by its writer, it is stale";
}

} // namespace
