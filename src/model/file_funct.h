#pragma once
// The configuration-file reader and the read/write list builders.
#include <cstddef>

#include "connection/connect.h"

// Room of a configuration file name (DDDDFFFFNN.ozc).
constexpr std::size_t CONFIG_NAME_WIDTH = 20;

// Web address shown when a device has no configuration file.
extern char makerWebAddress[100];

// Loads the newest configuration file for the name DDDDFFFFNN.ozc in
// fileName (at least CONFIG_NAME_WIDTH bytes): revisions NN down to 00 are
// tried. On success fileName holds the name loaded and the parameter model
// is replaced, result 0. Not found or rejected: -1, the message has been
// shown and the model is as it was. The record argument is not read; the
// link state comes from strToConnectInfo.
int OpenConfigFile(char *fileName, ConnectInfo *connection);

// Number of descriptions without PF_INTERNAL, or -1 when two descriptions
// (internal ones included) share a parameter number.
int CheckReadWriteParameter();

// Fills list, which holds CheckReadWriteParameter() entries, with one entry
// per description without PF_INTERNAL, in configuration order. Returns 0.
int InitParanumber(ParaListEntry *list);
