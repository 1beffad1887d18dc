#pragma once
// Where the program keeps its files at run time.
#include <string>

// Settings home (HKEY_CURRENT_USER's file and the port directory):
// $VELTRANO_HOME, else $XDG_CONFIG_HOME/KestrovaleWerke/Veltrano,
// else ~/.config/KestrovaleWerke/Veltrano. Read on every call, so a test
// may change the variable between calls.
std::string VeltranoHome();

// Read-only machine settings (HKEY_LOCAL_MACHINE's file):
// $VELTRANO_MACHINE_DIR, else /etc/xdg/KestrovaleWerke/Veltrano.
std::string VeltranoMachineDir();

// The port directory of COM<n> links: VeltranoHome() + "/ports".
std::string PortDirectory();

// Creates a directory and its parents; true when it exists afterwards.
bool MakeDirectories(const std::string &path);
