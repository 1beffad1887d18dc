#include "platform/serial/portscan.h"

#include "platform/serial/portdir.h"

#include <fcntl.h>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Kinds of serial device, in the order new ones get their numbers.
const char *const kKinds[] = {"ttyS", "ttyUSB", "ttyACM", "rfcomm"};

struct Device {
    int kind;        // index into kKinds
    long number;     // n of the kernel name
    std::string name;
};

// The kind of a kernel name "<kind><digits>", or -1.
int kindOf(const std::string &name, long *number)
{
    for (int k = 0; k < static_cast<int>(std::size(kKinds)); ++k) {
        size_t len = std::strlen(kKinds[k]);
        if (name.size() <= len || name.compare(0, len, kKinds[k]) != 0 || name.size() > len + 9)
            continue;
        if (!std::all_of(name.begin() + static_cast<long>(len), name.end(),
                         [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        *number = std::atol(name.c_str() + len);
        return k;
    }
    return -1;
}

// What the serial core says of the device node's UART: 1 a UART, 0 none
// (PORT_UNKNOWN), -1 when the node cannot be asked. Opened without waiting
// for a carrier and without becoming our terminal.
int uartFromNode(const fs::path &node)
{
    int fd = ::open(node.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct serial_struct info {};
    int asked = ::ioctl(fd, TIOCGSERIAL, &info);
    ::close(fd);
    if (asked != 0)
        return -1;
    return info.type != PORT_UNKNOWN ? 1 : 0;
}

// A ttyS line exists for every port the 8250 driver reserves; only those
// with a UART behind it are ports. The serial core shows the UART type (0 =
// none found); without that file the node is asked, and where it cannot
// be, the bare platform placeholder is no port.
bool hasUart(const fs::path &entry, const fs::path &node)
{
    std::error_code ec;
    if (!fs::exists(entry / "device", ec))
        return false;
    std::ifstream typeFile(entry / "type");
    int type = 0;
    if (typeFile >> type)
        return type != 0;
    if (int uart = uartFromNode(node); uart >= 0)
        return uart == 1;
    fs::path driver = fs::read_symlink(entry / "device" / "driver", ec);
    return ec || driver.filename() != "serial8250";
}

// The kernel names of the system console ("tty0 ttyS0"): a port that
// carries the console is the kernel's, and probes written into it would
// land on the console.
std::set<std::string> consoleNames(const std::string &sysfsRoot)
{
    std::set<std::string> names;
    std::ifstream active(fs::path(sysfsRoot) / "console" / "active");
    for (std::string name; active >> name;)
        names.insert(name);
    return names;
}

std::vector<Device> machineDevices(const std::string &sysfsRoot, const std::string &devRoot)
{
    std::vector<Device> devices;
    const std::set<std::string> console = consoleNames(sysfsRoot);
    std::error_code ec;
    fs::directory_iterator it(sysfsRoot, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::string name = it->path().filename().string();
        long number = 0;
        int kind = kindOf(name, &number);
        if (kind < 0)
            continue;
        if (console.count(name) != 0)
            continue;
        if (kind == 0 && !hasUart(it->path(), fs::path(devRoot) / name))
            continue;
        devices.push_back({kind, number, name});
    }
    std::sort(devices.begin(), devices.end(), [](const Device &a, const Device &b) {
        return a.kind != b.kind ? a.kind < b.kind : a.number < b.number;
    });
    return devices;
}

// Whether the link leads to the device: by the text it holds, or through
// further links to the same node.
bool leadsTo(const PortLink &link, const fs::path &device)
{
    if (fs::path(link.target) == device)
        return true;
    std::error_code ec1, ec2;
    fs::path linked = fs::canonical(PortLinkPath(link.comNumber), ec1);
    fs::path node = fs::canonical(device, ec2);
    return !ec1 && !ec2 && linked == node;
}

// The stable name that leads to the device node, or empty.
std::string stableName(const std::string &devRoot, const fs::path &node)
{
    std::error_code ec;
    fs::path device = fs::canonical(node, ec);
    if (ec)
        return "";
    fs::directory_iterator it(fs::path(devRoot) / "serial" / "by-id", ec);
    std::vector<std::string> names;
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::error_code ec2;
        if (fs::canonical(it->path(), ec2) == device && !ec2)
            names.push_back(it->path().string());
    }
    std::sort(names.begin(), names.end()); // the same choice every time
    return names.empty() ? "" : names.front();
}

const char *sysRoot()
{
    const char *root = std::getenv("VELTRANO_SYS_ROOT");
    return root != nullptr && *root != '\0' ? root : nullptr;
}

bool numberInUse(int comNumber)
{
    std::error_code ec;
    return fs::exists(fs::symlink_status(PortLinkPath(comNumber), ec));
}

}

bool PortFillFromMachine()
{
    if (sysRoot() != nullptr)
        return true;
    const char *mode = std::getenv("VELTRANO_PORTS");
    return mode == nullptr || std::strcmp(mode, "links") != 0;
}

int FillPortDirectory()
{
    const char *root = sysRoot();
    if (root == nullptr)
        return FillPortDirectory(kSysClassTty, kDeviceRoot);
    return FillPortDirectory(std::string(root) + kSysClassTty, std::string(root) + kDeviceRoot);
}

int FillPortDirectory(const std::string &sysfsRoot, const std::string &devRoot)
{
    if (!PortFillFromMachine())
        return 0;
    // The search thread and the user-interface thread both fill: one at a
    // time, or a new device could get two numbers.
    static std::mutex filling;
    std::lock_guard<std::mutex> guard(filling);
    std::vector<PortLink> links = ListPortDirectory();
    int made = 0;
    int nextFree = 1;
    for (const Device &device : machineDevices(sysfsRoot, devRoot)) {
        fs::path node = fs::path(devRoot) / device.name;
        bool linked = std::any_of(links.begin(), links.end(),
                                  [&](const PortLink &link) { return leadsTo(link, node); });
        if (linked)
            continue;
        while (numberInUse(nextFree))
            ++nextFree;
        std::string stable = stableName(devRoot, node);
        std::string target = stable.empty() ? node.string() : stable;
        if (AddPortLink(nextFree, target) != 0)
            return -1;
        links.push_back({nextFree, target});
        ++made;
    }
    return made;
}
