#pragma once
// The datagram layer of the UDP carrier: one socket bound to a local port,
// datagrams to and from an IPv4 address given as dotted text. Results are
// 0 or the positive WinSock error number (UDPErrorString gives its text).
// The caller holds the socket; nothing here keeps state.

// Starts the sockets, makes a blocking IPv4 datagram socket that may send
// broadcasts and binds it to the local port (low 16 bits) on every local
// address. On failure *socket is -1 and nothing stays open.
int UDPOpen(int localPort, int *socket);

// Sends length bytes as one datagram. A text that is not a dotted IPv4
// address gives 10049 (WSAEADDRNOTAVAIL).
int UDPWrite(int socket, const unsigned char *data, int length, const char *address, int port);

// Receives one datagram of at most size bytes, waiting at most timeoutMs
// (10060 when nothing came). A longer datagram gives 10040 with its first
// size bytes in the buffer. The sender is dropped.
int UDPRead(int socket, unsigned char *buffer, int size, int timeoutMs);

// As UDPRead, also telling how many bytes came (*received) and from whom
// (*fromAddress, first number in the highest byte; *fromPort), also with
// 10040. Each of the three may be null.
int UDPReadFrom(int socket, unsigned char *buffer, int size, int timeoutMs, int *received,
                unsigned *fromAddress, int *fromPort);

// Closes the socket; the sockets stay started. 0.
int UDPClose(int socket);

// English text of a WinSock error number (0 = "No Error.").
const char *UDPErrorString(int error);
