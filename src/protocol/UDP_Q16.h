#pragma once
// The 16-bit QVMR frame carried in UDP datagrams, one frame per datagram:
// the request senders and the answer check of the Ethernet link.

// Time a receive waits for an answer.
constexpr int UdpQ16AnswerTimeoutMs = 200;
// Receive buffer; the answer frame is its first 6 bytes.
constexpr int UdpQ16ReceiveSize = 10;
constexpr int UdpQ16FrameLength = 6;

// Opens the socket bound to the local port, as UDPOpen.
int CVI_UDP_Q16_Init(int localPort, int *socket);

// Both senders first drop what waits in the socket (a late answer to an
// earlier request), so that the next receive takes this one's answer.

// Sends the read request for the parameter number. As UDPWrite.
int CVI_UDP_Q16_Lesen(int socket, int port, const char *address, int number);

// Sends the write frame (number, value). As UDPWrite.
int CVI_UDP_Q16_Schreiben(int number, int socket, int port, const char *address, int value);

// Receives one answer within UdpQ16AnswerTimeoutMs and checks it against
// the request (read_write 0 read, 1 write; sign 1 = signed data).
// Results: 0; a WinSock error number (10060 when nothing came, raw
// untouched); a header-check code (-11, -13, -15, -16, -17); -1 bad
// checksum, also for a datagram shorter than a frame; -2 another parameter
// number (*value already written). raw receives the first 6 bytes of every
// datagram taken (bytes behind a short datagram are 0).
// With peerAddress, datagrams from any other sender than peerAddress and
// peerPort are dropped, whatever their length, and the wait goes on.
// timeoutMs shortens the wait (the rest of a window that began earlier).
int CVI_UDP_Q16_Empfangen(int socket, int expected, unsigned char read_write, unsigned char sign,
                          int *value, unsigned char *raw, const char *peerAddress = nullptr,
                          int peerPort = 0, int timeoutMs = UdpQ16AnswerTimeoutMs);

// Closes the socket. 0.
int CVI_UDP_Q16_Close(int socket);
