// The real program (offscreen, driven by its script) makes what it writes
// durable before it takes the place of the old file: judged by its own
// calls, traced by a library preloaded into it. A parameter file saved and
// the settings written at the end are each synced as the temporary file
// before the rename onto the target, and the folder is synced after it, so
// that a crash leaves the old file or the new one, never an empty one.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/file_support.h"
#include "support/program_run.h"

namespace fs = std::filesystem;

namespace {

const char kShim[] = VELTRANO_BINARY_DIR "/tests/libsync_trace.so";

struct Call {
    std::string what, path, to;
};

std::vector<Call> Calls(const std::string &trace)
{
    std::vector<Call> calls;
    std::istringstream in(trace);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        Call c;
        words >> c.what >> c.path >> c.to;
        calls.push_back(c);
    }
    return calls;
}

std::string Folder(const std::string &path)
{
    return fs::path(path).parent_path().string();
}

// Empty when the write of target was made durable in the right order,
// else what was wrong.
std::string DurabilityFault(const std::vector<Call> &calls, const std::string &target)
{
    size_t renamed = calls.size();
    for (size_t i = 0; i < calls.size(); ++i)
        if (calls[i].what == "rename" && calls[i].to == target)
            renamed = i;
    if (renamed == calls.size())
        return "no rename onto " + target;
    const std::string temporary = calls[renamed].path;
    if (Folder(temporary) != Folder(target))
        return "the temporary file " + temporary + " is not beside " + target;
    bool fileSynced = false;
    for (size_t i = 0; i < renamed; ++i)
        if (calls[i].what == "fsync" && calls[i].path == temporary)
            fileSynced = true;
    if (!fileSynced)
        return "renamed " + temporary + " onto " + target + " before an fsync of it";
    for (size_t i = renamed + 1; i < calls.size(); ++i)
        if (calls[i].what == "fsync" && calls[i].path == Folder(target))
            return "";
    return "no fsync of the folder " + Folder(target) + " after the rename onto " + target;
}

class DurableWrite : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(fs::exists(kShim)) << kShim;
        root_ = fs::temp_directory_path() / ("veltrano_durable_" + std::to_string(::getpid()));
        PrepareProgramRoot(root_, {"home/ports", "conf", "files"});
        // the paths as the program's descriptors name them
        root_ = fs::canonical(root_);
        fs::copy_file(fs::path(VELTRANO_FIXTURES) / "ozc" / "protocol_14bit.ozc", root_ / "conf" / "0012003405.ozc");
        fs::copy_file(fs::path(VELTRANO_FIXTURES) / "ozr" / "valid.ozr", root_ / "files" / "set.ozr");
        WriteBytes(root_ / "home" / "user.reg",
                   "REGEDIT4\r\n\r\n"
                   "[HKEY_CURRENT_USER\\Software\\KestrovaleWerke\\Veltrano\\ConfPath]\r\n"
                   "\"Configuration_Path\"=\"" + (root_ / "conf").string() + "\"\r\n\r\n" +
                   "[HKEY_CURRENT_USER\\Software\\KestrovaleWerke\\Veltrano\\CheckInterval]\r\n"
                   "\"check com port interval\"=dword:00000000\r\n");
    }
    void TearDown() override
    {
        KillProgram(&pid_);
        fs::remove_all(root_);
    }

    fs::path root_;
    pid_t pid_ = 0;
};

TEST_F(DurableWrite, SavedFileAndSettingsAreSyncedBeforeTheRenameAndTheFolderAfter)
{
    const fs::path trace = root_ / "sync.trace";
    // A preloaded library that is not the sanitizer's own comes first in
    // the list; the sanitizer would refuse to start.
    std::string asan = std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS") : "";
    asan += (asan.empty() ? "" : ":") + std::string("verify_asan_link_order=0");
    const fs::path script = WriteScript(root_, {"wait-for \"File:\"", "menu File/Save File", "close"});
    pid_ = StartProgram(root_, script, {(root_ / "files" / "set.ozr").string()},
                        {{"LD_PRELOAD", kShim}, {"VELTRANO_SYNC_TRACE", trace.string()}, {"ASAN_OPTIONS", asan}},
                        root_ / "stderr.txt");
    const int status = FinishProgram(&pid_, 60);
    const std::string told = "\n--- calls ---\n" + ReadBytes(trace) + "--- stderr ---\n" +
                             ReadBytes(root_ / "stderr.txt") + "--- log ---\n" +
                             ReadBytes(root_ / "bin" / "SerialThreadLog.log");
    ASSERT_EQ(status, 0) << told;
    ASSERT_NE(ReadBytes(root_ / "files" / "set.ozr").find("[LISTE]"), std::string::npos) << "not saved" << told;

    const std::vector<Call> calls = Calls(ReadBytes(trace));
    for (const fs::path &target : {root_ / "files" / "set.ozr", root_ / "home" / "user.reg"})
        EXPECT_EQ(DurabilityFault(calls, target.string()), "") << told;
}

} // namespace
