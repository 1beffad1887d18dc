#pragma once
// The system's serial-port map, made up from the port directory.
#include "platform/registry/regfile.h"

namespace regfile {

// The map key under HKEY_LOCAL_MACHINE.
inline constexpr const char *kSerialCommKey = "HARDWARE\\DEVICEMAP\\SERIALCOMM";

// One text value per link COM<n> of the port directory whose device
// exists, in port order:
// "\\Device\\<kernel name>" = "COM<n>" (rfcomm<n> shows as BthModem<n>).
Section SerialPortMap();

}
