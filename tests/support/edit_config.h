// The configuration the edit-box tests open: one parameter for every kind
// of input the box offers, and the raw values the tree is filled with.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>

#include "app/fenmora.h"
#include "model/file_funct.h"
#include "model/parameter_model.h"

namespace edittest {

// Parameters for every kind of input: value texts (10), a plain value (60),
// a signed one (61), a reciprocal one (62), an address (63, two words), a
// service value (65), a raw scale finer than the display (66), an address
// that also has value texts (67) and one that is never converted (68).
const char *const kConfigLines[] = {
    "Konfig-File_v0.1", "",
    "[Geraet]", "Edit_Test", "12", "34", "13", "7", "",
    "[System]", "4B45595A", "",
    "[Protokoll]", "QVMR_14-Bit", "",
    "[Sprachen]", "Deutsch", "English", "",
    "[Pnamen_Deutsch]", "1\tGeraetenummer", "2\tSoftwarekennung", "3\tHardwarekennung",
    "10\tBetriebsart", "10.0\tAus", "10.1\tEin", "10.2\tAutomatik", "40\tLetzter Fehler",
    "40.0\tKein Fehler", "40.1\tUeberstrom", "60\tDruck", "61\tVersatz", "62\tRate", "63\tAdresse",
    "65\tService", "66\tZeit", "67\tZiel", "67.0\tkeins", "67.1\tStandard", "68\tRoh", "",
    "[Pnamen_English]", "1\tDevice number", "2\tSoftware id", "3\tHardware id",
    "10\tOperating mode", "10.0\tOff", "10.1\tOn", "10.2\tAutomatic", "40\tLast fault",
    "40.0\tNo fault", "40.1\tOvercurrent", "60\tPressure", "61\tOffset", "62\tRate", "63\tAddress",
    "65\tService", "66\tTime", "67\tTarget", "67.0\tnone", "67.1\tdefault", "68\tRaw", "",
    "[Hilfe_Deutsch]", "1\ta", "2\tb", "3\tc", "10\td", "40\te", "60\tf", "61\tg", "62\th", "63\ti",
    "65\tj", "66\tk", "67\tl", "68\tm", "",
    "[Hilfe_English]", "1\ta", "2\tb", "3\tc", "10\td", "40\te", "60\tf", "61\tg", "62\th", "63\ti",
    "65\tj", "66\tk", "67\tl", "68\tm", "",
    "[Parameter]",
    "1\t0\t9999\t0\t1\t2\t-\t0\t1",
    "2\t0\t9999\t0\t1\t2\t-\t0\t2",
    "3\t0\t9999\t0\t1\t2\t-\t0\t3",
    "10\t0\t2\t0\t1\t516\t-\t0\t10",
    "40\t0\t1\t0\t1\t1028\t-\t0\t40",
    "60\t0\t1000\t0\t0.1\t512\tbar\t3\t60",
    "61\t-500\t500\t0\t0.05\t528\tK\t3\t61",
    "62\t1\t1000\t0\t1000\t544\tHz\t3\t62",
    "63\t0\t268435455\t0\t1\t4616\t-\t3\t63",   // shown with fewer digits than it has
    "65\t0\t100\t0\t1\t514\t%\t3\t65",
    "66\t0\t16383\t0\t0.001\t512\ts\t3\t66",
    "67\t0\t268435455\t0\t1\t4620\t-\t10\t67",
    "68\t0\t100\t0\t1\t640\t-\t3\t68",
    "",
    "[Pfile]", "101", "100", "",
    "[FMem]", "40 1", "",
    "[Lparameter]", "70", "",
    "[PGrp_Deutsch]", "5 Antrieb", "",
    "[PGrp_English]", "5 Drive", "",
    "[Pfiles_100]", "10\t0\t1", "",
};

// The raw values the tree is filled with.
const std::map<int, std::int32_t> kDigits = {
    {10, 1}, {40, 0}, {60, 505}, {61, -245}, {62, 100}, {63, 0x0A000001},
    {65, 40}, {66, 12345}, {67, 0x0A000002}, {68, 7},
};

// Writes the configuration into confDir, loads it and gives every list
// entry its raw value; 0 on success, as the loader returns.
inline int LoadEditConfiguration(const std::filesystem::path &confDir)
{
    std::ofstream out(confDir / "0012003405.ozc", std::ios::binary);
    for (const char *line : kConfigLines)
        out << line << "\r\n";
    out.close();
    char name[CONFIG_NAME_WIDTH] = "0012003499.ozc";
    lVar = 1;
    const int rc = OpenConfigFile(name, nullptr);
    lVar = 1;
    for (ParaListEntry &e : pParalist) {
        e.listFlags &= ~LF_UNAVAILABLE;
        auto it = kDigits.find(e.paraNumber);
        e.digitValue = it == kDigits.end() ? 0 : it->second;
    }
    return rc;
}

} // namespace edittest
