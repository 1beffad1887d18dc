/*
 * Keeps the two root keys' REGEDIT4 files in memory as Hive entries, one per file path, and serves
 * the public Reg calls from them under one mutex. Reads go through withSection and withValue,
 * which call hiveFor; hiveFor runs refresh, which rereads a file whose stamp changed and queues a
 * damage report. Writes go through modify, which edits a copy, serializes it and writes it with
 * writeAtomically before the copy replaces the cache. Damage and write-failure reports wait in
 * shared lists until the Take calls empty them, and the testing hooks clear the cache or arm one
 * commit fault.
 */
#include "platform/registry/registry.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/file/readfile.h"
#include "platform/file/safewrite.h"
#include "platform/registry/regfile.h"
#include "platform/registry/registry_testing.h"
#include "platform/registry/serialcomm.h"
#include "platform/util/paths.h"

namespace {

using regfile::Document;
using regfile::Item;
using regfile::ItemKind;
using regfile::Section;

// What identifies one version of a file on disk. Every write of ours is a
// rename, so the inode changes with it; size and mtime catch editors that
// write in place.
struct FileStamp {
    // False when stat fails; two stamps of a missing file then compare equal, so refresh does not
    // reset the hive on every call while the file stays absent.
    bool exists = false;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    long long mtimeNs = 0;
    // Compared field by field; a change in any field makes refresh read the file again.
    bool operator==(const FileStamp &) const = default;
};

// The cached state of one file: doc is what was last read or last written, and stamp is the file
// version it matches.
struct Hive {
    std::string path;
    bool readOnly = false;
    bool loaded = false;
    bool unreadable = false; // exists but cannot be read: never overwrite it
    FileStamp stamp;
    // The stamp of the last version reported as damaged, so each damaged version gives one report
    // however often it is reread.
    std::optional<FileStamp> reportedDamage;
    bool writeFailureTold = false; // a store that cannot be written is told once
    Document doc;
};

// Guards g_hives, both report lists and g_fault; refresh and tellWriteFailure push to the lists
// without locking and are reached only with this held.
std::mutex g_lock;
// Entries are made by hiveFor on first use and live until RegForgetCache.
std::map<std::string, std::unique_ptr<Hive>> g_hives; // by file path
std::vector<RegDamageReport> g_damage;                 // not yet taken
std::vector<RegWriteFailure> g_writeFailures;          // not yet taken
RegCommitFault g_fault = REG_FAULT_NONE;

FileStamp stampOf(const std::string &path)
{
    FileStamp s;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return s;
    s.exists = true;
    s.dev = st.st_dev;
    s.ino = st.st_ino;
    s.size = st.st_size;
    // Nanoseconds in one number, e.g. 5 s and 20 ns give 5000000020, so two writes within the same
    // second still differ.
    s.mtimeNs = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    return s;
}

// Line n (from 1) of text, without its line end.
std::string lineOf(const std::string &text, int n)
{
    // Skips n-1 line ends; for the text "a\nb\r\nc" and n 3 the start lands on "c".
    std::size_t start = 0;
    for (int i = 1; i < n && start != std::string::npos; ++i) {
        start = text.find('\n', start);
        if (start != std::string::npos)
            ++start;
    }
    // A number past the last line gives an empty string.
    if (start == std::string::npos || start > text.size())
        return std::string();
    // When no further line end exists, find gives npos and substr takes the rest of the text.
    std::string line = text.substr(start, text.find('\n', start) - start);
    // Drops the carriage return of a CRLF file so the report shows the line as an editor does.
    while (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

void refresh(Hive &hive)
{
    FileStamp now = stampOf(hive.path);
    // Unchanged file: the cached document, including edits written by modify, stays as it is.
    if (hive.loaded && now == hive.stamp)
        return;
    hive.loaded = true;
    hive.stamp = now;
    hive.unreadable = false;
    // The old document is dropped before reading, so a file that vanished or cannot be read leaves
    // an empty document rather than stale values.
    hive.doc = Document{};
    if (!now.exists)
        return;
    std::string text, reason;
    if (ReadRegularFile(hive.path, &text, &reason) != ReadFileOk) {
        // modify checks this and returns REG_ERR_IO instead of writing the empty cache over
        // content it never saw.
        hive.unreadable = true;
        std::fprintf(stderr, "registry: cannot read %s: %s\n", hive.path.c_str(), reason.c_str());
        return;
    }
    hive.doc = regfile::Parse(text);
    // An unset optional differs from every stamp, so the first damaged version is always reported;
    // a reread of the same version is not.
    if (!hive.doc.damagedLines.empty() && hive.reportedDamage != now) {
        hive.reportedDamage = now;
        RegDamageReport report;
        report.path = hive.path;
        report.lineCount = static_cast<int>(hive.doc.damagedLines.size());
        report.firstLine = hive.doc.damagedLines.front();
        // The first line not understood is quoted from the raw text, as the report needs it as it
        // stands in the file.
        report.firstText = lineOf(text, report.firstLine);
        g_damage.push_back(std::move(report));
        std::fprintf(stderr,
                     "registry: %s: %zu line(s) not understood (first: line %d); "
                     "read as far as sound, the lines are kept as they stand\n",
                     hive.path.c_str(), hive.doc.damagedLines.size(), hive.doc.damagedLines.front());
    }
}

// The first time the file cannot be written: one line on the error output
// and one report for the window; later failures of the run are the same.
void tellWriteFailure(Hive &hive, const std::string &reason)
{
    // The flag lives in the Hive, so after RegForgetCache makes a new one the next failure is told
    // again.
    if (hive.writeFailureTold)
        return;
    hive.writeFailureTold = true;
    std::fprintf(stderr, "registry: %s cannot be written (%s); settings are not stored\n", hive.path.c_str(),
                 reason.c_str());
    g_writeFailures.push_back({hive.path, reason});
}

const char *kFolderNotMade = "its folder cannot be made";

// Through the safe writer: a crash at any point leaves the old or the new
// file. The test faults stop it before the rename.
int writeAtomically(Hive &hive, const std::string &text)
{
    const std::string &path = hive.path;
    std::string dir = path.substr(0, path.find_last_of('/'));
    if (!MakeDirectories(dir)) {
        tellWriteFailure(hive, kFolderNotMade);
        return REG_ERR_IO;
    }
    // The fault is taken and cleared before writing, so it hits only the next write that reaches
    // the safe writer.
    RegCommitFault fault = g_fault;
    g_fault = REG_FAULT_NONE;
    // The callback lets the rename go ahead only when no fault is armed; the last argument is true
    // only for the crash fault.
    const int rc = WriteFileSafely(path, text, [fault] { return fault == REG_FAULT_NONE; },
                                   fault == REG_FAULT_CRASH_BEFORE_RENAME);
    // A failure brought about by a test fault neither prints nor queues a report.
    if (rc != SafeWriteOk && fault == REG_FAULT_NONE)
        tellWriteFailure(hive, SafeWriteReason(rc));
    return rc == SafeWriteOk ? 0 : REG_ERR_IO;
}

const char *rootName(RegRootKey root)
{
    switch (root) {
    case HKEY_CURRENT_USER:
        return "HKEY_CURRENT_USER";
    case HKEY_LOCAL_MACHINE:
        return "HKEY_LOCAL_MACHINE";
    }
    return nullptr;
}

Hive *hiveFor(RegRootKey root)
{
    std::string path;
    bool readOnly = false;
    if (root == HKEY_CURRENT_USER) {
        path = VeltranoHome() + "/user.reg";
    } else if (root == HKEY_LOCAL_MACHINE) {
        path = VeltranoMachineDir() + "/machine.reg";
        readOnly = true;
    } else {
        return nullptr;
    }
    // On first use operator[] inserts an empty slot, filled just below.
    std::unique_ptr<Hive> &slot = g_hives[path];
    if (!slot) {
        slot = std::make_unique<Hive>();
        slot->path = path;
        slot->readOnly = readOnly;
        // what a write cut off by a crash left beside the file
        if (!readOnly)
            RemoveStaleTemporaries(path);
    }
    // Every lookup compares the file's stamp, which is how edits made by others are seen at the
    // next call.
    refresh(*slot);
    return slot.get();
}

bool hasLineBreak(const char *s)
{
    return std::strpbrk(s, "\r\n") != nullptr;
}

// "HKEY_...\" + the subkey without outer backslashes; none when a part of
// the path is empty.
std::optional<std::string> fullPath(RegRootKey root, const char *subkey)
{
    // nullptr means the root is neither of the two known ones.
    const char *name = rootName(root);
    if (name == nullptr)
        return std::nullopt;
    std::string_view s = subkey ? subkey : "";
    // Example: subkey "\\Software\\X\\" becomes "HKEY_CURRENT_USER\\Software\\X"; a null or
    // all-backslash subkey names the root itself.
    while (!s.empty() && s.front() == '\\')
        s.remove_prefix(1);
    while (!s.empty() && s.back() == '\\')
        s.remove_suffix(1);
    // A doubled backslash would mean an empty key name between, and a line break could not stand
    // in a header line, so both are refused.
    if (s.find("\\\\") != std::string_view::npos || s.find_first_of("\r\n") != std::string_view::npos)
        return std::nullopt;
    std::string path = name;
    if (!s.empty()) {
        path += '\\';
        path += s;
    }
    return path;
}

bool isPortMap(RegRootKey root, const std::string &path)
{
    // Compared without regard to case, so any spelling of the map key reaches the made-up section.
    return root == HKEY_LOCAL_MACHINE
        && regfile::SameName(path, std::string("HKEY_LOCAL_MACHINE\\") + regfile::kSerialCommKey);
}

bool validValueName(const char *valueName)
{
    // Names must be non-empty and on one line; a line break would split the value's line in the
    // file.
    return valueName != nullptr && *valueName != '\0' && !hasLineBreak(valueName);
}

// Runs reader on the key's section (the made-up port map included), under
// the store's lock.
template <typename Reader>
int withSection(RegRootKey root, const char *subkey, Reader reader)
{
    std::optional<std::string> path = fullPath(root, subkey);
    if (!path)
        return REG_ERR_INVALID_ARG;
    // The port map is built afresh from the port directory on each call, outside the lock, and has
    // no hive, so reader gets nullptr for it.
    if (isPortMap(root, *path)) {
        Section map = regfile::SerialPortMap();
        return reader(&map, nullptr);
    }
    // The lock is held while reader runs, so the section pointer it is given stays valid.
    std::lock_guard<std::mutex> guard(g_lock);
    Hive *hive = hiveFor(root);
    // A missing section reaches reader as nullptr; each reader decides what that means.
    return reader(regfile::FindSection(hive->doc, *path), hive);
}

template <typename Reader>
int withValue(RegRootKey root, const char *subkey, const char *valueName, Reader reader)
{
    if (!validValueName(valueName))
        return REG_ERR_INVALID_ARG;
    return withSection(root, subkey, [&](Section *section, Hive *) -> int {
        // A missing key and a missing value both give REG_ERR_NOT_FOUND.
        Item *item = section ? regfile::FindValue(*section, valueName) : nullptr;
        return item ? reader(*item) : REG_ERR_NOT_FOUND;
    });
}

// Applies change to a copy of the user's document and writes it; the store
// takes the copy only when the file was written.
template <typename Change>
int modify(RegRootKey root, const char *subkey, Change change)
{
    std::optional<std::string> path = fullPath(root, subkey);
    if (!path)
        return REG_ERR_INVALID_ARG;
    std::lock_guard<std::mutex> guard(g_lock);
    Hive *hive = hiveFor(root);
    // HKEY_LOCAL_MACHINE is refused before any change is made.
    if (hive->readOnly)
        return REG_ERR_ACCESS_DENIED;
    if (hive->unreadable)
        return REG_ERR_IO;
    // The change goes to a copy, so a failed write leaves the cached document as the file still
    // holds it.
    Document next = hive->doc;
    int rc = change(next, *path);
    if (rc != 0)
        return rc;
    rc = writeAtomically(*hive, regfile::Serialize(next));
    if (rc != 0)
        return rc;
    hive->doc = std::move(next);
    // Taking the new file's stamp keeps the next refresh from reading back the file just written.
    hive->stamp = stampOf(hive->path);
    return 0;
}

int setValue(RegRootKey root, const char *subkey, const char *valueName, const Item &value)
{
    if (!validValueName(valueName))
        return REG_ERR_INVALID_ARG;
    return modify(root, subkey, [&](Document &doc, const std::string &path) -> int {
        Section &section = regfile::ProvideSection(doc, path);
        // The whole item is replaced, kind included, so writing a DWORD over a text value turns it
        // into a DWORD.
        if (Item *old = regfile::FindValue(section, valueName)) {
            std::string name = old->name; // keeps the case it was stored with
            *old = value;
            old->name = name;
        } else {
            section.items.push_back(value);
            // A new value takes the name as the caller spelled it and goes to the end of the
            // section, the order enumeration shows.
            section.items.back().name = valueName;
        }
        return 0;
    });
}

unsigned dataLength(const Item &item)
{
    // Text length without terminator; RegEnumerateValue adds one for it.
    return item.kind == ItemKind::Dword ? 4u : static_cast<unsigned>(item.text.size());
}

}

int RegReadString(RegRootKey root, const char *subkey, const char *valueName,
                  char *buffer, unsigned bufferSize, unsigned *realSize)
{
    return withValue(root, subkey, valueName, [&](const Item &item) -> int {
        if (item.kind != ItemKind::String)
            return REG_ERR_WRONG_TYPE;
        // needed counts the terminator: "COM3" needs 5 bytes.
        unsigned needed = static_cast<unsigned>(item.text.size()) + 1;
        if (realSize)
            *realSize = needed;
        // A null buffer is the size query; realSize has already been set.
        if (buffer == nullptr)
            return 0;
        if (bufferSize < needed)
            return REG_ERR_BUFFER_TOO_SMALL;
        // Copies needed bytes, so the terminator comes along.
        std::memcpy(buffer, item.text.c_str(), needed);
        return 0;
    });
}

int RegWriteString(RegRootKey root, const char *subkey, const char *valueName, const char *text)
{
    // A line break would split the value's line in the file.
    if (text == nullptr || hasLineBreak(text))
        return REG_ERR_INVALID_ARG;
    Item item;
    item.kind = ItemKind::String;
    item.text = text;
    return setValue(root, subkey, valueName, item);
}

int RegReadULong(RegRootKey root, const char *subkey, const char *valueName, unsigned long *value)
{
    if (value == nullptr)
        return REG_ERR_INVALID_ARG;
    return withValue(root, subkey, valueName, [&](const Item &item) -> int {
        if (item.kind != ItemKind::Dword)
            return REG_ERR_WRONG_TYPE;
        *value = item.dword;
        return 0;
    });
}

int RegWriteULong(RegRootKey root, const char *subkey, const char *valueName, unsigned long value)
{
    // Matters where unsigned long has 64 bits: 0x100000000 is refused rather than cut to 0.
    if (value > 0xFFFFFFFFUL)
        return REG_ERR_INVALID_ARG;
    Item item;
    item.kind = ItemKind::Dword;
    item.dword = static_cast<std::uint32_t>(value);
    return setValue(root, subkey, valueName, item);
}

int RegRemoveValue(RegRootKey root, const char *subkey, const char *valueName)
{
    if (!validValueName(valueName))
        return REG_ERR_INVALID_ARG;
    return modify(root, subkey, [&](Document &doc, const std::string &path) -> int {
        Section *section = regfile::FindSection(doc, path);
        if (section == nullptr)
            return REG_ERR_NOT_FOUND;
        for (auto it = section->items.begin(); it != section->items.end(); ++it) {
            // Raw items are skipped: lines not understood are never removed by name.
            if (it->kind != ItemKind::Raw && regfile::SameName(it->name, valueName)) {
                section->items.erase(it);
                return 0;
            }
        }
        return REG_ERR_NOT_FOUND;
    });
}

int RegQueryInfoOnKey(RegRootKey root, const char *subkey,
                      unsigned *subkeyCount, unsigned *valueCount,
                      unsigned *maxSubkeyNameLength, unsigned *maxValueNameLength,
                      unsigned *maxValueDataLength)
{
    // Computed here as well because the lambda needs the full path to find subkeys; withSection
    // rejects the same bad input.
    std::optional<std::string> path = fullPath(root, subkey);
    if (!path)
        return REG_ERR_INVALID_ARG;
    return withSection(root, subkey, [&](Section *section, Hive *hive) -> int {
        // Keys below this one: REGEDIT4 names only the keys holding values,
        // their parents exist implicitly.
        std::set<std::string> children;
        unsigned longestChild = 0;
        if (hive != nullptr) {
            // Only sections strictly below the key count: after the prefix "path\\" some text must
            // remain.
            std::string prefix = *path + "\\";
            for (const Section &s : hive->doc.sections) {
                if (!s.addressable || s.path.size() <= prefix.size()
                    || !regfile::SameName(s.path.substr(0, prefix.size()), prefix))
                    continue;
                std::string child = s.path.substr(prefix.size());
                // Only the first part below the key counts: for the key Software, a section
                // Software\\A\\B gives the child A.
                child = child.substr(0, child.find('\\'));
                std::string folded;
                for (char c : child)
                    folded += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                // Children are compared folded to lower case, so A and a count once; the length is
                // taken from the first spelling met.
                if (children.insert(folded).second && child.size() > longestChild)
                    longestChild = static_cast<unsigned>(child.size());
            }
        }
        // A key exists if it has its own section or any section below it.
        if (section == nullptr && children.empty())
            return REG_ERR_NOT_FOUND;
        unsigned values = 0, longestName = 0, longestData = 0;
        if (section != nullptr) {
            for (const Item &item : section->items) {
                // Raw items are not values and count toward nothing.
                if (item.kind == ItemKind::Raw)
                    continue;
                ++values;
                longestName = std::max(longestName, static_cast<unsigned>(item.name.size()));
                longestData = std::max(longestData, dataLength(item));
            }
        }
        if (subkeyCount)
            *subkeyCount = static_cast<unsigned>(children.size());
        if (valueCount)
            *valueCount = values;
        if (maxSubkeyNameLength)
            *maxSubkeyNameLength = longestChild;
        if (maxValueNameLength)
            *maxValueNameLength = longestName;
        if (maxValueDataLength)
            *maxValueDataLength = longestData;
        return 0;
    });
}

int RegEnumerateValue(RegRootKey root, const char *subkey, unsigned index,
                      char *valueName, unsigned *nameSize,
                      unsigned char *data, unsigned *dataSize, int *type)
{
    // A data buffer needs dataSize to state its room; the name buffer and its size are always
    // required.
    if (valueName == nullptr || nameSize == nullptr || (data != nullptr && dataSize == nullptr))
        return REG_ERR_INVALID_ARG;
    return withSection(root, subkey, [&](Section *section, Hive *) -> int {
        if (section == nullptr)
            return REG_ERR_NOT_FOUND;
        const Item *found = nullptr;
        unsigned i = 0;
        for (const Item &item : section->items) {
            if (item.kind == ItemKind::Raw)
                continue;
            // index counts values only, skipping Raw items, so it runs up to the valueCount of
            // RegQueryInfoOnKey.
            if (i++ == index) {
                found = &item;
                break;
            }
        }
        if (found == nullptr)
            return REG_ERR_NO_MORE_ITEMS;

        unsigned nameLength = static_cast<unsigned>(found->name.size());
        // A text's byte count includes its terminator: "COM3" gives 5.
        unsigned dataBytes = found->kind == ItemKind::Dword ? 4u : dataLength(*found) + 1;
        // The name buffer needs room for a terminator: a 4-character name needs nameSize 5; with 4
        // the call fails and reports 4.
        bool nameFits = *nameSize > nameLength;
        bool dataFits = data == nullptr || *dataSize >= dataBytes;
        // When either is too small, only the sizes are written and nothing is copied.
        if (!nameFits || !dataFits) {
            *nameSize = nameLength;
            if (dataSize)
                *dataSize = dataBytes;
            return REG_ERR_BUFFER_TOO_SMALL;
        }
        std::memcpy(valueName, found->name.c_str(), nameLength + 1);
        *nameSize = nameLength;
        if (data != nullptr) {
            if (found->kind == ItemKind::Dword)
                std::memcpy(data, &found->dword, 4);
            else
                std::memcpy(data, found->text.c_str(), dataBytes);
        }
        if (dataSize)
            *dataSize = dataBytes;
        if (type)
            *type = found->kind == ItemKind::Dword ? REG_TYPE_DWORD : REG_TYPE_STRING;
        return 0;
    });
}

namespace {

// What the store kept to be told, handed over once.
template <typename Report> std::vector<Report> takeAll(std::vector<Report> &kept)
{
    std::lock_guard<std::mutex> guard(g_lock);
    std::vector<Report> reports;
    // Swapping empties the kept list under the lock, so each report is handed out once.
    reports.swap(kept);
    return reports;
}

} // namespace

std::vector<RegDamageReport> RegTakeDamageReports()
{
    return takeAll(g_damage);
}

int RegCheckWritable(RegRootKey root)
{
    // Only the user's file is ever written.
    if (root != HKEY_CURRENT_USER)
        return REG_ERR_ACCESS_DENIED;
    std::lock_guard<std::mutex> guard(g_lock);
    Hive *hive = hiveFor(root);
    const std::string dir = hive->path.substr(0, hive->path.find_last_of('/'));
    if (!MakeDirectories(dir)) {
        tellWriteFailure(*hive, kFolderNotMade);
        return REG_ERR_IO;
    }
    // A file not yet there is judged by its folder alone.
    if (IsWriteProtected(dir) || (stampOf(hive->path).exists && IsWriteProtected(hive->path))) {
        tellWriteFailure(*hive, SafeWriteReason(SafeWriteProtected));
        return REG_ERR_IO;
    }
    return 0;
}

std::vector<RegWriteFailure> RegTakeWriteFailures()
{
    return takeAll(g_writeFailures);
}

void RegForgetCache()
{
    std::lock_guard<std::mutex> guard(g_lock);
    // Dropping the hives drops their told-once flags and damage stamps as well, so reports come
    // again as on a fresh start.
    g_hives.clear();
    g_damage.clear();
    g_writeFailures.clear();
}

void RegSetCommitFault(RegCommitFault fault)
{
    std::lock_guard<std::mutex> guard(g_lock);
    // Read and cleared by writeAtomically at the next write.
    g_fault = fault;
}
