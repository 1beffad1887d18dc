/*
 * Answers first-position lookups by number, list position or key text over the configuration, the
 * parameter list and the per-language tables, building each table lazily on its first query inside
 * a LookupIndexScope. The scope installs a fresh index as the thread's current one and restores
 * the enclosing one when it ends, so scopes nest and each thread has its own. Every Indexed
 * function gives INDEX_NOT_OPEN when no scope is open, otherwise the first position of the key or
 * -1. A table is rebuilt whenever its sequence lies at another address or has another size.
 */
#include "model/lookup_index.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/parameter_model.h"

namespace {

// Length of text within width bytes: up to the first NUL, or width when the field holds none.
std::size_t BoundedLength(const char *text, std::size_t width)
{
    const void *end = std::memchr(text, '\0', width);
    return end ? static_cast<std::size_t>(static_cast<const char *>(end) - text) : width;
}

// A whole number that a uint32 can hold; -0 counts as 0, as it compares
// equal to it.
bool AsKey(double v, std::uint32_t *key)
{
    // !(v >= 0) also rejects NaN; 3.5 fails here, while 3.0 gives key 3.
    if (!(v >= 0) || v > 4294967295.0 || v != std::floor(v))
        return false;
    *key = static_cast<std::uint32_t>(v);
    return true;
}

std::uint64_t KeyHash(std::uint32_t key)
{
    return (static_cast<std::uint64_t>(key) + 1) * 0x9E3779B97F4A7C15ull;
}

std::uint64_t KeyHash(std::int32_t key)
{
    return KeyHash(static_cast<std::uint32_t>(key));
}

std::uint64_t KeyHash(std::string_view key)
{
    // Each byte is folded in by xor and multiply, then the result is spread by the same multiplier
    // as the integer keys.
    std::uint64_t h = 1469598103934665603ull;
    for (unsigned char c : key)
        h = (h ^ c) * 1099511628211ull;
    return h * 0x9E3779B97F4A7C15ull;
}

// First position per key of a sequence, built on its first use: an open
// hash table in one block, which keeps the first position of every key. It
// remembers where the data lay and how much of it there was, so that a list
// replaced within the scope is not answered from the old one.
template <typename Key>
struct FirstPositions {
    struct Slot {
        Key key{};
        int at = -1;
    };
    bool built = false;
    const void *data = nullptr;
    std::size_t size = 0;
    std::vector<Slot> slots;
    std::size_t mask = 0;

    bool Matches(const void *d, std::size_t s) const { return built && data == d && size == s; }
    void Start(const void *d, std::size_t s)
    {
        built = true;
        data = d;
        size = s;
        // Capacity is a power of two, at least 16 and at least twice the count, so the mask works
        // as a modulus and at least half the slots stay empty, which ends every probe: 20 entries
        // give 16, 32, then 64 slots.
        std::size_t capacity = 16;
        while (capacity < 2 * s)
            capacity *= 2;
        slots.assign(capacity, Slot{});
        mask = capacity - 1;
    }
    std::size_t SlotOf(const Key &key) const
    {
        // The upper bits of the hash pick the start slot; linear probing walks on to the key's
        // slot or the first empty one.
        std::size_t i = static_cast<std::size_t>(KeyHash(key) >> 20) & mask;
        while (slots[i].at >= 0 && !(slots[i].key == key))
            i = (i + 1) & mask;
        return i;
    }
    void Add(const Key &key, std::size_t at)
    {
        Slot &slot = slots[SlotOf(key)];
        // A slot that already holds the key is left alone, so the first position wins over later
        // duplicates.
        if (slot.at < 0)
            slot = {key, static_cast<int>(at)};
    }
    // An empty slot's at is -1, so a missing key, like a table never started, gives -1.
    int Find(const Key &key) const { return slots.empty() ? -1 : slots[SlotOf(key)].at; }
};

} // namespace

struct LookupIndex {
    FirstPositions<std::uint32_t> descriptions;
    FirstPositions<std::uint32_t> positions;
    FirstPositions<std::int32_t> listEntries;
    std::vector<FirstPositions<std::uint32_t>> names;
    std::vector<FirstPositions<std::uint32_t>> helps;
    std::vector<FirstPositions<std::string_view>> valueTexts;
};

namespace {

// The innermost open index of this thread; null outside any scope.
thread_local LookupIndex *t_index = nullptr;

} // namespace

LookupIndexScope::LookupIndexScope() : index_(new LookupIndex), outer_(t_index)
{
    t_index = index_;
}

LookupIndexScope::~LookupIndexScope()
{
    // The outer index is put back before this one is freed, so no later lookup on this thread
    // reaches the deleted index.
    t_index = outer_;
    delete index_;
}

bool LeadingNumber(const char *line, std::size_t length, double *value, std::size_t *end)
{
    // Only spaces are skipped; a line opening with a tab or anything but a number gives false.
    std::size_t i = 0;
    while (i < length && line[i] == ' ')
        ++i;
    const auto res = std::from_chars(line + i, line + length, *value);
    if (res.ec != std::errc())
        return false;
    *end = static_cast<std::size_t>(res.ptr - line);
    return true;
}

std::size_t KeyPartLength(const char *line, std::size_t length)
{
    std::size_t n = 0;
    while (n < length && line[n] != '\t' && line[n] != ' ' && line[n] != '\r')
        ++n;
    return n;
}

int IndexedDescription(std::uint32_t number)
{
    if (t_index == nullptr)
        return INDEX_NOT_OPEN;
    auto &d = t_index->descriptions;
    // Built on first use and rebuilt when pConfigPara has moved or changed size since.
    if (!d.Matches(pConfigPara.data(), pConfigPara.size())) {
        d.Start(pConfigPara.data(), pConfigPara.size());
        for (std::size_t i = 0; i < pConfigPara.size(); ++i)
            d.Add(pConfigPara[i].paraNumber, i);
    }
    return d.Find(number);
}

int IndexedListPosition(std::uint32_t position)
{
    if (t_index == nullptr)
        return INDEX_NOT_OPEN;
    auto &p = t_index->positions;
    if (!p.Matches(pConfigPara.data(), pConfigPara.size())) {
        p.Start(pConfigPara.data(), pConfigPara.size());
        for (std::size_t i = 0; i < pConfigPara.size(); ++i)
            p.Add(pConfigPara[i].listPosition, i);
    }
    return p.Find(position);
}

int IndexedListEntry(const ParaListEntry *list, std::int32_t number)
{
    // Only pParalist itself is indexed; any other list, like a missing scope, gives
    // INDEX_NOT_OPEN.
    if (t_index == nullptr || list == nullptr || list != pParalist.data())
        return INDEX_NOT_OPEN;
    auto &e = t_index->listEntries;
    if (!e.Matches(pParalist.data(), pParalist.size())) {
        e.Start(pParalist.data(), pParalist.size());
        for (std::size_t i = 0; i < pParalist.size(); ++i)
            e.Add(pParalist[i].paraNumber, i);
    }
    return e.Find(number);
}

namespace {

// The per-language part of the index for a table, or null for a language
// the model has no table of.
template <typename Key, typename Table>
FirstPositions<Key> *LanguagePart(std::vector<FirstPositions<Key>> &parts, const Table &tables, int language,
                                  const typename Table::value_type **table)
{
    if (language < 0 || static_cast<std::size_t>(language) >= tables.size())
        return nullptr;
    // Parts grow to the table count on first use for any language; parts already built keep their
    // contents.
    if (parts.size() < tables.size())
        parts.resize(tables.size());
    *table = &tables[static_cast<std::size_t>(language)];
    return &parts[static_cast<std::size_t>(language)];
}

} // namespace

namespace {

// The first line of a language's table that starts with the number n: name
// lines are keyed by their number as read, help lines by it cut toward zero.
template <std::size_t Width, typename Key, typename Tables>
int IndexedLine(std::vector<FirstPositions<Key>> &parts, const Tables &tables, int language, std::uint32_t n,
                bool cutToWhole)
{
    const typename Tables::value_type *table = nullptr;
    auto *part = LanguagePart(parts, tables, language, &table);
    if (part == nullptr)
        return -1;
    if (!part->Matches(table->data(), table->size())) {
        part->Start(table->data(), table->size());
        for (std::size_t i = 0; i < table->size(); ++i) {
            const char *line = (*table)[i].data();
            double v = 0;
            std::size_t end = 0;
            std::uint32_t key = 0;
            // Lines whose leading number is no valid key are not indexed: a name line starting
            // 12.5 is skipped, a help line starting 12.5 is filed under 12.
            if (LeadingNumber(line, BoundedLength(line, Width), &v, &end) &&
                AsKey(cutToWhole ? std::trunc(v) : v, &key))
                part->Add(key, i);
        }
    }
    return part->Find(n);
}

} // namespace

int IndexedNameLine(int language, std::uint32_t n)
{
    if (t_index == nullptr)
        return INDEX_NOT_OPEN;
    return IndexedLine<NAME_LINE_WIDTH>(t_index->names, pt3dPnames, language, n, false);
}

int IndexedHelpLine(int language, std::uint32_t n)
{
    if (t_index == nullptr)
        return INDEX_NOT_OPEN;
    return IndexedLine<HELP_LINE_WIDTH>(t_index->helps, pt3dHlpTextArray, language, n, true);
}

int IndexedValueText(int language, const char *key)
{
    if (t_index == nullptr)
        return INDEX_NOT_OPEN;
    const LanguageTextTable<NAME_LINE_WIDTH>::value_type *table = nullptr;
    auto *part = LanguagePart(t_index->valueTexts, pt3dPnames, language, &table);
    // A null key gives -1 even with a scope open.
    if (part == nullptr || key == nullptr)
        return -1;
    if (!part->Matches(table->data(), table->size())) {
        part->Start(table->data(), table->size());
        for (std::size_t i = 0; i < table->size(); ++i) {
            const char *line = (*table)[i].data();
            // The key is the line's text up to its first tab, space or CR, within the line's
            // width.
            part->Add(std::string_view(line, KeyPartLength(line, BoundedLength(line, NAME_LINE_WIDTH))), i);
        }
    }
    return part->Find(std::string_view(key));
}
