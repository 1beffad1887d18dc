#pragma once
// Shared by the tests that load configuration and parameter files: whole
// files read and written as bytes, and the model's globals put back to the
// state the program starts in.
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "app/device.h"
#include "app/fenmora.h"
#include "model/parameter_model.h"

inline std::string ReadBytes(const std::filesystem::path &p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void WriteBytes(const std::filesystem::path &p, const std::string &bytes)
{
    std::ofstream out(p, std::ios::binary);
    out << bytes;
}

inline void ResetModelGlobals()
{
    pConfig = std::make_unique<ConfigFileHeader>();
    pConfigPara.clear();
    pLanguage.clear();
    pt3dPnames.clear();
    pt3dHlpTextArray.clear();
    pParalist.clear();
    pOnlineValues.clear();
    pOnlineValuesCpy.clear();
    ptrFaultValues.clear();
    ptrFaultValuesCpy.clear();
    ptrSortFMem.clear();
    amount = amountLanguages = amountPfileSektions = amountReadWriteables = 0;
    amtOnlPar = amtFltPar = 0;
    head = {};
    parafileHead = {};
    ptrHeader = {{1, 0, 0}, {2, 0, 0}, {3, 0, 0}};
    std::memset(paraFileText, 0, sizeof paraFileText);
    lVar = 0;
    admin = 3;
    tabletoogle = 0;
}
