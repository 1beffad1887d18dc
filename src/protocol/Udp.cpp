/*
 * Wraps WinSock datagram calls behind integer socket handles. UDPOpen starts the sockets layer and
 * binds a blocking, broadcast-capable socket. UDPWrite and UDPReadFrom each move one datagram,
 * with the receive time-out set before every read. UDPErrorString turns a result into text. Every
 * call returns 0 or the WinSock error number, and nothing keeps state between calls.
 */
#include "protocol/Udp.h"

#include <cstdint>

#include "platform/net/winsock.h"

int UDPOpen(int localPort, int *socket)
{
    *socket = INVALID_SOCKET;
    int started = WSAStartup(MAKEWORD(1, 1));
    if (started != 0) {
        WSACleanup();
        return started;
    }
    SOCKET s = UdpSocket();
    if (s == INVALID_SOCKET) {
        int error = WSAGetLastError();
        WSACleanup();
        return error;
    }
    *socket = s;
    // The port is masked to 16 bits, so 0x10050 binds port 0x0050. On failure the socket is closed
    // and *socket reset, so the caller is left holding no handle.
    if (UdpBind(s, static_cast<unsigned short>(localPort & 0xFFFF)) != 0) {
        int error = WSAGetLastError();
        closesocket(s);
        *socket = INVALID_SOCKET;
        WSACleanup();
        return error;
    }
    // The socket stays blocking so that the receive time-out, not an immediate return, governs how
    // long a read waits.
    UdpSetBlocking(s, true);
    UdpSetBroadcast(s, true);
    return 0;
}

int UDPWrite(int socket, const unsigned char *data, int length, const char *address, int port)
{
    uint32_t to = 0;
    if (!UdpParseAddress(address, &to))
        return WSAEADDRNOTAVAIL;
    if (UdpSendTo(socket, data, length, to, static_cast<unsigned short>(port & 0xFFFF)) == SOCKET_ERROR)
        return WSAGetLastError();
    return 0;
}

int UDPReadFrom(int socket, unsigned char *buffer, int size, int timeoutMs, int *received,
                unsigned *fromAddress, int *fromPort)
{
    // The time-out is set before every read, because the socket keeps the last value and callers
    // pass different waits (1 ms to drain, up to the answer window to receive).
    if (UdpSetReceiveTimeout(socket, timeoutMs) == SOCKET_ERROR)
        return WSAGetLastError();
    uint32_t from = 0;
    unsigned short port = 0;
    int got = UdpReceiveFrom(socket, buffer, size, &from, &port);
    if (got == SOCKET_ERROR) {
        int error = WSAGetLastError();
        // A datagram too long still has a sender, which the caller checks.
        if (error == WSAEMSGSIZE) {
            if (fromAddress)
                *fromAddress = from;
            if (fromPort)
                *fromPort = port;
        }
        return error;
    }
    // *received is written only on success. On WSAEMSGSIZE it keeps whatever the caller had there.
    if (received)
        *received = got;
    if (fromAddress)
        *fromAddress = from;
    if (fromPort)
        *fromPort = port;
    return 0;
}

int UDPRead(int socket, unsigned char *buffer, int size, int timeoutMs)
{
    return UDPReadFrom(socket, buffer, size, timeoutMs, nullptr, nullptr, nullptr);
}

int UDPClose(int socket)
{
    closesocket(socket);
    return 0;
}

// Any number not listed gets the default text. 10036 and 10055 share one text.
const char *UDPErrorString(int error)
{
    switch (error) {
    case 0: return "No Error.";
    case 10024: return "Not Enough Available Socket Resources.";
    case 10036:
    case 10055: return "Another Windows Socket Operation is in Progress.";
    case 10038: return "Not a Socket.";
    case 10040: return "The data was to large to fit in the specified buffer and has been truncated.";
    case 10048: return "Socket address is already in use.";
    case 10050: return "The network subsystem has failed.";
    case 10053: return "The connection has been aborted";
    case 10054: return "The connection was reset by the remote site.";
    case 10058: return "The Socket has been Shutdown.";
    case 10060: return "The connection timed out.";
    default: return "Unknown System Error.";
    }
}
