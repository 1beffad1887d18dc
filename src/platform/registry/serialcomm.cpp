/*
 * Builds the SERIALCOMM section from the port directory each time it is asked: one text value per
 * COM link whose target resolves, in the order ListPortDirectory gives.
 */
#include "platform/registry/serialcomm.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>
#include <utility>

#include "platform/serial/portdir.h"

namespace regfile {

namespace {

bool allDigits(const std::string &s)
{
    return !s.empty() && std::all_of(s.begin(), s.end(),
                                     [](unsigned char c) { return std::isdigit(c) != 0; });
}

std::string kernelName(const std::string &deviceName)
{
    const std::string rfcomm = "rfcomm";
    // "rfcomm12" becomes "BthModem12"; "rfcomm" alone or "rfcommX" keeps its name, as allDigits is
    // false for an empty or non-digit rest.
    if (deviceName.compare(0, rfcomm.size(), rfcomm) == 0 && allDigits(deviceName.substr(rfcomm.size())))
        return "BthModem" + deviceName.substr(rfcomm.size());
    return deviceName;
}

}

Section SerialPortMap()
{
    namespace fs = std::filesystem;
    Section map;
    map.path = std::string("HKEY_LOCAL_MACHINE\\") + kSerialCommKey;
    for (const PortLink &link : ListPortDirectory()) {
        // Only ports whose device is there; the link may lead over further
        // links (/dev/serial/by-id/...): the kernel name is the last one's.
        std::error_code ec;
        // canonical follows every link and fails when the device is missing, so a dangling link
        // gives no value.
        fs::path device = fs::canonical(PortLinkPath(link.comNumber), ec);
        if (ec)
            continue;
        Item item;
        item.kind = ItemKind::String;
        item.name = "\\Device\\" + kernelName(device.filename().string());
        item.text = "COM" + std::to_string(link.comNumber);
        map.items.push_back(std::move(item));
    }
    return map;
}

}
