#include "model/config_search.h"

#include "model/parameter_model.h"
#include "platform/registry/registry.h"
#include "platform/ui/userint.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

namespace {

const char kConfPathKey[] = "Software\\KestrovaleWerke\\Veltrano\\ConfPath";
const char kConfPathValue[] = "Configuration_Path";

bool ReadConfigurationPath(std::string *dir)
{
    // The options dialog may store a longer path between the size query and
    // the read (this runs on the sequencer thread): then ask again.
    for (int attempt = 0; attempt < 3; ++attempt) {
        unsigned size = 0;
        if (RegReadString(HKEY_CURRENT_USER, kConfPathKey, kConfPathValue, nullptr, 0, &size) != 0 || size == 0)
            return false;
        std::vector<char> buffer(size + 1, '\0');
        int rc = RegReadString(HKEY_CURRENT_USER, kConfPathKey, kConfPathValue, buffer.data(), size, nullptr);
        if (rc == REG_ERR_BUFFER_TOO_SMALL)
            continue;
        if (rc != 0)
            return false;
        *dir = buffer.data();
        return true;
    }
    return false;
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The comparison sets a busy cursor before it searches.
void RestoreDefaultCursor()
{
    SetWaitCursor(0);
}

} // namespace

bool IsOzcExtension(const std::string &ext)
{
    return EqualsNoCase(ext, ".ozc");
}

std::string ConfigDirectory()
{
    std::string dir;
    if (ReadConfigurationPath(&dir))
        return dir;
    std::error_code ec;
    std::filesystem::path cwd = std::filesystem::current_path(ec);
    return ec ? std::string(".") : cwd.string();
}

bool ConfigFilePrefix(int deviceNumber, int softwareId, char (&prefix)[9])
{
    prefix[0] = '\0';
    if (deviceNumber < 0 || deviceNumber > 9999 || softwareId < 0 || softwareId > 9999)
        return false;
    std::snprintf(prefix, sizeof prefix, "%04d%04d", deviceNumber, softwareId);
    return true;
}

bool FindNewestConfigFile(const std::string &dir, const char *prefix, int maxRevision,
                          std::string *name)
{
    if (prefix == nullptr || std::strlen(prefix) != 8)
        return false;
    for (int i = 0; i < 8; ++i)
        if (!IsDigit(prefix[i]))
            return false;

    int best = -1;
    std::string bestName;
    std::error_code ec;
    std::filesystem::directory_iterator it(dir.empty() ? std::string(".") : dir, ec);
    for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        const std::string file = it->path().filename().string();
        // Exactly DDDDFFFFNN.ozc, the extension in any letter case (files
        // copied from Windows); the ten digits would not fit an int, so only
        // the revision digits rank the files.
        if (file.size() != 14 || !IsOzcExtension(file.substr(10)) || file.compare(0, 8, prefix) != 0)
            continue;
        if (!IsDigit(file[8]) || !IsDigit(file[9]))
            continue;
        std::error_code typeEc;
        if (!it->is_regular_file(typeEc))
            continue;
        const int revision = (file[8] - '0') * 10 + (file[9] - '0');
        if (revision > maxRevision || revision <= best)
            continue;
        best = revision;
        bestName = file;
    }
    if (best < 0)
        return false;
    if (name != nullptr)
        *name = bestName;
    return true;
}

void GetConfigPath(char *text, std::size_t textSize)
{
    if (text == nullptr || textSize == 0)
        return;
    // Linux paths take the directory as it is: a backslash is an ordinary
    // character in a name, so doubling it would name another directory.
    const std::string dir = ConfigDirectory();
    const void *end = std::memchr(text, '\0', textSize);
    std::size_t used = end ? static_cast<std::size_t>(static_cast<const char *>(end) - text) : textSize - 1;
    std::size_t room = textSize - 1 - used;
    std::size_t take = dir.size() < room ? dir.size() : room;
    std::memcpy(text + used, dir.data(), take);
    text[used + take] = '\0';
}

int BuildOZC_Name(const ParaFileHead *header, char *path)
{
    if (path == nullptr)
        return -1;
    const int deviceNumber = header ? header->deviceNumber : 0;
    const int softwareId = header ? header->softwareId : 0;

    char pattern[64];
    std::snprintf(pattern, sizeof pattern, "%04d%04d*.ozc", deviceNumber, softwareId);

    char prefix[9];
    std::string dir = ConfigDirectory();
    std::string name;
    bool found = ConfigFilePrefix(deviceNumber, softwareId, prefix) &&
                 FindNewestConfigFile(dir, prefix, 99, &name);
    std::string full = dir + "/" + name;
    if (!found || full.size() >= CONFIG_PATH_WIDTH) {
        RestoreDefaultCursor();
        // a cut path would name another file
        if (found)
            MessagePopup(kPathTooLongTitle, PathTooLongText(full.c_str(), CONFIG_PATH_WIDTH).c_str());
        else
            MessagePopup("Warning !", (std::string("coult not find configuration (") + pattern + ")...").c_str());
        std::memset(path, 0, CONFIG_PATH_WIDTH);
        return -1;
    }
    std::memcpy(path, full.c_str(), full.size() + 1);
    return 0;
}
