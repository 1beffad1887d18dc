#pragma once
// Reader of the Ethernet device list file ("device_ip.xml").

// Tree control of the Ethernet device list panel.
constexpr int DEVLIST_TREE = 18;

// Longest line the reader takes; the rest of a longer line is dropped. The
// writer's longest line, a label of 200 characters beyond ISO-8859-1 written
// as references of 10 characters, is 2019.
constexpr int DevListLineWidth = 4096;

// Empties the tree and fills it from the file: one row per device, the
// address text as label, the 32-bit address as value, the device's label
// in column 1, as the writer wrote it (blanks kept, markup turned back). A
// device whose address is not four octets 0..255 (a warning was shown) is
// left out. 0, also when the file cannot be opened (tree empty; a file
// that is there but not read, such as a FIFO, is told); -1 when
// an address or label line has no second word (rows read so far stay).
int ReadIPDeviceList(int panel, int control, const char *fileName);
