#pragma once
// A REGEDIT4 text file held in memory: sections of typed values, with every
// line that is not understood kept verbatim so that rewriting the file loses
// nothing of it.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace regfile {

enum class ItemKind { String, Dword, Raw };

struct Item {
    ItemKind kind = ItemKind::Raw;
    std::string name;    // value name, case as first written
    std::string text;    // String: the value; Raw: the line(s) as read
    std::uint32_t dword = 0;
};

struct Section {
    std::string path;      // as in the header, without brackets ("HKEY_...\\a\\b")
    bool addressable = true;
    std::string rawHeader; // the header line of a section never looked up
    std::vector<Item> items;
};

struct Document {
    std::vector<std::string> preamble; // lines before the first section
    std::vector<Section> sections;
    std::vector<int> damagedLines;     // 1-based numbers of lines not understood
};

// Parses text; never fails: what it cannot read lands in damagedLines and is
// kept as Raw items (or preamble lines).
Document Parse(std::string_view text);

// Writes a document back in REGEDIT4 form.
std::string Serialize(const Document &doc);

// Case-insensitive (ASCII) equality, the registry's rule for names.
bool SameName(std::string_view a, std::string_view b);

// Both return nullptr when absent. Only addressable sections are found.
Section *FindSection(Document &doc, std::string_view path);
Item *FindValue(Section &section, std::string_view name);

// Finds or appends the section.
Section &ProvideSection(Document &doc, std::string_view path);

// Escaping of a REGEDIT4 string (backslash and double quote).
std::string Quote(std::string_view text);

}
