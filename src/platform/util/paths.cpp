/*
 * Builds the program's settings paths from environment variables read anew on each call, with
 * fixed defaults for unset ones.
 */
#include "platform/util/paths.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace {

// An empty variable counts as unset.
std::string envOr(const char *name, const std::string &fallback)
{
    const char *value = std::getenv(name);
    return (value != nullptr && *value != '\0') ? std::string(value) : fallback;
}

}

std::string VeltranoHome()
{
    const char *home = std::getenv("VELTRANO_HOME");
    if (home != nullptr && *home != '\0')
        return home;
    // Without HOME the default is relative to the working directory.
    std::string config = envOr("XDG_CONFIG_HOME", envOr("HOME", ".") + "/.config");
    return config + "/KestrovaleWerke/Veltrano";
}

std::string VeltranoMachineDir()
{
    return envOr("VELTRANO_MACHINE_DIR", "/etc/xdg/KestrovaleWerke/Veltrano");
}

std::string PortDirectory()
{
    return VeltranoHome() + "/ports";
}

bool MakeDirectories(const std::string &path)
{
    std::error_code ec;
    // Errors are ignored and the final check decides, so an existing directory gives true.
    std::filesystem::create_directories(path, ec);
    return std::filesystem::is_directory(path, ec);
}
