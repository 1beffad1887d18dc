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

#include "support/file_support.h"
#include "app/device.h"
#include "app/fenmora.h"
#include "model/parameter_model.h"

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
