#include "app/listbox.h"

// Stand-in until the language menu exists; it replaces this.
int ChangeLanguage(const LanguageName *, int, int, ConnectInfo *)
{
    return 0;
}
