#include "app/fenmora_files.h"

// STAND-IN for Reload File.
void ReloadFile(int /*menuBar*/, int /*menuItem*/, void * /*callbackData*/, int /*panel*/)
{
}
