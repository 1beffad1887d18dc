#pragma once
// The whole parameter model as one value, for the commands that load a
// file and must put everything back when a reader refuses it: the readers
// run one after the other and each replaces its part of the model.
#include <cstdint>
#include <vector>

#include "model/parameter_model.h"

struct KeptParameterModel {
    ConfigFileHeader config{};
    std::vector<ConfigParameter> para;
    int amount = 0;
    std::vector<LanguageName> languages;
    int amountLanguages = 0;
    LanguageTextTable<NAME_LINE_WIDTH> names;
    LanguageTextTable<HELP_LINE_WIDTH> helps;
    int amountPfileSektions = 0;
    std::vector<ParaListEntry> paraList;
    int amountReadWriteables = 0;
    std::vector<ParaListEntry> online, onlineCopy, fault, faultCopy;
    int amtOnlPar = 0, amtFltPar = 0;
    std::vector<std::uint32_t> faultMemoryOrder;
    ParaFileHead head{}, fileHead{};
    char text[PARA_FILE_TEXT_WIDTH] = {};
    int language = 0;
};

// Copies every model global into kept.
void KeepParameterModel(KeptParameterModel *kept);
// Puts kept back into the model globals (kept is left spent).
void RestoreParameterModel(KeptParameterModel *kept);
