#pragma once
// File and device commands of the main menu.

// Open: drops any link and loads a parameter file chosen in the file dialog
// with its configuration, shown offline. -1 when no file was opened.
int OpenFiles(int menuBar, int menuItem, void *callbackData, int panel);

// Reload File: loads the parameter file glFileName with its configuration
// and shows it offline.
void ReloadFile(int menuBar, int menuItem, void *callbackData, int panel);

// Save: rewrites the current parameter file, or asks for a new one when none
// is loaded. The last library result.
int SaveFile(int menuBar, int menuItem, void *callbackData, int panel);

// Save As: writes the read/write list into a new parameter file.
void SaveFileAs(int menuBar, int menuItem, void *callbackData, int panel);

// Connect/Disconnect: asks the link worker to connect or to drop the link.
// Returns 0.
int ReadDrive(int menuBar, int menuItem, void *callbackData, int panel);

// Write Device: writes the read/write list into the connected device, or
// has the link worker connect and download the parameter file shown
// offline. With no link, or no worker to serve the download, it tells the
// user the unit is not connected. Returns 0.
int WriteDrive(int menuBar, int menuItem, void *callbackData, int panel);

// File Info: shows and edits the parameter file's free text.
void FileInfo(int menuBar, int menuItem, void *callbackData, int panel);

// Builds the file-text panel (panel3) as a child of parent. The panel, or a
// negative user-interface error.
int NewFileTextPanel(int parent);

// A download (Write Device with a file shown offline) keeps the model as
// the file's Open left it, since the download's configuration load and its
// format conversion change it before the write is decided. Restore puts the
// kept model back and shows the file again (a refused download); Forget
// drops it (the download was decided to go ahead, or another file loaded).
// Called with the sequencer and the worker held, or from a sequencer tick.
void RestoreModelBeforeDownload(void);
void ForgetModelBeforeDownload(void);
