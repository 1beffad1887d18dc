#pragma once
// Finding configuration files: the configuration directory and the newest
// revision of a device's file.
//
// A configuration file is named DDDDFFFFNN.ozc: four digits of the device
// number, four of the software id and two of the revision. Only names of
// exactly ten digits and ".ozc" (in any letter case) count; the highest
// revision is the newest.
#include <cstddef>
#include <string>

struct ParaFileHead;

// Room of a full configuration-file path.
constexpr std::size_t CONFIG_PATH_WIDTH = 260;

// The configuration directory: the registry's "Configuration_Path" (subkey
// ConfPath of the product key), else the working directory.
std::string ConfigDirectory();

// The eight-digit prefix DDDDFFFF of a device's configuration files; false
// when either number lies outside 0..9999 (such a device has no file).
bool ConfigFilePrefix(int deviceNumber, int softwareId, char (&prefix)[9]);

// True for ".ozc" in any letter case.
bool IsOzcExtension(const std::string &ext);

// Searches dir for the files prefix + NN + ".ozc" with NN <= maxRevision and
// gives the one with the highest NN, named as it stands in dir. False when
// there is none.
bool FindNewestConfigFile(const std::string &dir, const char *prefix, int maxRevision,
                          std::string *name);

// Appends the configuration directory to text (textSize bytes in all; the
// text is cut to fit).
void GetConfigPath(char *text, std::size_t textSize);
template <std::size_t N>
void GetConfigPath(char (&text)[N])
{
    GetConfigPath(text, N);
}

// path := the newest configuration file of the header's device number and
// software id, returns 0. Without one: warns, empties path, returns -1.
// path holds CONFIG_PATH_WIDTH characters.
int BuildOZC_Name(const ParaFileHead *header, char *path);
