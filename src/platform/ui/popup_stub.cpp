#include "platform/ui/userint.h"

#include <cstdio>

// Until the panel model answers popups, a message goes to stderr.
int MessagePopup(const char *title, const char *message)
{
    std::fprintf(stderr, "%s: %s\n", title, message);
    return 0;
}
