#include "connection/ethernet.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/fenmora.h"
#include "app/listboxtools.h"
#include "connection/connect.h"
#include "model/parameter_model.h"
#include "platform/ui/userint.h"

namespace {

// An unsigned decimal at p, up to the next '.' (or the end), blanks around
// it allowed: true with the value when the group holds nothing else. A
// value too large for unsigned long reads as its largest value, which is
// out of range all the same.
bool ReadOctet(const char *p, const char **next, unsigned long *octet)
{
    const char *end = std::strchr(p, '.');
    std::string group = end ? std::string(p, end) : std::string(p);
    *next = end ? end + 1 : p + group.size();
    const size_t first = group.find_first_not_of(" \t");
    const size_t last = group.find_last_not_of(" \t");
    if (first == std::string::npos)
        return false;
    const std::string digits = group.substr(first, last - first + 1);
    // "10</Device>" is no octet: written back, it would end the list early.
    if (digits.find_first_not_of("0123456789") != std::string::npos)
        return false;
    *octet = std::strtoul(digits.c_str(), nullptr, 10);
    return true;
}

void MarkParameterChanged(int configIndex)
{
    const ConfigParameter &d = pConfigPara[static_cast<size_t>(configIndex)];
    unsigned at = 0;
    unsigned count = static_cast<unsigned>(pParalist.size());
    if (amountReadWriteables >= 0 && static_cast<unsigned>(amountReadWriteables) < count)
        count = static_cast<unsigned>(amountReadWriteables);
    if (FindNumberInStrucParList(pParalist.data(), count, static_cast<int>(d.paraNumber), &at) == 0)
        pParalist[at].listFlags |= LF_MODIFIED;

    // Parameter rows are the items below the top level; their value is the
    // list position.
    int rows = 0;
    GetNumListItems(panel10, PANEL10_TREE, &rows);
    for (int i = 0; i < rows; ++i) {
        int level = 0, position = 0;
        if (GetTreeItemLevel(panel10, PANEL10_TREE, i, &level) != 0 || level == 0)
            continue;
        if (GetValueFromIndex(panel10, PANEL10_TREE, i, &position) != 0 ||
            position != static_cast<int>(d.listPosition))
            continue;
        int image = (d.paraFlags & PF_SERVICE) ? ImageChangedServiceParameter : ImageChangedParameter;
        SetTreeItemAttribute(panel10, PANEL10_TREE, i, ATTR_IMAGE_INDEX, image);
        break;
    }
}

} // namespace

void IpString_to_IpInteger(const char *text, uint32_t *value)
{
    uint32_t result = 0;
    const char *p = text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        uint32_t group = static_cast<uint32_t>(std::strtoul(p, nullptr, 10));
        result += group << shift;
        const char *dot = std::strchr(p, '.');
        if (dot == nullptr)
            break;
        p = dot + 1;
    }
    *value = result;
}

void IpInteger_to_IpString(char *buffer, uint32_t value)
{
    std::memset(buffer, 0, IpTextSize);
    std::snprintf(buffer, IpTextSize, "%u.%u.%u.%u", (value >> 24) & 0xFFu, (value >> 16) & 0xFFu,
                  (value >> 8) & 0xFFu, value & 0xFFu);
}

void Message_out(const char *text, unsigned long octet)
{
    std::string message = "                invalid entry!\n\n";
    message += text;
    message += "\n\"" + std::to_string(octet) + "\"  is not in a range of [0...255]";
    MessagePopup("Warning", message.c_str());
}

int Check_NW_Address(const char *text, uint32_t *value, int configIndex)
{
    int dots = 0;
    for (int i = 0; i < 20 && text[i] != '\0'; ++i)
        if (text[i] == '.')
            ++dots;
    const char *pattern = "              invalid entry!\n\nreentry, according to a pattern:\n(e.g.) 192.168.1.2";
    if (dots != 3) {
        MessagePopup("Warning", pattern);
        return -1;
    }

    uint32_t result = 0;
    const char *p = text;
    for (int i = 0; i < 4; ++i) {
        unsigned long octet = 0;
        // The fourth group ends the text: a fifth one past the first 20
        // characters is no address either.
        if (!ReadOctet(p, &p, &octet) || (i == 3 && p[-1] == '.')) {
            MessagePopup("Warning", pattern);
            return -1;
        }
        if (octet > 255) {
            Message_out(text, octet);
            return -1;
        }
        result = (result << 8) | static_cast<uint32_t>(octet);
    }

    if (configIndex != -1 && configIndex >= 0 && static_cast<size_t>(configIndex) < pConfigPara.size()) {
        const double phys = pConfigPara[static_cast<size_t>(configIndex)].physValue;
        if (static_cast<long long>(result) != static_cast<long long>(phys))
            MarkParameterChanged(configIndex);
    }
    *value = result;
    return 0;
}
