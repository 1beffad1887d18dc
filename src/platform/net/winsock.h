#pragma once
// IPv4 datagram sockets with the error numbers of Windows Sockets 1.1.
//
// A failing call returns SOCKET_ERROR (or INVALID_SOCKET) and leaves its
// error number for WSAGetLastError, per thread. Sockets exist only between
// WSAStartup and the matching WSACleanup; a number that is not an open
// socket of this layer is refused with WSAENOTSOCK, so a stale number can
// never close or read some other file of the process.
#include <cstdint>

typedef int SOCKET;
constexpr SOCKET INVALID_SOCKET = -1;
constexpr int SOCKET_ERROR = -1;

// Error numbers.
constexpr int WSAEINTR = 10004;
constexpr int WSAEACCES = 10013;
constexpr int WSAEFAULT = 10014;
constexpr int WSAEINVAL = 10022;
constexpr int WSAEMFILE = 10024;
constexpr int WSAEWOULDBLOCK = 10035;
constexpr int WSAEINPROGRESS = 10036;
constexpr int WSAENOTSOCK = 10038;
constexpr int WSAEMSGSIZE = 10040;
constexpr int WSAEAFNOSUPPORT = 10047;
constexpr int WSAEADDRINUSE = 10048;
constexpr int WSAEADDRNOTAVAIL = 10049;
constexpr int WSAENETDOWN = 10050;
constexpr int WSAENETUNREACH = 10051;
constexpr int WSAECONNABORTED = 10053;
constexpr int WSAECONNRESET = 10054;
constexpr int WSAENOBUFS = 10055;
constexpr int WSAESHUTDOWN = 10058;
constexpr int WSAETIMEDOUT = 10060;
constexpr int WSAECONNREFUSED = 10061;
constexpr int WSAEHOSTUNREACH = 10065;
constexpr int WSASYSNOTREADY = 10091;
constexpr int WSAVERNOTSUPPORTED = 10092;
constexpr int WSANOTINITIALISED = 10093;
constexpr int WSASYSCALLFAILURE = 10107; // a system error with no number of its own

constexpr unsigned short MAKEWORD(unsigned char low, unsigned char high)
{
    return static_cast<unsigned short>(low | (high << 8));
}

// Starts the layer for the caller; every successful start needs its own
// WSACleanup. 0, or WSAVERNOTSUPPORTED for a version below 1.1.
int WSAStartup(unsigned short versionRequested);
// 0, or SOCKET_ERROR with WSANOTINITIALISED when nothing was started.
int WSACleanup(void);
int WSAGetLastError(void);

// A blocking IPv4 datagram socket.
SOCKET UdpSocket(void);
// Binds to the port on every local address (0 = any free port), or on the
// one address that VELTRANO_UDP_LOCAL_ADDRESS names: a device simulator on
// another loopback address can then use the same port on this machine.
int UdpBind(SOCKET s, unsigned short port);
int UdpSetBlocking(SOCKET s, bool blocking);
int UdpSetBroadcast(SOCKET s, bool allowed);
// Time-out of the blocking receives, 0 = wait without limit.
int UdpSetReceiveTimeout(SOCKET s, int milliseconds);

// Dotted decimal text (exactly four numbers 0..255) to an address, first
// number in the highest byte. true when the text is such an address.
bool UdpParseAddress(const char *dotted, uint32_t *address);

// Sends one datagram. The number of bytes sent, or SOCKET_ERROR;
// the address 0.0.0.0 is refused with WSAEADDRNOTAVAIL.
int UdpSendTo(SOCKET s, const void *data, int length, uint32_t address, unsigned short port);

// Receives one datagram into buffer; from and fromPort (may be null) get
// its sender. The number of bytes received, or SOCKET_ERROR: WSAETIMEDOUT
// when the time-out passed, WSAEWOULDBLOCK when a non-blocking socket has
// nothing, WSAEMSGSIZE when the datagram was longer than size (the buffer
// then holds its first size bytes).
int UdpReceiveFrom(SOCKET s, void *buffer, int size, uint32_t *from, unsigned short *fromPort);

// Closes the socket. 0, or SOCKET_ERROR with WSAENOTSOCK.
int closesocket(SOCKET s);

// Number of sockets open now (for tests).
int UdpOpenSocketCount(void);
