#include "connection/fileread_devLst.h"

#include <cstdint>
#include <cstdio>
#include <string>

#include "connection/ethernet.h"
#include "platform/file/readfile.h"
#include "platform/ui/userint.h"
#include "platform/util/textcodec.h"

namespace {

// One line without its end (LF or CR LF), cut at the line width. false at
// the end of the file.
bool ReadLine(std::FILE *file, std::string *line)
{
    line->clear();
    int c;
    bool any = false;
    while ((c = std::fgetc(file)) != EOF) {
        any = true;
        if (c == '\n')
            break;
        if (line->size() < static_cast<size_t>(DevListLineWidth))
            line->push_back(static_cast<char>(c));
    }
    if (!line->empty() && line->back() == '\r')
        line->pop_back();
    return any;
}

bool Blank(char c)
{
    return c == ' ' || c == '\t';
}

// Position of the second blank-separated word, npos when there is none.
size_t SecondWord(const std::string &line)
{
    size_t p = 0;
    while (p < line.size() && Blank(line[p]))
        ++p;
    while (p < line.size() && !Blank(line[p]))
        ++p;
    while (p < line.size() && Blank(line[p]))
        ++p;
    return p < line.size() ? p : std::string::npos;
}

bool Contains(const std::string &line, const char *text)
{
    return line.find(text) != std::string::npos;
}

// A character reference "&#N;" or "&#xH;" at i: its length, 0 when there is none.
std::size_t CharacterReference(const std::string &text, std::size_t i, char32_t *cp)
{
    if (text.compare(i, 2, "&#") != 0)
        return 0;
    std::size_t p = i + 2;
    const bool hex = p < text.size() && (text[p] == 'x' || text[p] == 'X');
    if (hex)
        ++p;
    const std::size_t digits = p;
    unsigned long value = 0;
    for (; p < text.size() && p - digits < 8; ++p) {
        const char c = text[p];
        int d = c >= '0' && c <= '9' ? c - '0' : -1;
        if (hex && d < 0 && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')))
            d = (c | 0x20) - 'a' + 10;
        if (d < 0)
            break;
        value = value * (hex ? 16 : 10) + static_cast<unsigned long>(d);
    }
    if (p == digits || p >= text.size() || text[p] != ';' || value == 0 || value > 0x10FFFF)
        return 0;
    *cp = static_cast<char32_t>(value);
    return p + 1 - i;
}

// The writer escapes these in labels, and writes a character that ISO-8859-1
// lacks as a character reference; anything else stays as written.
std::string UnescapeMarkup(const std::string &text)
{
    static const struct {
        const char *entity;
        char c;
    } entities[] = {{"&lt;", '<'}, {"&gt;", '>'}, {"&amp;", '&'}};
    std::string out;
    for (size_t i = 0; i < text.size();) {
        char32_t cp = 0;
        if (const std::size_t n = CharacterReference(text, i, &cp)) {
            out += platform::CodePointToUtf8(cp);
            i += n;
            continue;
        }
        bool replaced = false;
        for (const auto &e : entities) {
            if (text.compare(i, std::char_traits<char>::length(e.entity), e.entity) == 0) {
                out += e.c;
                i += std::char_traits<char>::length(e.entity);
                replaced = true;
                break;
            }
        }
        if (!replaced)
            out += text[i++];
    }
    return out;
}

} // namespace

int ReadIPDeviceList(int panel, int control, const char *fileName)
{
    DeleteListItem(panel, control, 0, VAL_LAST_ITEM);
    std::string reason;
    int opened = ReadFileOk;
    std::FILE *file = OpenRegularFile(fileName != nullptr ? fileName : "", &reason, &opened);
    if (file == nullptr) {
        // no list yet is no fault; one that is there and not read is told
        if (opened != ReadFileMissing)
            MessagePopup("Warning !", (std::string("device list not read!\n") + fileName + "\n(" + reason + ")").c_str());
        return 0;
    }

    int result = 0;
    std::string line;
    bool pending = false; // line holds a line not yet looked at
    // The file is ISO-8859-1 as the writer makes it; one that says UTF-8
    // (written so by an earlier version) is taken as it stands.
    bool utf8 = false;
    if (ReadLine(file, &line)) {
        if (Contains(line, "<?xml"))
            utf8 = Contains(line, "encoding=\"UTF-8\"") || Contains(line, "encoding=\"utf-8\"");
        else
            pending = true;
    }
    while (pending || ReadLine(file, &line)) {
        pending = false;
        if (Contains(line, "</Device>"))
            break;
        if (!Contains(line, "<Device_"))
            continue;

        if (!ReadLine(file, &line))
            break;
        if (!Contains(line, "<IP_ADDRESS>")) {
            pending = true;
            continue;
        }
        size_t at = SecondWord(line);
        if (at == std::string::npos) {
            result = -1;
            break;
        }
        size_t end = at;
        while (end < line.size() && !Blank(line[end]))
            ++end;
        std::string address = line.substr(at, end - at);
        uint32_t value = 0;
        bool valid = Check_NW_Address(address.c_str(), &value, -1) == 0;
        int row = -1;
        if (valid) {
            // As Add would show it: "010" is 10.
            char text[IpTextSize];
            IpInteger_to_IpString(text, value);
            row = InsertTreeItem(panel, control, VAL_CHILD, VAL_TOP_LEVEL, VAL_LAST, text, nullptr,
                                 static_cast<int>(value));
        }

        if (!ReadLine(file, &line))
            break;
        if (!Contains(line, "<Label>")) {
            pending = true;
            continue;
        }
        // The writer puts one blank on each side of the label: any other
        // blank belongs to it.
        at = line.find("<Label>") + std::char_traits<char>::length("<Label>");
        if (at >= line.size()) {
            result = -1;
            break;
        }
        if (line[at] == ' ')
            ++at;
        std::string label = line.substr(at, line.find('<', at) - at);
        if (!label.empty() && label.back() == ' ')
            label.pop_back();
        if (row >= 0)
            SetTreeCellAttribute(panel, control, row, 1, ATTR_LABEL_TEXT, UnescapeMarkup(utf8 ? label : platform::Latin1ToUtf8(label)).c_str());
    }
    std::fclose(file);
    return result;
}
