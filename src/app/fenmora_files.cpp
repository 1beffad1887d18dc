#include "app/fenmora_files.h"

#include "platform/ui/userint.h"

// STAND-IN: the file and device commands are being written.
int OpenFiles(int, int, void *, int) { return -1; }
void ReloadFile(int, int, void *, int) {}
int SaveFile(int, int, void *, int) { return 0; }
void SaveFileAs(int, int, void *, int) {}
int ReadDrive(int, int, void *, int) { return 0; }
int WriteDrive(int, int, void *, int) { return 0; }
void FileInfo(int, int, void *, int) {}

int NewFileTextPanel(int parent)
{
    return NewPanel(parent, "Parameter File", 150, 150, 300, 504);
}
