#include "app/misc.h"

#include "connection/comm.h"
#include "connection/threadsafe_vars.h"
#include "model/config_search.h"
#include "platform/file/readfile.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

namespace {

// Lines of 1023 characters or more do not belong to any section.
constexpr std::size_t kSectionLineWidth = 1024;
// Sections hand their lines over joined by this pair.
const char kJoint[] = "\n\r";

// Reads one line; CR LF or LF ends it. 0 read, -1 end of the file with
// nothing read or a read error, -2 a line of 1023 characters or more.
int ReadSectionLine(std::FILE *f, std::string *line)
{
    line->clear();
    std::size_t total = 0;
    bool any = false;
    for (;;) {
        int c = std::getc(f);
        if (c == EOF) {
            if (std::ferror(f) || !any)
                return -1;
            break;
        }
        any = true;
        if (c == '\n')
            break;
        if (c == '\r') {
            int next = std::getc(f);
            if (next == '\n' || next == EOF)
                break;
            std::ungetc(next, f);
        }
        ++total;
        if (line->size() < kSectionLineWidth - 1)
            line->push_back(static_cast<char>(c));
    }
    return total >= kSectionLineWidth - 1 ? -2 : 0;
}

std::vector<std::string> SplitJoined(const std::string &text)
{
    std::vector<std::string> lines;
    std::size_t from = 0;
    while (from < text.size()) {
        std::size_t at = text.find(kJoint, from);
        if (at == std::string::npos)
            at = text.size();
        if (at > from)
            lines.push_back(text.substr(from, at - from));
        from = at + 2;
    }
    return lines;
}

std::vector<std::string> SplitAt(const std::string &line, const char *separators)
{
    std::vector<std::string> fields;
    std::size_t from = 0;
    for (;;) {
        std::size_t at = line.find_first_of(separators, from);
        fields.push_back(line.substr(from, at == std::string::npos ? std::string::npos : at - from));
        if (at == std::string::npos)
            return fields;
        from = at + 1;
    }
}

std::string Trimmed(const std::string &s)
{
    const char blanks[] = " \t\r\n";
    std::size_t begin = s.find_first_not_of(blanks);
    if (begin == std::string::npos)
        return std::string();
    return s.substr(begin, s.find_last_not_of(blanks) - begin + 1);
}

bool ParseInt(const std::string &field, int *value)
{
    const std::string s = Trimmed(field);
    const char *begin = s.data();
    const char *end = begin + s.size();
    if (begin != end && *begin == '+')
        ++begin;
    auto result = std::from_chars(begin, end, *value);
    return begin != end && result.ec == std::errc() && result.ptr == end;
}

// A rule number: a decimal comma counts as the point, text after the
// number is a remark ("0,5 (Faktor)", "0,5;"); an empty field is 0.
bool ParseRuleNumber(const std::string &field, double *value)
{
    std::string s = Trimmed(field);
    *value = 0;
    if (s.empty())
        return true;
    std::size_t comma = s.find(',');
    if (comma != std::string::npos)
        s[comma] = '.';
    const char *begin = s.data();
    const char *end = begin + s.size();
    if (*begin == '+')
        ++begin;
    double v = 0;
    auto result = std::from_chars(begin, end, v);
    if (begin == end || result.ec != std::errc() || result.ptr == begin || !std::isfinite(v))
        return false;
    *value = v;
    return true;
}

void LogCheck(const char *reason)
{
    std::string text = std::string("FUNCT: 'ShortCompConfToDevice' ") + reason + "\n";
    WriteComLog(text.c_str(), 0);
}

// Reads a whole section: first its size, then its text. The status of
// GetSectionInConfigFile; noSection tells a clean end of the file without
// the label apart from a section that could not be read.
int ReadSection(std::FILE *f, const char *label, std::string *text, bool *noSection)
{
    std::size_t size = 0;
    int labelFound = 0;
    int status = GetSectionInConfigFile(f, label, &size, nullptr, &labelFound);
    if (noSection != nullptr)
        *noSection = status == -1 && labelFound == 0 && !std::ferror(f);
    if (status != 0)
        return status;
    text->reserve(size + 1);
    return GetSectionInConfigFile(f, label, &size, text);
}

// Converts the read/write list of a file in the older format id by the
// rules of the device's configuration file. 0 converted or nothing to
// convert; -1 the rules exist but cannot be read or applied.
int ConvertOlderFormat(int id)
{
    char path[CONFIG_PATH_WIDTH] = {};
    if (BuildOZC_Name(&head, path) != 0) {
        LogCheck("no configuration file for the device");
        return -1;
    }
    std::FILE *f = OpenRegularFile(path);
    if (f == nullptr) {
        LogCheck("configuration file not readable");
        return -1;
    }
    char label[32];
    std::snprintf(label, sizeof label, "[Pfiles_%d]", id);
    std::string rules, records;
    // A clean end of the file without the label: the format needs no rules.
    bool noRules = false;
    const bool rulesRead = ReadSection(f, label, &rules, &noRules) == 0;
    const bool recordsRead = rulesRead && !rules.empty() && ReadSection(f, "[Parameter]", &records, nullptr) == 0;
    std::fclose(f);

    if (noRules || (rulesRead && rules.empty()))
        return 0;
    // Writing an unconverted file as if it were fine would corrupt the device.
    if (!rulesRead) {
        LogCheck("format rules not readable");
        return -1;
    }
    if (!recordsRead || records.empty()) {
        LogCheck("[Parameter] section not readable");
        return -1;
    }
    if (CheckRuleLines(rules) != 0) {
        LogCheck("format rule line not readable");
        return -1;
    }
    if (ManipulateParameterList(rules, records) != 0) {
        LogCheck("no memory for the converted list");
        return -1;
    }
    return 0;
}

} // namespace

int ShortCompConfToDevice(ConnectInfo * /*connection*/)
{
    int downloadPending = 0;
    ConnectInfo *ci = GetPointerTostrToConnectInfo();
    if (ci != nullptr)
        downloadPending = ci->downloadPending;
    ReleasePointerTostrToConnectInfo();
    if (!pConfig)
        return -1;

    const int deviceNumber = downloadPending ? parafileHead.deviceNumber : head.deviceNumber;
    const bool sameDevice = deviceNumber == pConfig->deviceNumber;
    if (!downloadPending)
        return sameDevice && head.softwareId == pConfig->softwareId ? 1 : -1;

    // The first listed id is the current format; later ones are older.
    const int ids = std::clamp(amountPfileSektions, 0, static_cast<int>(MAX_PFILE_IDS));
    int position = -1;
    for (int k = 0; k < ids && position < 0; ++k)
        if (pConfig->pfileIds[k] == parafileHead.formatId)
            position = k;
    if (position < 0 || !sameDevice)
        return -1;
    if (position > 0) {
        if (ConvertOlderFormat(parafileHead.formatId) != 0)
            return -1;
        // The list is in the current format now: a second download of the
        // same file must not apply the rules again.
        parafileHead.formatId = pConfig->pfileIds[0];
    }
    return 1;
}

int GetSectionInConfigFile(std::FILE *file, const char *label, std::size_t *size, std::string *text,
                           int *labelFound)
{
    if (labelFound != nullptr)
        *labelFound = 0;
    if (size != nullptr)
        *size = 0;
    if (file == nullptr || label == nullptr)
        return -1;
    std::clearerr(file);
    std::rewind(file);

    std::string line;
    int status;
    for (;;) {
        status = ReadSectionLine(file, &line);
        if (status != 0)
            return status;
        if (line.find(label) != std::string::npos)
            break;
    }
    if (labelFound != nullptr)
        *labelFound = 1;

    const long start = std::ftell(file);
    std::size_t length = 0, count = 0;
    while ((status = ReadSectionLine(file, &line)) == 0 && !line.empty()) {
        length += line.size();
        ++count;
    }
    if (size != nullptr)
        *size = length + 2 * count;
    if (status != 0 || text == nullptr)
        return status;

    std::fseek(file, start, SEEK_SET);
    while ((status = ReadSectionLine(file, &line)) == 0 && !line.empty())
        text->append(line).append(kJoint);
    return status;
}

int BuildNewPparalist(const std::string &records, ParaListEntry *entries)
{
    int count = 0;
    for (const std::string &record : SplitJoined(records)) {
        const std::vector<std::string> fields = SplitAt(Trimmed(record), " \t");
        std::vector<std::string> words;
        for (const std::string &f : fields)
            if (!f.empty())
                words.push_back(f);
        int number = 0, flags = 0;
        if (words.size() < 6 || !ParseInt(words[0], &number) || !ParseInt(words[5], &flags))
            continue;
        const std::uint32_t paraFlags = static_cast<std::uint32_t>(flags);
        if (paraFlags & PF_INTERNAL)
            continue;
        if (entries != nullptr)
            entries[count] = ParaListEntry{number, 0, (paraFlags & PF_DOUBLE_WORD) ? LF_TWO_WORD : 0u};
        ++count;
    }
    return count;
}

int FindParaNbInParaList(int number, int count, const ParaListEntry *entries)
{
    for (int i = 0; entries != nullptr && i < count; ++i)
        if (entries[i].paraNumber == number)
            return i;
    return -1;
}

int CheckRuleLines(const std::string &rules)
{
    for (const std::string &line : SplitJoined(rules)) {
        const std::vector<std::string> fields = SplitAt(line, "\t");
        int number = 0;
        double addend = 0, factor = 0;
        if (!ParseInt(fields[0], &number))
            return -1;
        if (fields.size() > 1 && !ParseRuleNumber(fields[1], &addend))
            return -1;
        if (fields.size() > 2 && !ParseRuleNumber(fields[2], &factor))
            return -1;
    }
    return 0;
}

int LookForNewRule(const std::string &rules, ParaListEntry *entry)
{
    if (entry == nullptr)
        return 0;
    for (const std::string &line : SplitJoined(rules)) {
        const std::vector<std::string> fields = SplitAt(line, "\t");
        int number = 0;
        if (!ParseInt(fields[0], &number) || number != entry->paraNumber)
            continue;
        // Fields that are missing or do not read count as 0.
        double addend = 0, factor = 0;
        if (fields.size() > 1 && !ParseRuleNumber(fields[1], &addend))
            addend = 0;
        if (fields.size() > 2 && !ParseRuleNumber(fields[2], &factor))
            factor = 0;
        entry->digitValue = RoundLikeZovurovo(factor * entry->digitValue + addend);
        if (factor == 0) {
            entry->listFlags &= ~LF_UNAVAILABLE;
            entry->listFlags |= LF_PARAFILE;
        }
        return 0;
    }
    return 0;
}

int ManipulateParameterList(const std::string &rules, const std::string &records)
{
    try {
        const int count = BuildNewPparalist(records, nullptr);
        if (count <= 0)
            return 0;
        std::vector<ParaListEntry> fresh(static_cast<std::size_t>(count));
        BuildNewPparalist(records, fresh.data());
        const int oldCount = static_cast<int>(
            std::min<std::size_t>(pParalist.size(), static_cast<std::size_t>(std::max(amountReadWriteables, 0))));
        for (ParaListEntry &e : fresh) {
            const int old = FindParaNbInParaList(e.paraNumber, oldCount, pParalist.data());
            if (old >= 0) {
                e.digitValue = pParalist[old].digitValue;
                e.listFlags = pParalist[old].listFlags;
            } else {
                // No value from the file: not written unless a rule fixes it.
                e.listFlags |= LF_UNAVAILABLE;
            }
            LookForNewRule(rules, &e);
        }
        pParalist.swap(fresh);
        amountReadWriteables = count;
    } catch (const std::bad_alloc &) {
        return -1;
    }
    return 0;
}

int RoundLikeZovurovo(double value)
{
    if (std::isnan(value))
        return 0;
    // std::round takes halves away from zero.
    const double r = std::round(value);
    if (r >= static_cast<double>(INT_MAX))
        return INT_MAX;
    if (r <= static_cast<double>(INT_MIN))
        return INT_MIN;
    return static_cast<int>(r);
}
