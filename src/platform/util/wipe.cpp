#include "platform/util/wipe.h"

void WipeBuffer(void *buffer, std::size_t size)
{
    // volatile: the stores must not be dropped as dead
    volatile unsigned char *p = static_cast<volatile unsigned char *>(buffer);
    for (std::size_t i = 0; i < size; ++i)
        p[i] = 0;
}

void WipeString(std::string &text)
{
    // the length grows into the capacity without a new buffer, so every
    // owned byte becomes reachable
    text.resize(text.capacity());
    WipeBuffer(text.data(), text.size());
    text.clear();
}
