#pragma once
// Fills the port directory (portdir.h) from the machine's serial devices, so
// that they show as COM<n> like the ports of a Windows machine.
#include <string>

// Where the kernel lists its terminals, and where their device nodes are.
// VELTRANO_SYS_ROOT puts both under another root (a fake device tree in
// tests): <root>/sys/class/tty and <root>/dev.
inline constexpr const char *kSysClassTty = "/sys/class/tty";
inline constexpr const char *kDeviceRoot = "/dev";

// False when VELTRANO_PORTS is "links" and no VELTRANO_SYS_ROOT is set: the
// port directory then holds only the links made by hand (tests, the device
// simulator) and is only read.
bool PortFillFromMachine();

// Gives each serial device of the machine a link COM<n> -> its node:
// ttyS<n> with a UART behind it, ttyUSB<n>, ttyACM<n> and rfcomm<n>
// (Bluetooth), except the system console (sysfsRoot/console/active). A device with a stable name (devRoot/serial/by-id/...) is
// linked through that name, so that an adapter that comes back under
// another kernel name keeps its number. A device that some link already
// leads to keeps that link and its number; a new device gets the lowest
// number that no entry of the directory uses, taken in the order ttyS,
// ttyUSB, ttyACM, rfcomm, each by its number. No link is changed or
// removed: a device that is gone keeps its number for when it comes back,
// and links made by hand stay as they are. Returns the number of links
// made, -1 when one could not be made. Does nothing and returns 0 when
// filling is switched off (PortFillFromMachine). Any thread; one fill at a
// time.
int FillPortDirectory(const std::string &sysfsRoot, const std::string &devRoot);

// The same for the machine's tree (or VELTRANO_SYS_ROOT's); run before
// every rebuild of the port list, so that adapters plugged in later show.
int FillPortDirectory();
