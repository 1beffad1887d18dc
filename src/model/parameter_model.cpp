#include "model/parameter_model.h"

#include "model/lookup_index.h"

#include <algorithm>
#include <cstring>
#include <string>

std::unique_ptr<ConfigFileHeader> pConfig = std::make_unique<ConfigFileHeader>();
std::vector<ConfigParameter> pConfigPara;
int amount = 0;
std::vector<LanguageName> pLanguage;
int amountLanguages = 0;
LanguageTextTable<NAME_LINE_WIDTH> pt3dPnames;
LanguageTextTable<HELP_LINE_WIDTH> pt3dHlpTextArray;
int amountPfileSektions = 0;
std::vector<ParaListEntry> pParalist;
int amountReadWriteables = 0;
std::vector<ParaListEntry> ptrHeader = {{1, 0, 0}, {2, 0, 0}, {3, 0, 0}};
int amtOnlPar = 0;
int amtFltPar = 0;
std::vector<ParaListEntry> ptrFaultValues;
ParaFileHead head = {};
ParaFileHead parafileHead = {};
char paraFileText[PARA_FILE_TEXT_WIDTH] = {};

std::string PathTooLongText(const char *path, std::size_t width)
{
    return "  The path is longer than " + std::to_string(width - 1) + " characters and is not taken:\n" +
           std::string(path != nullptr ? path : "");
}
char glFileName[FILE_NAME_WIDTH] = {};
int lVar = 0;
int admin = 3;

int WordSize(const char *protocolWord)
{
    if (protocolWord == nullptr)
        return WORD_SIZE_14_BIT;
    if (std::strstr(protocolWord, "_14-Bit") != nullptr)
        return WORD_SIZE_14_BIT;
    if (std::strstr(protocolWord, "_16-Bit") != nullptr)
        return WORD_SIZE_16_BIT;
    return WORD_SIZE_14_BIT;
}

int WordSize()
{
    if (!pConfig)
        return WORD_SIZE_14_BIT;
    // The field is fixed-width; never read past it even if a writer forgot the end.
    char word[sizeof pConfig->protocolWord + 1] = {};
    std::memcpy(word, pConfig->protocolWord, sizeof pConfig->protocolWord);
    return WordSize(word);
}

int NameLineCount()
{
    return pConfig ? static_cast<int>(pConfig->paraCount + pConfig->extraNameLines) : 0;
}

int FindNumberInStructure(std::uint32_t number, std::uint32_t *index)
{
    std::size_t count = pConfigPara.size();
    if (pConfig && pConfig->paraCount < count)
        count = pConfig->paraCount;
    for (std::size_t i = ScanStart(IndexedDescription(number), count); i < count; ++i) {
        if (pConfigPara[i].paraNumber == number) {
            if (index != nullptr)
                *index = static_cast<std::uint32_t>(i);
            break;
        }
    }
    return 0;
}

namespace {

// Entries to search: the stated count, never more than the list holds.
std::size_t ListCount(std::size_t held, int stated)
{
    if (stated <= 0)
        return 0;
    return static_cast<std::size_t>(stated) < held ? static_cast<std::size_t>(stated) : held;
}

} // namespace

int FindValueForNumber(std::int32_t number, std::int32_t *digits)
{
    std::size_t count = ListCount(pParalist.size(), amountReadWriteables);
    const int indexed = IndexedListEntry(pParalist.data(), number);
    const std::size_t from = ScanStart(indexed, count);
    for (std::size_t i = from; i < count; ++i) {
        if (pParalist[i].paraNumber == number) {
            if (digits != nullptr)
                *digits = pParalist[i].digitValue;
            return static_cast<int>(i);
        }
    }
    count = ListCount(ptrFaultValues.size(), amtFltPar);
    for (std::size_t i = 0; i < count; ++i) {
        if (ptrFaultValues[i].paraNumber == number) {
            if (digits != nullptr)
                *digits = ptrFaultValues[i].digitValue;
            return static_cast<int>(i);
        }
    }
    return -1;
}

namespace {

// Copies at most size - 1 characters and always ends the text.
void CopyBounded(char *dest, std::size_t size, const char *src, std::size_t len)
{
    if (dest == nullptr || size == 0)
        return;
    if (len > size - 1)
        len = size - 1;
    std::memcpy(dest, src, len);
    dest[len] = '\0';
}

// Length of a fixed-width line's text, never past its width.
std::size_t LineLength(const char *line, std::size_t width)
{
    const void *end = std::memchr(line, '\0', width);
    return end ? static_cast<std::size_t>(static_cast<const char *>(end) - line) : width;
}

} // namespace

int SearchFloatNumberInString(int language, int lineCount, const char *key,
                              char *valueText, std::size_t valueTextSize)
{
    static const char invalid[] = "invalid";
    if (key == nullptr || language < 0 || static_cast<std::size_t>(language) >= pt3dPnames.size()) {
        CopyBounded(valueText, valueTextSize, invalid, sizeof invalid - 1);
        return -2;
    }
    const auto &table = pt3dPnames[static_cast<std::size_t>(language)];
    std::size_t lines = lineCount > 0 ? static_cast<std::size_t>(lineCount) : 0;
    if (lines > table.size())
        lines = table.size();
    const std::size_t keyLength = std::strlen(key);

    const int indexed = IndexedValueText(language, key);
    const std::size_t from = ScanStart(indexed, lines);
    for (std::size_t i = from; i < lines; ++i) {
        const char *line = table[i].data();
        const std::size_t length = LineLength(line, NAME_LINE_WIDTH);
        // A value-text line starts with its key "number.value"; match that part
        // whole, so 2.3 finds neither 12.3 nor 2.35.
        const std::size_t keyPart = KeyPartLength(line, length);
        if (keyPart != keyLength || std::memcmp(line, key, keyLength) != 0)
            continue;

        const char *tab = static_cast<const char *>(std::memchr(line, '\t', length));
        const char *text = tab ? tab + 1 : line;
        const std::size_t textLength = length - static_cast<std::size_t>(text - line);
        CopyBounded(valueText, valueTextSize, text, textLength);
        return textLength > 0 ? 0 : -1;
    }
    CopyBounded(valueText, valueTextSize, invalid, sizeof invalid - 1);
    return -2;
}

namespace {

// Reads one line of at most maxChars characters; the rest of a longer line
// is skipped. A CR before the LF belongs to the line end. Returns the length
// read, -2 at the end of the file with nothing read, -1 on a read error.
int ReadLineCut(std::FILE *file, char *buffer, int maxChars)
{
    int length = 0;
    int total = 0;
    int previous = 0;
    for (;;) {
        const int c = std::fgetc(file);
        if (c == EOF) {
            if (std::ferror(file))
                return -1;
            if (total == 0)
                return -2;
            break;
        }
        if (c == '\n') {
            if (previous == '\r' && total <= maxChars)
                --length;
            break;
        }
        ++total;
        previous = c;
        if (length < maxChars)
            buffer[length++] = static_cast<char>(c);
    }
    buffer[length] = '\0';
    return length;
}

} // namespace

int CountLines(std::FILE *file)
{
    if (file == nullptr)
        return 0;
    char line[101];
    int count = 0;
    for (;;) {
        const int length = ReadLineCut(file, line, 100);
        if (length <= 0)
            break;
        ++count;
    }
    return count;
}

namespace {

bool SameLetter(char a, char b)
{
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(a) == lower(b);
}

} // namespace

std::size_t FindNoCase(std::string_view text, std::string_view key, std::size_t from)
{
    // A key that starts with a character without letter case (the labels'
    // "[") can only match where that character stands.
    const bool plainFirst = !key.empty() && !((key[0] >= 'A' && key[0] <= 'Z') || (key[0] >= 'a' && key[0] <= 'z'));
    for (std::size_t at = from; at <= text.size() && key.size() <= text.size() - at; ++at) {
        if (plainFirst) {
            const void *next = std::memchr(text.data() + at, key[0], text.size() - at);
            if (next == nullptr)
                break;
            at = static_cast<std::size_t>(static_cast<const char *>(next) - text.data());
            if (key.size() > text.size() - at)
                break;
        }
        std::size_t i = 0;
        while (i < key.size() && SameLetter(text[at + i], key[i]))
            ++i;
        if (i == key.size())
            return at;
    }
    return std::string_view::npos;
}

bool ContainsNoCase(std::string_view text, std::string_view key)
{
    return FindNoCase(text, key) != std::string_view::npos;
}

bool EqualsNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!SameLetter(a[i], b[i]))
            return false;
    return true;
}

namespace {

// Appends the characters of the current line up to its end (LF, or CR
// before LF or the end of the file; a lone CR is text), keeping line at
// most maxChars long. True when it read anything.
bool ReadLineTail(std::FILE *file, std::string *line, std::size_t maxChars)
{
    bool any = false;
    for (;;) {
        int c = std::getc(file);
        if (c == EOF)
            break;
        any = true;
        if (c == '\n')
            break;
        if (c == '\r') {
            const int next = std::getc(file);
            if (next == '\n' || next == EOF)
                break;
            std::ungetc(next, file);
        }
        if (line->size() < maxChars)
            line->push_back(static_cast<char>(c));
    }
    return any;
}

// Reads a line a buffer at a time, as ReadLineTail would read it character
// by character. The buffer holds LF wherever fgets has not written: the
// first LF then tells where the text that fgets stored ends, NUL characters
// and all. Only what fgets wrote is filled again afterwards.
constexpr std::size_t kLineBuffer = 1024;

struct LineBuffer {
    char text[kLineBuffer];
    LineBuffer() { std::memset(text, '\n', sizeof text); }
};

bool ReadLineBuffered(std::FILE *file, std::string *line, std::size_t maxChars)
{
    thread_local LineBuffer b;
    char *buffer = b.text;
    line->clear();
    if (std::fgets(buffer, kLineBuffer, file) == nullptr) {
        // After a read error the buffer's content is undefined.
        std::memset(buffer, '\n', kLineBuffer);
        return false;
    }
    const void *lf = std::memchr(buffer, '\n', kLineBuffer);
    const std::size_t at = lf ? static_cast<std::size_t>(static_cast<const char *>(lf) - buffer) : kLineBuffer;
    if (at + 1 < kLineBuffer && buffer[at + 1] == '\0') {
        // A whole line: the LF that fgets stopped at, its end behind it.
        std::size_t length = at;
        if (length > 0 && buffer[length - 1] == '\r')
            --length;
        line->assign(buffer, std::min(length, maxChars));
        std::memset(buffer, '\n', at + 2);
        return true;
    }
    // No LF: the end of the file, or a line longer than the buffer.
    const std::size_t length = lf ? at - 1 : kLineBuffer - 1;
    line->assign(buffer, std::min(length, maxChars));
    const bool crLast = length > 0 && buffer[length - 1] == '\r';
    std::memset(buffer, '\n', length + 1);
    if (crLast) {
        const int next = std::getc(file);
        if (next == '\n' || next == EOF) {
            if (length <= maxChars)
                line->pop_back();
            return true;
        }
        std::ungetc(next, file);
    }
    ReadLineTail(file, line, maxChars);
    return true;
}

} // namespace

bool ReadFileLine(std::FILE *file, std::string *line, std::size_t maxChars)
{
    return ReadLineBuffered(file, line, maxChars);
}

bool ReadFileLine(std::FILE *file, char *dest, std::size_t width)
{
    // One buffer per thread: the readers run line by line through large files.
    thread_local std::string line;
    const bool any = ReadFileLine(file, &line, width > 0 ? width - 1 : 0);
    if (width > 0) {
        std::memcpy(dest, line.data(), line.size());
        dest[line.size()] = '\0';
    }
    return any;
}
