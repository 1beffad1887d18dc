/*
 * Reads and changes the directory of COM<n> symlinks: ListPortDirectory collects and sorts them by
 * number, PortLinkPath names them, and AddPortLink and RemovePortLink create, replace and delete
 * them.
 */
#include "platform/serial/portdir.h"

#include "platform/util/paths.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// The n of "COM<n>", or 0 when the name is not of that form.
int comNumberOf(const std::string &name)
{
    if (name.size() < 4 || name.compare(0, 3, "COM") != 0)
        return 0;
    // A leading zero ("COM07") and more than nine digits are refused, so each number has one
    // spelling and atoi cannot overflow an int.
    if (name[3] == '0' || name.size() > 3 + 9)
        return 0;
    for (size_t i = 3; i < name.size(); ++i)
        if (name[i] < '0' || name[i] > '9')
            return 0;
    return std::atoi(name.c_str() + 3);
}

}

std::vector<PortLink> ListPortDirectory()
{
    std::vector<PortLink> links;
    std::error_code ec;
    fs::directory_iterator it(PortDirectory(), ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        int number = comNumberOf(it->path().filename().string());
        // Entries that are not symlinks are skipped.
        if (number <= 0 || !it->is_symlink(ec))
            continue;
        fs::path target = fs::read_symlink(it->path(), ec);
        // A link that cannot be read is skipped; clearing the error keeps the loop going.
        if (ec) {
            ec.clear();
            continue;
        }
        links.push_back({number, target.string()});
    }
    std::sort(links.begin(), links.end(),
              [](const PortLink &a, const PortLink &b) { return a.comNumber < b.comNumber; });
    return links;
}

std::string PortLinkPath(int comNumber)
{
    return PortDirectory() + "/COM" + std::to_string(comNumber);
}

int AddPortLink(int comNumber, const std::string &target)
{
    if (comNumber < 1 || target.empty() || !MakeDirectories(PortDirectory()))
        return -1;
    // Build the new link aside and rename it over the old one, so that
    // the name never points nowhere while it is replaced.
    fs::path link = PortLinkPath(comNumber);
    fs::path temp = link.string() + ".new";
    std::error_code ec;
    // A temp left by a cut-off attempt is removed first, since create_symlink fails when the name
    // exists.
    fs::remove(temp, ec);
    fs::create_symlink(target, temp, ec);
    if (ec)
        return -1;
    // rename puts the new link in place of any old one in one step.
    fs::rename(temp, link, ec);
    if (ec) {
        fs::remove(temp, ec);
        return -1;
    }
    return 0;
}

int RemovePortLink(int comNumber)
{
    std::error_code ec;
    // remove returns false when there was no link, giving -1.
    return fs::remove(PortLinkPath(comNumber), ec) ? 0 : -1;
}
