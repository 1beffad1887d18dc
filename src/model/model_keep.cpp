/*
 * Saves the whole parameter model into a KeptParameterModel and puts it back. KeepParameterModel
 * copies the header and the fixed text by value and assigns copies of every list, so the model
 * stays as it was. RestoreParameterModel swaps the lists back instead of copying them, so kept
 * ends up holding the model that was being replaced.
 */
#include "model/model_keep.h"

#include <cstring>
#include <memory>

#include "app/device.h"

void KeepParameterModel(KeptParameterModel *k)
{
    // Without a header, kept->config keeps whatever it held before, zero-filled in a fresh
    // KeptParameterModel.
    if (pConfig)
        k->config = *pConfig;
    k->para = pConfigPara;
    k->amount = amount;
    k->languages = pLanguage;
    k->amountLanguages = amountLanguages;
    k->names = pt3dPnames;
    k->helps = pt3dHlpTextArray;
    k->amountPfileSektions = amountPfileSektions;
    k->paraList = pParalist;
    k->amountReadWriteables = amountReadWriteables;
    k->online = pOnlineValues;
    k->onlineCopy = pOnlineValuesCpy;
    k->fault = ptrFaultValues;
    k->faultCopy = ptrFaultValuesCpy;
    k->amtOnlPar = amtOnlPar;
    k->amtFltPar = amtFltPar;
    k->faultMemoryOrder = ptrSortFMem;
    k->head = head;
    k->fileHead = parafileHead;
    std::memcpy(k->text, paraFileText, sizeof k->text);
    k->language = lVar;
}

void RestoreParameterModel(KeptParameterModel *k)
{
    // A header is created when there is none, so the assignment below always has a target.
    if (!pConfig)
        pConfig = std::make_unique<ConfigFileHeader>();
    *pConfig = k->config;
    // A swap hands the kept list back without a copy and leaves the replaced list in kept for the
    // caller to drop.
    pConfigPara.swap(k->para);
    amount = k->amount;
    pLanguage.swap(k->languages);
    amountLanguages = k->amountLanguages;
    pt3dPnames.swap(k->names);
    pt3dHlpTextArray.swap(k->helps);
    amountPfileSektions = k->amountPfileSektions;
    pParalist.swap(k->paraList);
    amountReadWriteables = k->amountReadWriteables;
    pOnlineValues.swap(k->online);
    pOnlineValuesCpy.swap(k->onlineCopy);
    ptrFaultValues.swap(k->fault);
    ptrFaultValuesCpy.swap(k->faultCopy);
    amtOnlPar = k->amtOnlPar;
    amtFltPar = k->amtFltPar;
    ptrSortFMem.swap(k->faultMemoryOrder);
    head = k->head;
    parafileHead = k->fileHead;
    std::memcpy(paraFileText, k->text, sizeof paraFileText);
    lVar = k->language;
}
