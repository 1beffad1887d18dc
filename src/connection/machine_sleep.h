#pragma once
// The machine sleeps (between the suspend and the resume notice): no scan
// probes a port and no automatic connection starts meanwhile. Any thread.

void SetMachineAsleep(int asleep);
bool MachineAsleep(void);
