/*
 * Carries the 16-bit parameter frame over UDP, one frame per datagram. The senders build the frame
 * with the 16-bit codec, drain whatever datagrams already wait on the socket, then write six
 * bytes. The receiver takes one answer, optionally only from a given sender within a shrinking
 * wait, and checks its length, header, checksum and parameter number. The caller owns the socket,
 * and the drain happens inside each send, so a send must come before the receive that takes its
 * answer.
 */
#include "protocol/UDP_Q16.h"

#include <cmath>
#include <cstring>

#include "platform/net/winsock.h"
#include "platform/util/utility.h"
#include "protocol/Udp.h"
#include "protocol/qvmr_16Bit.h"

namespace {

// These are the read_write values that set_header reads: 0 sets header bit 0 (read) and 1 clears
// it. ParameterRequest (3) clears bit 6 to mark a parameter frame.
constexpr unsigned char ReadRequest = 0;
constexpr unsigned char WriteRequest = 1;
constexpr unsigned char ParameterRequest = 3;
// Datagrams dropped at most before a request (a flood must not hold it).
constexpr int StaleDatagramLimit = 64;

// Bytes 5..9 of the frame start at zero. The checksum of bytes 0..4 goes into byte 5, and only the
// first six bytes are sent.
int SendFrame(int socket, int port, const char *address, unsigned char read_write, int number, int value)
{
    unsigned char frame[UdpQ16ReceiveSize] = {};
    set_header_16Bit(read_write, ParameterRequest, &frame[0]);
    set_record(number, value, frame);
    checksumme_16Bit(frame, 0, 5);
    // A late answer to an earlier request is no answer to this one.
    unsigned char stale[UdpQ16ReceiveSize];
    // Each read waits 1 ms. A datagram too long for the 10-byte buffer (WSAEMSGSIZE) counts as
    // dropped too. Any other result, such as the time-out on an empty queue, ends the drain.
    for (int i = 0; i < StaleDatagramLimit; ++i) {
        int status = UDPReadFrom(socket, stale, sizeof stale, 1, nullptr, nullptr, nullptr);
        if (status != 0 && status != WSAEMSGSIZE)
            break;
    }
    return UDPWrite(socket, frame, UdpQ16FrameLength, address, port);
}

} // namespace

int CVI_UDP_Q16_Init(int localPort, int *socket)
{
    return UDPOpen(localPort, socket);
}

int CVI_UDP_Q16_Lesen(int socket, int port, const char *address, int number)
{
    return SendFrame(socket, port, address, ReadRequest, number, 0);
}

int CVI_UDP_Q16_Schreiben(int number, int socket, int port, const char *address, int value)
{
    return SendFrame(socket, port, address, WriteRequest, number, value);
}

int CVI_UDP_Q16_Empfangen(int socket, int expected, unsigned char read_write, unsigned char sign,
                          int *value, unsigned char *raw, const char *peerAddress, int peerPort,
                          int timeoutMs)
{
    uint32_t peer = 0;
    const bool filtered = peerAddress != nullptr;
    // When the peer text does not parse, the call returns before anything is read.
    if (filtered && !UdpParseAddress(peerAddress, &peer))
        return WSAEADDRNOTAVAIL;

    unsigned char buffer[UdpQ16ReceiveSize] = {};
    int received = 0;
    // Without a filter, a single read of timeoutMs decides. With a filter, each dropped datagram
    // shortens the next wait: with 200 ms and a foreign datagram at 150 ms, the next read waits 50
    // ms.
    const double deadline = Timer() + timeoutMs / 1000.0;
    for (;;) {
        int waitMs = timeoutMs;
        if (filtered) {
            waitMs = static_cast<int>(std::ceil((deadline - Timer()) * 1000.0));
            if (waitMs <= 0)
                return WSAETIMEDOUT;
        }
        // The buffer is cleared on each pass, so a short datagram leaves zeros behind it in raw.
        std::memset(buffer, 0, sizeof buffer);
        unsigned from = 0;
        int fromPort = 0;
        int status = UDPReadFrom(socket, buffer, sizeof buffer, waitMs, &received, &from, &fromPort);
        if (status != 0 && status != WSAEMSGSIZE)
            return status;
        // Only the device asked may answer; anything else is dropped,
        // whatever its length.
        if (filtered && (from != peer || fromPort != (peerPort & 0xFFFF)))
            continue;
        // A too-long datagram from the expected sender ends the receive with WSAEMSGSIZE.
        if (status != 0)
            return status;
        break;
    }

    // raw is filled before any check, so the caller also sees short or bad answers.
    std::memcpy(raw, buffer, UdpQ16FrameLength);
    if (received < UdpQ16FrameLength)
        return -1;
    int header = read_header_16Bit(read_write, ParameterRequest, buffer[0], 0);
    if (header < 0)
        return header;
    if (checksumme_16Bit(buffer, 1, 5) != 0)
        return -1;
    int number = 0;
    read_record(&number, value, buffer, sign);
    // *value has already been written by read_record when the numbers differ.
    return number == expected ? 0 : -2;
}

int CVI_UDP_Q16_Close(int socket)
{
    UDPClose(socket);
    return 0;
}
