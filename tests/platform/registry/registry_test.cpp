/*
 * Checks a registry store kept in REGEDIT4 text files, one per root key, under a home directory
 * that each test sets up with RegHome. Key and value names match in any case and keep their first
 * spelling, and RegForgetCache drops the in-memory copy so the next read comes from the file. The
 * tests cover the two-call string read and its error codes, key info and enumeration, reloading a
 * file changed on disk, keeping unreadable lines on write, refusing a FIFO, the read-only machine
 * root, interrupted commits, concurrent writers, and a serial port map built from a directory of
 * port links.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/registry/registry.h"
#include "platform/registry/registry_testing.h"
#include "support/reg_home.h"

namespace {

constexpr const char *kProduct = "Software\\KestrovaleWerke\\Veltrano";
constexpr const char *kRs485 = "Software\\KestrovaleWerke\\Veltrano\\RS485";

// Reads a string in two calls: the first, with no buffer, learns the size including the
// terminator, and the second reads into a buffer of that size; "COM12" gives 6. Any error leaves
// the text empty and, if asked, reports the last return code.
std::string readText(RegRootKey root, const char *subkey, const char *name, int *rc = nullptr)
{
    unsigned size = 0;
    int r = RegReadString(root, subkey, name, nullptr, 0, &size);
    std::string text;
    if (r == 0) {
        std::vector<char> buffer(size);
        r = RegReadString(root, subkey, name, buffer.data(), size, &size);
        if (r == 0)
            text = buffer.data();
    }
    if (rc)
        *rc = r;
    return text;
}

// Counts the entries directly in one directory, without descending, so a leftover temp file beside
// the settings file shows as an extra entry.
int countFiles(const std::string &dir)
{
    int n = 0;
    for (const auto &entry : std::filesystem::directory_iterator(dir)) {
        (void)entry;
        ++n;
    }
    return n;
}

TEST(Registry, ValuesSurviveARestartWithCaseAndEscapesKept)
{
    RegHome home;
    // The path holds backslashes and double quotes, which must be escaped in the file and come
    // back unchanged.
    const char *path = "C:\\Daten \"neu\"\\ozc";
    ASSERT_EQ(0, RegWriteString(HKEY_CURRENT_USER, kRs485, "Echo", "activ"));
    ASSERT_EQ(0, RegWriteULong(HKEY_CURRENT_USER, kRs485, "END_ADDRESS", 31));
    ASSERT_EQ(0, RegWriteString(HKEY_CURRENT_USER, "Software\\KestrovaleWerke\\Veltrano\\ConfPath",
                                "Configuration_Path", path));
    // 0xFFFFFFFF is the largest 32-bit dword, so it checks that the top value round-trips.
    ASSERT_EQ(0, RegWriteULong(HKEY_CURRENT_USER, kProduct, "LastPort", 0xFFFFFFFFUL));
    // Another spelling finds and overwrites the same value, keeping its name.
    ASSERT_EQ(0, RegWriteString(HKEY_CURRENT_USER, "software\\kestrovalewerke\\veltrano\\rs485", "ECHO",
                                "inactiv"));

    // Dropping the cache makes the reads below come from the file, as after a restart.
    RegForgetCache();
    // The value name is looked up here in yet another case, which must still match.
    EXPECT_EQ("inactiv", readText(HKEY_CURRENT_USER, kRs485, "echo"));
    unsigned long v = 0;
    EXPECT_EQ(0, RegReadULong(HKEY_CURRENT_USER, kRs485, "End_Address", &v));
    EXPECT_EQ(31UL, v);
    EXPECT_EQ(0, RegReadULong(HKEY_CURRENT_USER, kProduct, "LastPort", &v));
    EXPECT_EQ(0xFFFFFFFFUL, v);
    EXPECT_EQ(path, readText(HKEY_CURRENT_USER, "Software\\KestrovaleWerke\\Veltrano\\ConfPath",
                             "Configuration_Path"));

    std::string file = RegHome::readFile(home.userFile());
    // The header must open the file at offset 0.
    EXPECT_EQ(0u, file.find("REGEDIT4\n"));
    // The file keeps the first spellings "RS485" and "Echo" although the last write said "rs485"
    // and "ECHO"; 31 is written as the hex dword 0000001f.
    EXPECT_NE(std::string::npos, file.find("[HKEY_CURRENT_USER\\Software\\KestrovaleWerke\\Veltrano\\RS485]\n"
                                           "\"Echo\"=\"inactiv\"\n\"END_ADDRESS\"=dword:0000001f\n"));
    // In the file, each backslash and each double quote of the path gets a backslash in front.
    EXPECT_NE(std::string::npos,
              file.find("\"Configuration_Path\"=\"C:\\\\Daten \\\"neu\\\"\\\\ozc\"\n"));
}

TEST(Registry, TextReadInTwoCallsAndItsErrors)
{
    RegHome home;
    ASSERT_EQ(0, RegWriteString(HKEY_CURRENT_USER, kRs485, "AUTO_COM", "COM12"));
    ASSERT_EQ(0, RegWriteULong(HKEY_CURRENT_USER, kRs485, "END_ADDRESS", 5));

    unsigned size = 0;
    ASSERT_EQ(0, RegReadString(HKEY_CURRENT_USER, kRs485, "AUTO_COM", nullptr, 0, &size));
    // Six is the five characters of "COM12" plus the terminator.
    EXPECT_EQ(6u, size);
    char small[5] = "xxxx";
    // One byte short gives an error and leaves the buffer untouched.
    EXPECT_EQ(REG_ERR_BUFFER_TOO_SMALL, RegReadString(HKEY_CURRENT_USER, kRs485, "AUTO_COM", small, 5, &size));
    EXPECT_STREQ("xxxx", small);
    char exact[6];
    // A buffer of exactly the reported size is enough, and the size pointer may be null.
    ASSERT_EQ(0, RegReadString(HKEY_CURRENT_USER, kRs485, "AUTO_COM", exact, 6, nullptr));
    EXPECT_STREQ("COM12", exact);

    unsigned long v = 0;
    // Reading a value as the other type fails with the type error in both directions.
    EXPECT_EQ(REG_ERR_WRONG_TYPE, RegReadULong(HKEY_CURRENT_USER, kRs485, "AUTO_COM", &v));
    EXPECT_EQ(REG_ERR_WRONG_TYPE, RegReadString(HKEY_CURRENT_USER, kRs485, "END_ADDRESS", nullptr, 0, &size));
    // A missing value and a missing key both give not-found.
    EXPECT_EQ(REG_ERR_NOT_FOUND, RegReadULong(HKEY_CURRENT_USER, kRs485, "missing", &v));
    EXPECT_EQ(REG_ERR_NOT_FOUND, RegReadULong(HKEY_CURRENT_USER, "Software\\Nowhere", "x", &v));
    // A newline inside a string is refused, and so is a number above 32 bits or a root key that
    // does not exist.
    EXPECT_EQ(REG_ERR_INVALID_ARG, RegWriteString(HKEY_CURRENT_USER, kRs485, "x", "two\nlines"));
    EXPECT_EQ(REG_ERR_INVALID_ARG, RegWriteULong(HKEY_CURRENT_USER, kRs485, "x", 0x100000000UL));
    EXPECT_EQ(REG_ERR_INVALID_ARG, RegWriteULong(static_cast<RegRootKey>(7), kRs485, "x", 1));
}

TEST(Registry, KeyInfoEnumerationAndRemoval)
{
    RegHome home;
    const char *excl = "Software\\KestrovaleWerke\\Veltrano\\ExclCom";
    ASSERT_EQ(0, RegWriteULong(HKEY_CURRENT_USER, excl, "ExclCom_0", 3));
    ASSERT_EQ(0, RegWriteString(HKEY_CURRENT_USER, excl, "Note", "abcdefgh"));
    ASSERT_EQ(0, RegWriteULong(HKEY_CURRENT_USER, excl, "ExclCom_1", 5));
    ASSERT_EQ(0, RegWriteULong(HKEY_CURRENT_USER, kRs485, "END_ADDRESS", 5));

    // Starting the outputs at 9 shows that the call overwrites them.
    unsigned subkeys = 9, values = 9, longestKey = 0, longestName = 0, longestData = 0;
    ASSERT_EQ(0, RegQueryInfoOnKey(HKEY_CURRENT_USER, excl, &subkeys, &values, &longestKey, &longestName,
                                   &longestData));
    EXPECT_EQ(0u, subkeys);
    EXPECT_EQ(3u, values);
    // 9 is the length of "ExclCom_0" and 8 the length of "abcdefgh", both without terminator.
    EXPECT_EQ(9u, longestName);
    EXPECT_EQ(8u, longestData);
    // The product key exists through its subkeys alone.
    ASSERT_EQ(0, RegQueryInfoOnKey(HKEY_CURRENT_USER, kProduct, &subkeys, &values, &longestKey, nullptr,
                                   nullptr));
    // Its two subkeys are RS485 and ExclCom, and 7 is the length of "ExclCom".
    EXPECT_EQ(2u, subkeys);
    EXPECT_EQ(0u, values);
    EXPECT_EQ(7u, longestKey);
    // Unneeded outputs may be null, here all but the value count.
    EXPECT_EQ(REG_ERR_NOT_FOUND, RegQueryInfoOnKey(HKEY_CURRENT_USER, "Software\\Nowhere", nullptr, &values,
                                                   nullptr, nullptr, nullptr));

    char name[16];
    unsigned char data[16];
    unsigned nameSize = sizeof name, dataSize = sizeof data;
    int type = 0;
    // Index 1 is "Note", the second value written, so enumeration follows write order. The name
    // size comes back without the terminator (4), the data size with it (9).
    ASSERT_EQ(0, RegEnumerateValue(HKEY_CURRENT_USER, excl, 1, name, &nameSize, data, &dataSize, &type));
    EXPECT_STREQ("Note", name);
    EXPECT_EQ(4u, nameSize);
    EXPECT_EQ(9u, dataSize);
    EXPECT_EQ(REG_TYPE_STRING, type);
    EXPECT_STREQ("abcdefgh", reinterpret_cast<char *>(data));
    nameSize = 4; // no room for the terminator
    EXPECT_EQ(REG_ERR_BUFFER_TOO_SMALL, RegEnumerateValue(HKEY_CURRENT_USER, excl, 1, name, &nameSize, nullptr,
                                                          nullptr, nullptr));
    nameSize = sizeof name;
    // Index 3 is one past the three values.
    EXPECT_EQ(REG_ERR_NO_MORE_ITEMS, RegEnumerateValue(HKEY_CURRENT_USER, excl, 3, name, &nameSize, nullptr,
                                                       nullptr, nullptr));

    // Removal matches in any case, so a second removal by the stored spelling finds nothing.
    EXPECT_EQ(0, RegRemoveValue(HKEY_CURRENT_USER, excl, "exclcom_0"));
    EXPECT_EQ(REG_ERR_NOT_FOUND, RegRemoveValue(HKEY_CURRENT_USER, excl, "ExclCom_0"));
    RegForgetCache();
    // After a reload from the file, two values remain and the untouched one keeps its number.
    ASSERT_EQ(0, RegQueryInfoOnKey(HKEY_CURRENT_USER, excl, nullptr, &values, nullptr, nullptr, nullptr));
    EXPECT_EQ(2u, values);
    unsigned long v = 0;
    EXPECT_EQ(0, RegReadULong(HKEY_CURRENT_USER, excl, "ExclCom_1", &v));
    EXPECT_EQ(5UL, v);
}

TEST(Registry, FileChangedOnDiskIsReadAgain)
{
    RegHome home;
    ASSERT_EQ(0, RegWriteULong(HKEY_CURRENT_USER, kProduct, "LastPort", 1));
    unsigned long v = 0;
    // This read fills the cache before the file is replaced behind the store's back.
    ASSERT_EQ(0, RegReadULong(HKEY_CURRENT_USER, kProduct, "LastPort", &v));
    RegHome::writeFile(home.userFile(), "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\KestrovaleWerke\\Veltrano]\n"
                                        "\"LastPort\"=dword:00000007\n\"LastAddress\"=dword:000000ff\n");
    // Without RegForgetCache the store still sees the new content, so it must notice that the file
    // changed; 0xff reads as 255.
    ASSERT_EQ(0, RegReadULong(HKEY_CURRENT_USER, kProduct, "LastPort", &v));
    EXPECT_EQ(7UL, v);
    ASSERT_EQ(0, RegReadULong(HKEY_CURRENT_USER, kProduct, "LastAddress", &v));
    EXPECT_EQ(255UL, v);
}

TEST(Registry, DamagedFileIsReadAsFarAsSoundAndKeptOnWrite)
{
    RegHome home;
    const std::string garbage = "this is no registry line";
    const std::string cut = "\"Echo\"=\"act";
    const std::string binary = "\"Blob\"=hex:01,02,\\\n  03,04";
    const std::string badHeader = "[HKEY_CURRENT_USER\\Software\\KestrovaleWerke\\Veltrano\\RS232";
    // The file has CRLF line ends, a line of garbage, a string cut short, a hex value continued
    // onto a second line, and a header without its closing bracket followed by a value.
    RegHome::writeFile(home.userFile(),
                       "REGEDIT4\r\n\r\n"
                       "[HKEY_CURRENT_USER\\Software\\KestrovaleWerke\\Veltrano\\RS485]\r\n"
                       "\"END_ADDRESS\"=dword:0000000a\r\n" +
                           garbage + "\r\n" + cut + "\r\n" + binary + "\r\n"
                           "\"AUTO_COM\"=\"COM4\"\r\n\r\n" +
                           badHeader + "\r\n"
                           "\"AUTO_COM\"=\"COM9\"\r\n");

    // Complaints about the file go to stderr, captured here to check them.
    testing::internal::CaptureStderr();
    unsigned long v = 0;
    // The value before the bad lines, 0x0a = 10, and the one after them are both read despite the
    // CRLF ends.
    EXPECT_EQ(0, RegReadULong(HKEY_CURRENT_USER, kRs485, "END_ADDRESS", &v));
    EXPECT_EQ(10UL, v);
    EXPECT_EQ("COM4", readText(HKEY_CURRENT_USER, kRs485, "AUTO_COM"));
    int rc = 0;
    // The cut-short string yields no value.
    readText(HKEY_CURRENT_USER, kRs485, "Echo", &rc);
    EXPECT_EQ(REG_ERR_NOT_FOUND, rc);
    // A value under a broken header belongs to no key, not to the one before.
    readText(HKEY_CURRENT_USER, "Software\\KestrovaleWerke\\Veltrano\\RS232", "AUTO_COM", &rc);
    EXPECT_EQ(REG_ERR_NOT_FOUND, rc);
    std::string report = testing::internal::GetCapturedStderr();
    // The file name appears exactly once, although several lines are unreadable.
    EXPECT_NE(std::string::npos, report.find("user.reg"));
    EXPECT_EQ(report.find("user.reg"), report.rfind("user.reg")) << "reported once: " << report;

    // Captured again so the reload after the write prints nothing into the test output.
    testing::internal::CaptureStderr();
    ASSERT_EQ(0, RegWriteString(HKEY_CURRENT_USER, kRs485, "Echo", "activ"));
    RegForgetCache();
    EXPECT_EQ("activ", readText(HKEY_CURRENT_USER, kRs485, "Echo"));
    testing::internal::GetCapturedStderr();
    std::string file = RegHome::readFile(home.userFile());
    // After the write, each unreadable line is still in the file, now ended by LF, and the value
    // under the broken header stays right after it.
    for (const std::string &kept : {garbage, cut, binary, badHeader + "\n\"AUTO_COM\"=\"COM9\""})
        EXPECT_NE(std::string::npos, file.find(kept + "\n")) << kept << "\n--- in ---\n" << file;
}

// A FIFO as the settings file: an ordinary open would wait for a writer
// for ever. It is not read, said why, and not replaced by a write.
TEST(Registry, ASettingsFileThatIsNoRegularFileIsNotWaitedOnNorReplaced)
{
    RegHome home;
    // The settings file is made a FIFO before the store ever touches it.
    ASSERT_EQ(0, mkfifo(home.userFile().c_str(), 0600));
    testing::internal::CaptureStderr();
    unsigned long v = 0;
    // Both the read and the write fail instead of blocking.
    EXPECT_NE(0, RegReadULong(HKEY_CURRENT_USER, kProduct, "LastPort", &v));
    EXPECT_NE(0, RegWriteULong(HKEY_CURRENT_USER, kProduct, "LastPort", 1));
    const std::string told = testing::internal::GetCapturedStderr();
    // The message names the path and the kind of file found.
    EXPECT_NE(std::string::npos,
              told.find("cannot read " + home.userFile() + ": it is a FIFO (named pipe), not a regular file"))
        << told;
    // The write did not replace the FIFO with a regular file.
    EXPECT_TRUE(std::filesystem::is_fifo(home.userFile()));
}

TEST(Registry, MachineKeyIsReadOnly)
{
    RegHome home;
    const std::string machine = "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\KestrovaleWerke\\Veltrano]\n"
                                "\"OZCVersion\"=dword:00000011\n\"ExclCom\"=\"COM1;COM2;\"\n";
    RegHome::writeFile(home.machineFile(), machine);
    unsigned long v = 0;
    ASSERT_EQ(0, RegReadULong(HKEY_LOCAL_MACHINE, kProduct, "OZCVersion", &v));
    // dword 0x11 reads as 17, and the string keeps its semicolons.
    EXPECT_EQ(17UL, v);
    EXPECT_EQ("COM1;COM2;", readText(HKEY_LOCAL_MACHINE, kProduct, "ExclCom"));
    // Every kind of change on the machine root is denied.
    EXPECT_EQ(REG_ERR_ACCESS_DENIED, RegWriteULong(HKEY_LOCAL_MACHINE, kProduct, "OZCVersion", 18));
    EXPECT_EQ(REG_ERR_ACCESS_DENIED, RegWriteString(HKEY_LOCAL_MACHINE, kProduct, "New", "x"));
    EXPECT_EQ(REG_ERR_ACCESS_DENIED, RegRemoveValue(HKEY_LOCAL_MACHINE, kProduct, "ExclCom"));
    // The machine file is unchanged byte for byte, and no temp file was left beside it.
    EXPECT_EQ(machine, RegHome::readFile(home.machineFile()));
    EXPECT_EQ(1, countFiles(home.root() + "/machine"));
    // The user's key of the same name is another one.
    EXPECT_EQ(REG_ERR_NOT_FOUND, RegReadULong(HKEY_CURRENT_USER, kProduct, "OZCVersion", &v));
}

TEST(Registry, InterruptedWriteLeavesTheOldFile)
{
    // Runs the same check once for each injected commit fault, each round with its own home.
    for (RegCommitFault fault : {REG_FAULT_CRASH_BEFORE_RENAME, REG_FAULT_RENAME_FAILS}) {
        // Labels any failure with the fault of that round.
        SCOPED_TRACE(fault);
        RegHome home;
        ASSERT_EQ(0, RegWriteULong(HKEY_CURRENT_USER, kProduct, "LastPort", 1));
        const std::string before = RegHome::readFile(home.userFile());

        // Makes the next commit fail in the chosen way.
        RegSetCommitFault(fault);
        // The write reports an I/O error and the file keeps its earlier content.
        EXPECT_EQ(REG_ERR_IO, RegWriteULong(HKEY_CURRENT_USER, kProduct, "LastPort", 2));
        EXPECT_EQ(before, RegHome::readFile(home.userFile()));
        // A crash leaves its temp file; a failed rename cleans up.
        EXPECT_EQ(fault == REG_FAULT_CRASH_BEFORE_RENAME ? 2 : 1, countFiles(home.root() + "/home"));

        unsigned long v = 0;
        // Both from memory and after a reload the value is still 1, so the failed write did not
        // stay in the cache.
        ASSERT_EQ(0, RegReadULong(HKEY_CURRENT_USER, kProduct, "LastPort", &v));
        EXPECT_EQ(1UL, v) << "the store keeps what the file holds";
        RegForgetCache();
        ASSERT_EQ(0, RegReadULong(HKEY_CURRENT_USER, kProduct, "LastPort", &v));
        EXPECT_EQ(1UL, v);

        // The next write succeeds, even in the crash round, where the old temp file is still
        // present.
        ASSERT_EQ(0, RegWriteULong(HKEY_CURRENT_USER, kProduct, "LastPort", 3));
        RegForgetCache();
        ASSERT_EQ(0, RegReadULong(HKEY_CURRENT_USER, kProduct, "LastPort", &v));
        EXPECT_EQ(3UL, v);
    }
}

TEST(Registry, ConcurrentWritersBothKept)
{
    RegHome home;
    const char *confPath = "Software\\KestrovaleWerke\\Veltrano\\ConfPath";
    // Writing a first path means the reader finds a "/cfg/" value from its first read on.
    ASSERT_EQ(0, RegWriteString(HKEY_CURRENT_USER, confPath, "Configuration_Path", "/cfg/0"));
    constexpr int kRounds = 40;
    // Each writer adds kRounds values named prefix plus i, each holding i.
    auto writer = [](const char *subkey, const char *prefix) {
        for (int i = 0; i < kRounds; ++i)
            RegWriteULong(HKEY_CURRENT_USER, subkey, (std::string(prefix) + std::to_string(i)).c_str(),
                          static_cast<unsigned long>(i));
    };
    int badReads = 0;
    // Reads the path twice per round; any failure or value not starting with "/cfg/" counts as a
    // bad read.
    std::thread reader([&] {
        for (int i = 0; i < kRounds * 2; ++i) {
            // The value may grow between the size query and the read; the
            // store then says so and the reader asks again.
            int rc = REG_ERR_BUFFER_TOO_SMALL;
            std::string text;
            while (rc == REG_ERR_BUFFER_TOO_SMALL)
                text = readText(HKEY_CURRENT_USER, confPath, "Configuration_Path", &rc);
            // rfind with position 0 tests only for the prefix.
            if (rc != 0 || text.rfind("/cfg/", 0) != 0)
                ++badReads;
        }
    });
    // Three writers change different keys of the same user file at once while the reader runs.
    std::thread ui(writer, kRs485, "a_");
    std::thread other(writer, "Software\\KestrovaleWerke\\Veltrano\\Coordinates\\p1", "b_");
    std::thread paths([&] {
        for (int i = 1; i <= kRounds; ++i)
            RegWriteString(HKEY_CURRENT_USER, confPath, "Configuration_Path", ("/cfg/" + std::to_string(i)).c_str());
    });
    ui.join();
    other.join();
    paths.join();
    reader.join();
    EXPECT_EQ(0, badReads);

    // After a reload, each key holds all 40 of its values, so no writer's update was lost to
    // another's.
    RegForgetCache();
    unsigned values = 0;
    ASSERT_EQ(0, RegQueryInfoOnKey(HKEY_CURRENT_USER, kRs485, nullptr, &values, nullptr, nullptr, nullptr));
    EXPECT_EQ(unsigned(kRounds), values);
    ASSERT_EQ(0, RegQueryInfoOnKey(HKEY_CURRENT_USER, "Software\\KestrovaleWerke\\Veltrano\\Coordinates\\p1",
                                   nullptr, &values, nullptr, nullptr, nullptr));
    EXPECT_EQ(unsigned(kRounds), values);
    unsigned long v = 0;
    EXPECT_EQ(0, RegReadULong(HKEY_CURRENT_USER, kRs485, "a_39", &v));
    EXPECT_EQ(39UL, v);
    // The last path written, "/cfg/40", is the one kept.
    EXPECT_EQ("/cfg/40", readText(HKEY_CURRENT_USER, confPath, "Configuration_Path"));
}

TEST(Registry, SerialPortMapComesFromThePortDirectory)
{
    RegHome home;
    const char *map = "HARDWARE\\DEVICEMAP\\SERIALCOMM";
    namespace fs = std::filesystem;
    // Without a port directory the map still exists, with no values; 9 shows the count is
    // overwritten.
    unsigned values = 9;
    ASSERT_EQ(0, RegQueryInfoOnKey(HKEY_LOCAL_MACHINE, map, nullptr, &values, nullptr, nullptr, nullptr))
        << "no port directory: an empty map";
    EXPECT_EQ(0u, values);

    // Builds a device directory and a port directory of links under the home root.
    const std::string dev = home.root() + "/dev";
    const std::string ports = home.root() + "/home/ports";
    fs::create_directories(dev + "/serial/by-id");
    fs::create_directories(ports);
    for (const char *name : {"ttyS0", "ttyUSB0", "rfcomm2"})
        RegHome::writeFile(dev + "/" + name, "");
    // A relative link in by-id points at ttyUSB0, so COM12 reaches the device only through two
    // links.
    fs::create_symlink("../../ttyUSB0", dev + "/serial/by-id/usb-adapter");
    // COM1, COM12 and COM3 point at devices; COM4 is dangling, COM5 is no link, and LPT1 is no COM
    // name.
    fs::create_symlink(dev + "/ttyS0", ports + "/COM1");
    fs::create_symlink(dev + "/serial/by-id/usb-adapter", ports + "/COM12");
    fs::create_symlink(dev + "/rfcomm2", ports + "/COM3");
    fs::create_symlink(dev + "/gone", ports + "/COM4"); // device unplugged
    RegHome::writeFile(ports + "/COM5", "");          // not a link
    fs::create_symlink(dev + "/ttyS0", ports + "/LPT1");

    unsigned longestName = 0, longestData = 0;
    ASSERT_EQ(0, RegQueryInfoOnKey(HKEY_LOCAL_MACHINE, "hardware\\devicemap\\serialcomm", nullptr, &values,
                                   nullptr, &longestName, &longestData));
    // Only COM1, COM3 and COM12 count; the dangling link, the plain file and LPT1 are left out.
    EXPECT_EQ(3u, values);
    // The rfcomm2 device is listed as "\Device\BthModem2", the longest name, and "COM12" is the
    // longest data at 5.
    EXPECT_EQ(std::strlen("\\Device\\BthModem2"), longestName);
    EXPECT_EQ(5u, longestData);

    struct Expected {
        const char *name;
        const char *data;
    };
    // Values come in port-number order, COM1, COM3, COM12, not in text order, where COM12 would
    // come before COM3; the by-id chain is named after its final device, ttyUSB0.
    const Expected expected[] = {{"\\Device\\ttyS0", "COM1"}, {"\\Device\\BthModem2", "COM3"},
                                 {"\\Device\\ttyUSB0", "COM12"}};
    for (unsigned i = 0; i < 3; ++i) {
        char name[32];
        unsigned char data[8];
        // One more than the longest sizes leaves room for the terminator.
        unsigned nameSize = longestName + 1, dataSize = longestData + 1;
        int type = 0;
        ASSERT_EQ(0, RegEnumerateValue(HKEY_LOCAL_MACHINE, map, i, name, &nameSize, data, &dataSize, &type));
        EXPECT_STREQ(expected[i].name, name);
        EXPECT_STREQ(expected[i].data, reinterpret_cast<char *>(data));
        EXPECT_EQ(REG_TYPE_STRING, type);
    }
    // A value can also be read directly by its device name.
    EXPECT_EQ("COM12", readText(HKEY_LOCAL_MACHINE, map, "\\Device\\ttyUSB0"));
    EXPECT_EQ(REG_ERR_ACCESS_DENIED, RegWriteString(HKEY_LOCAL_MACHINE, map, "\\Device\\ttyS9", "COM9"));

    // A port that appears is there at the next look.
    fs::create_symlink(dev + "/ttyS0", ports + "/COM2");
    // The new port shows up without RegForgetCache, so the map is rebuilt from the directory on
    // each look.
    ASSERT_EQ(0, RegQueryInfoOnKey(HKEY_LOCAL_MACHINE, map, nullptr, &values, nullptr, nullptr, nullptr));
    EXPECT_EQ(4u, values);
}

}
