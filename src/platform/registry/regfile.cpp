#include "platform/registry/regfile.h"

#include <cctype>
#include <cstdio>
#include <optional>

namespace regfile {

namespace {

constexpr std::string_view kHeader = "REGEDIT4";

char lower(char c)
{
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

std::string_view trimRight(std::string_view s)
{
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

std::string_view trimLeft(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    return s;
}

// Reads a quoted text at the start of s; on success s is left behind the
// closing quote. A backslash before anything but \ or " is taken literally,
// as hand-edited files often hold plain Windows paths.
std::optional<std::string> takeQuoted(std::string_view &s)
{
    if (s.empty() || s.front() != '"')
        return std::nullopt;
    std::string out;
    for (size_t i = 1; i < s.size(); ++i) {
        char c = s[i];
        if (c == '"') {
            s.remove_prefix(i + 1);
            return out;
        }
        if (c == '\\' && i + 1 < s.size() && (s[i + 1] == '\\' || s[i + 1] == '"')) {
            out += s[++i];
            continue;
        }
        out += c;
    }
    return std::nullopt;
}

std::optional<std::uint32_t> parseDword(std::string_view s)
{
    if (s.empty() || s.size() > 8)
        return std::nullopt;
    std::uint32_t v = 0;
    for (char c : s) {
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (lower(c) >= 'a' && lower(c) <= 'f')
            d = lower(c) - 'a' + 10;
        else
            return std::nullopt;
        v = v * 16 + static_cast<std::uint32_t>(d);
    }
    return v;
}

bool validKeyPath(std::string_view path)
{
    if (path.substr(0, 5) != "HKEY_")
        return false;
    size_t start = 0;
    while (true) {
        size_t end = path.find('\\', start);
        std::string_view part = path.substr(start, end == std::string_view::npos ? end : end - start);
        if (part.empty())
            return false;
        if (end == std::string_view::npos)
            return true;
        start = end + 1;
    }
}

void addItem(Section &section, Item item)
{
    if (item.kind != ItemKind::Raw) {
        if (Item *old = FindValue(section, item.name)) {
            // A later line for the same value wins, as on import.
            old->kind = item.kind;
            old->text = std::move(item.text);
            old->dword = item.dword;
            return;
        }
    }
    section.items.push_back(std::move(item));
}

void noteDamage(Document &doc, int lineNo)
{
    if (doc.damagedLines.empty() || doc.damagedLines.back() != lineNo)
        doc.damagedLines.push_back(lineNo);
}

// Kept: a line kept as it stands; Hex: a kept hex value, the only kind of
// line that goes on in the next one after a trailing backslash.
enum class LineKind { Value, Kept, Hex, Damaged };

// A continuation line of a hex value: hex digit pairs, commas, blanks and
// perhaps a backslash for one more line. An empty line or a key header ends
// the value instead, however it was cut.
bool isHexContinuation(std::string_view line)
{
    line = trimRight(trimLeft(line));
    if (line.empty())
        return false;
    for (char c : line)
        if (!std::isxdigit(static_cast<unsigned char>(c)) && c != ',' && c != ' ' && c != '\t' && c != '\\')
            return false;
    return true;
}

// A value line: "name"="text", "name"=dword:hhhhhhhh, or another type that
// is kept as it stands.
LineKind parseValueLine(std::string_view line, Item &item)
{
    std::string_view rest = line;
    if (rest.front() == '@') {
        rest.remove_prefix(1);
        rest = trimLeft(rest);
        if (rest.empty() || rest.front() != '=')
            return LineKind::Damaged;
        return trimLeft(rest.substr(1)).substr(0, 3) == "hex" ? LineKind::Hex : LineKind::Kept;
    }
    std::optional<std::string> name = takeQuoted(rest);
    if (!name)
        return LineKind::Damaged;
    rest = trimLeft(rest);
    if (rest.empty() || rest.front() != '=')
        return LineKind::Damaged;
    rest = trimLeft(rest.substr(1));
    if (!rest.empty() && rest.front() == '"') {
        std::optional<std::string> text = takeQuoted(rest);
        if (!text || !trimRight(rest).empty())
            return LineKind::Damaged;
        item.kind = ItemKind::String;
        item.name = std::move(*name);
        item.text = std::move(*text);
        return LineKind::Value;
    }
    if (rest.substr(0, 6) == "dword:") {
        std::optional<std::uint32_t> v = parseDword(trimRight(rest.substr(6)));
        if (!v)
            return LineKind::Damaged;
        item.kind = ItemKind::Dword;
        item.name = std::move(*name);
        item.dword = *v;
        return LineKind::Value;
    }
    if (rest.substr(0, 3) == "hex")
        return LineKind::Hex;
    return LineKind::Damaged;
}

}

bool SameName(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i]))
            return false;
    return true;
}

Section *FindSection(Document &doc, std::string_view path)
{
    for (Section &s : doc.sections)
        if (s.addressable && SameName(s.path, path))
            return &s;
    return nullptr;
}

Item *FindValue(Section &section, std::string_view name)
{
    for (Item &item : section.items)
        if (item.kind != ItemKind::Raw && SameName(item.name, name))
            return &item;
    return nullptr;
}

Section &ProvideSection(Document &doc, std::string_view path)
{
    if (Section *s = FindSection(doc, path))
        return *s;
    doc.sections.push_back(Section{std::string(path), true, {}, {}});
    return doc.sections.back();
}

std::string Quote(std::string_view text)
{
    std::string out = "\"";
    for (char c : text) {
        if (c == '\\' || c == '"')
            out += '\\';
        out += c;
    }
    out += '"';
    return out;
}

Document Parse(std::string_view text)
{
    std::vector<std::string_view> lines;
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }

    Document doc;
    Section *current = nullptr;
    bool headerSeen = false;
    for (size_t i = 0; i < lines.size(); ++i) {
        const int lineNo = static_cast<int>(i) + 1;
        std::string_view raw = lines[i];
        if (!raw.empty() && raw.back() == '\r')
            raw.remove_suffix(1);
        std::string_view line = trimRight(trimLeft(raw));
        if (line.empty())
            continue;
        if (!headerSeen) {
            headerSeen = true;
            if (line == kHeader)
                continue;
            // No header: note it, then read the line like any other.
            doc.damagedLines.push_back(lineNo);
        }
        if (line.front() == '[') {
            std::string_view path = line.substr(1);
            bool closed = !path.empty() && path.back() == ']';
            if (closed)
                path.remove_suffix(1);
            if (closed && validKeyPath(path)) {
                current = &ProvideSection(doc, path);
            } else {
                // Kept as a section of its own, so that the values under it
                // are not taken for values of the key before it.
                if (!closed)
                    noteDamage(doc, lineNo);
                doc.sections.push_back(Section{std::string(path), false, std::string(raw), {}});
                current = &doc.sections.back();
            }
            continue;
        }

        Item item;
        LineKind kind = LineKind::Kept;
        if (line.front() == '"' || line.front() == '@')
            kind = parseValueLine(line, item);
        else if (line.front() != ';')
            kind = LineKind::Damaged;

        if (kind != LineKind::Value) {
            if (kind == LineKind::Damaged)
                noteDamage(doc, lineNo);
            item = Item{};
            item.text = std::string(raw);
            // A hex value continues on the next line after a trailing
            // backslash; a comment or another value does not.
            while (kind == LineKind::Hex && !line.empty() && line.back() == '\\' && i + 1 < lines.size() &&
                   isHexContinuation(lines[i + 1])) {
                std::string_view next = lines[++i];
                if (!next.empty() && next.back() == '\r')
                    next.remove_suffix(1);
                item.text += '\n';
                item.text += next;
                line = trimRight(next);
            }
        }
        if (current == nullptr) {
            if (kind == LineKind::Value) {
                // A value outside any key: keep the line, it names no key.
                noteDamage(doc, lineNo);
                doc.preamble.emplace_back(raw);
            } else {
                doc.preamble.push_back(item.text);
            }
            continue;
        }
        addItem(*current, std::move(item));
    }
    return doc;
}

namespace {

// A kept line goes back as it was read: the reader takes one CR before the
// line feed for the line end, so a line that itself ends in CR gets one more.
void appendKept(std::string &out, std::string_view text)
{
    for (std::size_t start = 0;;) {
        const std::size_t end = text.find('\n', start);
        const std::string_view line = text.substr(start, end == std::string_view::npos ? end : end - start);
        out += line;
        if (!line.empty() && line.back() == '\r')
            out += '\r';
        out += '\n';
        if (end == std::string_view::npos)
            return;
        start = end + 1;
    }
}

}

std::string Serialize(const Document &doc)
{
    std::string out(kHeader);
    out += '\n';
    for (const std::string &line : doc.preamble)
        appendKept(out, line);
    for (const Section &s : doc.sections) {
        out += '\n';
        if (s.addressable) {
            out += '[';
            out += s.path;
            out += "]\n";
        } else {
            appendKept(out, s.rawHeader);
        }
        for (const Item &item : s.items) {
            switch (item.kind) {
            case ItemKind::String:
                out += Quote(item.name) + "=" + Quote(item.text);
                break;
            case ItemKind::Dword: {
                char hex[16];
                std::snprintf(hex, sizeof hex, "%08x", static_cast<unsigned>(item.dword));
                out += Quote(item.name) + "=dword:" + hex;
                break;
            }
            case ItemKind::Raw:
                appendKept(out, item.text);
                continue;
            }
            out += '\n';
        }
    }
    out += '\n';
    return out;
}

}
