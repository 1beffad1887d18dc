// The reader's open: a regular file is read whole and can be read again as
// a stream; a FIFO, a device behind a link, a folder and a file past the
// bound are refused at once with the reason, never waited on or read for
// ever.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/file/readfile.h"

namespace fs = std::filesystem;

namespace {

class ReadFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/veltrano_readfile_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root_ = tmpl;
    }
    void TearDown() override { fs::remove_all(root_); }

    fs::path Write(const std::string &name, const std::string &bytes)
    {
        std::ofstream(root_ / name, std::ios::binary) << bytes;
        return root_ / name;
    }

    fs::path root_;
};

TEST_F(ReadFile, ARegularFileIsReadWholeAndAsASeekableStream)
{
    const fs::path file = Write("set.ozr", "Veltrano_Parameter-File\r\n\r\n[Kennung]\r\n");
    std::string bytes;
    ASSERT_EQ(ReadRegularFile(file, &bytes), ReadFileOk);
    EXPECT_EQ(bytes, "Veltrano_Parameter-File\r\n\r\n[Kennung]\r\n");

    std::FILE *f = OpenRegularFile(file);
    ASSERT_NE(f, nullptr);
    char word[32] = {};
    ASSERT_EQ(std::fscanf(f, "%31s", word), 1);
    EXPECT_STREQ(word, "Veltrano_Parameter-File");
    const long at = std::ftell(f);
    EXPECT_EQ(at, 23);
    EXPECT_EQ(std::fgetc(f), '\r');
    std::ungetc('\r', f);
    std::fseek(f, 0, SEEK_END);
    EXPECT_EQ(std::fgetc(f), EOF);
    std::fseek(f, at + 4, SEEK_SET);
    ASSERT_EQ(std::fscanf(f, "%31s", word), 1);
    EXPECT_STREQ(word, "[Kennung]");
    std::fclose(f);
}

// Each is refused without a wait, with why: a FIFO without a writer would
// hold an ordinary open for ever, and /dev/zero never ends.
TEST_F(ReadFile, WhatIsNoRegularFileOrTooLargeIsRefusedAtOnceWithTheReason)
{
    ASSERT_EQ(mkfifo((root_ / "fifo.ozr").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", root_ / "zero.ozr");
    fs::create_directory(root_ / "folder.ozr");
    // sparse: far past the bound on the disk's word, nothing on the disk
    const fs::path huge = Write("huge.ozr", "");
    fs::resize_file(huge, 1ull << 40);
    const fs::path small = Write("small.ozr", std::string(101, 'x'));

    const struct {
        fs::path path;
        std::size_t limit;
        int result;
        const char *reason;
    } cases[] = {
        {root_ / "fifo.ozr", kReadFileLimit, ReadFileNotRegular, "it is a FIFO (named pipe), not a regular file"},
        {root_ / "zero.ozr", kReadFileLimit, ReadFileNotRegular, "it is a device, not a regular file"},
        {root_ / "folder.ozr", kReadFileLimit, ReadFileNotRegular, "it is a folder, not a regular file"},
        {huge, 64u << 20, ReadFileTooLarge, "it is larger than 64 MiB and is not read"},
        {small, 100, ReadFileTooLarge, "it is larger than 100 bytes and is not read"},
        {root_ / "none.ozr", kReadFileLimit, ReadFileMissing, "it cannot be opened: No such file or directory"},
    };
    for (const auto &c : cases) {
        std::string bytes = "kept", reason;
        int result = 0;
        EXPECT_EQ(ReadRegularFile(c.path, &bytes, &reason, c.limit), c.result) << c.path;
        EXPECT_EQ(reason, c.reason) << c.path;
        EXPECT_EQ(bytes, "kept") << c.path;
        reason.clear();
        EXPECT_EQ(OpenRegularFile(c.path, &reason, &result, c.limit), nullptr) << c.path;
        EXPECT_EQ(result, c.result) << c.path;
        EXPECT_EQ(reason, c.reason) << c.path;
    }
}

} // namespace
