// The line reader of the text files, on the line ends and lengths where a
// reader that takes a buffer at a time could split a line differently from
// one that reads character by character: CR LF across the buffer's end, a
// lone CR, a CR at the end of the file, NUL characters, long lines.
#include "model/parameter_model.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

std::vector<std::string> ReadAll(const std::string &bytes, std::size_t maxChars)
{
    std::FILE *f = std::tmpfile();
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::rewind(f);
    std::vector<std::string> lines;
    std::string line;
    while (ReadFileLine(f, &line, maxChars))
        lines.push_back(line);
    std::fclose(f);
    return lines;
}

std::string X(std::size_t n)
{
    return std::string(n, 'x');
}

struct Case {
    const char *what;
    std::string bytes;
    std::size_t maxChars;
    std::vector<std::string> lines;
};

TEST(LineReader, SplitsLinesAsTheFilesAreWritten)
{
    using namespace std::string_literals;
    const Case cases[] = {
        {"CR LF and LF ends", "ab\r\ncd\nef", 100, {"ab", "cd", "ef"}},
        {"empty lines", "\n\r\n\n", 100, {"", "", ""}},
        {"a lone CR is text", "a\rb\n\r\r\n", 100, {"a\rb", "\r"}},
        {"a CR at the end of the file ends the line", "ab\r", 100, {"ab"}},
        {"NUL characters are kept", "a\0b\nc\0"s, 100, {"a\0b"s, "c\0"s}},
        {"cut at the field width", "abcdef\r\nxy\n", 4, {"abcd", "xy"}},
        {"a CR right after the cut", "abcd\r\nxy\n", 4, {"abcd", "xy"}},
        {"longer than a buffer", X(1500) + "\r\ny\n", 1023, {X(1023), "y"}},
        {"CR LF across the buffer's end", X(1022) + "\r\ny\n", 1023, {X(1022), "y"}},
        {"CR at the buffer's end before text", X(1022) + "\rz\ny", 2000, {X(1022) + "\rz", "y"}},
        {"CR at the buffer's end and the file's", X(1023) + "\r", 2000, {X(1023)}},
        {"long line kept whole", X(3000) + "\n", 5000, {X(3000)}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ReadAll(c.bytes, c.maxChars), c.lines) << c.what;
}

TEST(LineReader, FixedFieldHoldsOneCharacterLessThanItsWidth)
{
    std::FILE *f = std::tmpfile();
    const std::string bytes = "abcdef\r\nxy\r\n";
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::rewind(f);
    char field[4];
    ASSERT_TRUE(ReadFileLine(f, field, sizeof field));
    EXPECT_STREQ(field, "abc");
    ASSERT_TRUE(ReadFileLine(f, field, sizeof field));
    EXPECT_STREQ(field, "xy");
    EXPECT_FALSE(ReadFileLine(f, field, sizeof field));
    std::fclose(f);
}

} // namespace
