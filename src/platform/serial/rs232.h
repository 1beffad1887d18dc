#pragma once
// Serial ports by COM number: open with settings, read, write, queues,
// time-out. A COM number names the link COM<n> in the port directory
// (platform/serial/portdir.h). Every call returns an int: 0 or a count on
// success, a negative error number (below) on failure. All calls may be
// made from several threads at once; calls on one port run one at a time.

// Error numbers (the protocol modules turn them into texts).
enum ComError {
    ComErrUnknownSystem = -1,
    ComErrInvalidPort = -2,        // port number outside 1..ComPortMax
    ComErrPortNotOpen = -3,
    ComErrUnknownIO = -4,          // the device failed a read or write (hung up)
    ComErrNoPortFound = -6,        // no COM<n> link, or its target is missing
    ComErrCannotOpen = -7,         // not a terminal, or held by someone else
    ComErrInvalidParameter = -13,
    ComErrInvalidBaud = -14,
    ComErrInvalidParity = -24,
    ComErrInvalidDataBits = -34,
    ComErrInvalidStopBits = -44,
    ComErrInvalidCount = -94,
    ComErrTimeout = -99,
    ComErrInvalidInQueueSize = -114,
    ComErrInvalidOutQueueSize = -124,
    ComErrNullBuffer = -152,
};

enum { ComPortMax = 256 };

// Longest time-out SetComTime takes, in seconds.
constexpr double ComTimeMax = 86400.0;

// Opens COM<port> exclusively: raw mode, no flow control, the given baud
// rate, parity (0 none, 1 odd, 2 even, 3 mark, 4 space), data bits (5..8)
// and stop bits (1, 2). An empty or null deviceName uses the port
// directory's link; any other text is the path of the terminal itself.
// The queue sizes are only checked (>= 0): the kernel keeps the queues.
// A port already open here or in another process gives ComErrCannotOpen.
// The time-out starts at 10 s. Returns 0 when opened.
int OpenComConfig(int port, const char *deviceName, long baud, int parity, int dataBits,
                  int stopBits, int inQueueSize, int outQueueSize);

// When the last open of the port failed on something that holds it (a
// lock file with its pid, another process's flock), that text; else empty.
// Returns the text's length, or ComErrNullBuffer.
int ComOpenFailure(int port, char *text, int size);

// Closes the port and releases its locks, so it can be opened again at once.
int CloseCom(int port);

// Queues count bytes for sending, waiting up to the time-out while the
// output is full. Returns the number of bytes written, ComErrTimeout when
// none could be written in time.
int ComWrt(int port, const char *buf, int count);

// Reads until count bytes have arrived or the port's time-out has passed.
// Returns the number of bytes read, which may be fewer than count (0 when
// nothing came), or ComErrUnknownIO at once when the line hung up before
// anything came.
int ComRd(int port, char *buf, int count);

// Number of received bytes waiting to be read.
int GetInQLen(int port);

// Waits until at least count received bytes are queued or the given seconds
// have passed, whichever comes first, so that a whole answer is taken when
// its last byte arrives. Returns the number queued then (below count when
// the time ran out or the line hung up), or an error number. Holds the
// port while it waits: keep the waits short.
int ComWaitInQ(int port, int count, double seconds);

// Discards received bytes not yet read / bytes not yet sent (a pseudo-
// terminal has none: what its far end has not read stays).
int FlushInQ(int port);
int FlushOutQ(int port);

// Sets the time-out of ComRd and ComWrt; 0 means do not wait. A time-out
// that is not finite, negative or above ComTimeMax gives
// ComErrInvalidParameter.
int SetComTime(int port, double seconds);

// Whether SetComTime takes the time-out.
bool ComTimeValid(double seconds);
