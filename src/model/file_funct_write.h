#pragma once
// Writing parameter files (.ozr): Save As with its path and text dialogs,
// and Save of the loaded file. While a device is connected both take service
// values from it through the sequencer.
//
// Files are written whole to a temporary file beside the target and then
// renamed over it, so a failed write leaves the old file as it was.
#include <cstddef>

#include "connection/connect.h"

// Results of WriteParafileDialog (SaveParafile: 0 or ParaFileNotWritten).
constexpr int ParaFileWritten = 0;
constexpr int ParaFileNotChosen = -1;      // dialog cancelled, nothing written
constexpr int ParaFileNotParaFile = -2;    // the chosen file has no [Text] line; left unchanged
constexpr int ParaFileNotWritten = -3;     // could not be written (message shown); old file kept

// Told when a save meets a list whose reading from the device broke off.
inline constexpr const char *kListNotReadTitle = "Error!";
inline constexpr const char *kListNotReadText =
    "  The parameters have not all been read from the device: the parameter file is not saved!";

// Controls of the parameter-file text panel. The buttons have no callback:
// the writer polls their commits.
constexpr int FILETEXT_TEXT_BOX = 2;
constexpr int FILETEXT_KEEP = 3;     // keeps the old text
constexpr int FILETEXT_ACCEPT = 4;   // takes the text box's text

// Whether the read/write list holds a whole set that a file may take: not
// while a road of the sequencer runs (the list is being read or written)
// nor after a read that broke off (see ParameterListBeingRead). Otherwise
// tells the user why and gives 0. The writers check again, holding the
// sequencer, when they make the file from the list.
int ParaListMayBeSaved(void);

// Save As: asks for the path ("Save As" dialog) and, on textPanel, for the
// file's free text, then writes list (count entries; those whose description
// has PF_PARAFILE) with the "[Liste]" label. With a link up a [Service]
// section follows with the values the device delivers for the service list.
// path (pathSize bytes) receives the chosen path; paraFileText the text
// written. The record argument is not read.
int WriteParafileDialog(const ParaListEntry *list, int count, int textPanel, char *path,
                        std::size_t pathSize, ConnectInfo *connection);
template <std::size_t N>
int WriteParafileDialog(const ParaListEntry *list, int count, int textPanel, char (&path)[N],
                        ConnectInfo *connection)
{
    return WriteParafileDialog(list, count, textPanel, path, N, connection);
}

// Save: rewrites the parameter file at path with the "[LISTE]" label, the
// text paraFileText and the file's own [Service] section; with a link up the
// values of that section are read anew from the device and the change marks
// of the parameter tree are cleared. Hides textPanel. 0 written, or
// ParaFileNotWritten (message shown, the file unchanged). The record
// argument is not read.
int SaveParafile(const ParaListEntry *list, int count, int textPanel, const char *path,
                 ConnectInfo *connection);
