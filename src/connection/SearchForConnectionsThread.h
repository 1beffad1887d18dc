#pragma once
// The background device search and the automatic connection.

// Thread function of the search, scheduled in the default thread pool.
// Returns 0 when it ends.
int SearchForPermanentConnection(void *unused);

// Mode 1 drops the active link, mode 0 asks for a connection again. 0 when
// a link was up and has been dropped (mode 1) or a reconnect was requested
// (mode 0); -1 when there was nothing to do.
int DisconnectConnectDeviceFromActiveConnection(int mode);
