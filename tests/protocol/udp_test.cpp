// The UDP carrier against a device answering in datagrams on loopback.
#include <gtest/gtest.h>

#include <poll.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "platform/net/support/udp_device.h"
#include "platform/net/winsock.h"
#include "protocol/UDP_Q16.h"
#include "protocol/Udp.h"

using testnet::Answer;
using testnet::UdpDevice;

namespace {

// Codes 10055 and 10036 share one text. 10049, which UDPWrite returns for an address that is not
// dotted, falls to the unknown text like the other listed codes.
TEST(UdpErrorString, Texts)
{
    EXPECT_STREQ(UDPErrorString(0), "No Error.");
    EXPECT_STREQ(UDPErrorString(10024), "Not Enough Available Socket Resources.");
    EXPECT_STREQ(UDPErrorString(10036), "Another Windows Socket Operation is in Progress.");
    EXPECT_STREQ(UDPErrorString(10055), UDPErrorString(10036));
    EXPECT_STREQ(UDPErrorString(10038), "Not a Socket.");
    EXPECT_STREQ(UDPErrorString(10040),
                 "The data was to large to fit in the specified buffer and has been truncated.");
    EXPECT_STREQ(UDPErrorString(10048), "Socket address is already in use.");
    EXPECT_STREQ(UDPErrorString(10050), "The network subsystem has failed.");
    EXPECT_STREQ(UDPErrorString(10053), "The connection has been aborted");
    EXPECT_STREQ(UDPErrorString(10054), "The connection was reset by the remote site.");
    EXPECT_STREQ(UDPErrorString(10058), "The Socket has been Shutdown.");
    EXPECT_STREQ(UDPErrorString(10060), "The connection timed out.");
    for (int other : {10061, 1, -1, -17, 10049})
        EXPECT_STREQ(UDPErrorString(other), "Unknown System Error.") << other;
}

// Each test gets a fresh loopback device and a carrier socket from CVI_UDP_Q16_Init; SetUp stops
// the test if either is missing.
class UdpCarrier : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(device_.ok());
        ASSERT_EQ(CVI_UDP_Q16_Init(0, &socket_), 0);
    }
    void TearDown() override
    {
        // socket_ stays -1 when Init failed, so only an opened socket is closed.
        if (socket_ >= 0)
            CVI_UDP_Q16_Close(socket_);
    }
    int Port() const { return device_.port(); }
    const char *Ip() const { return device_.address().c_str(); }

    // Sends the read request for number and takes the answer.
    int Read(int number, int *value, unsigned char *raw, unsigned char sign = 0, int expected = -1)
    {
        // expected defaults to number, so the answer must carry the asked number. The third
        // Empfangen argument is 0 here, while the write echo check below passes 1.
        EXPECT_EQ(CVI_UDP_Q16_Lesen(socket_, Port(), Ip(), number), 0);
        return CVI_UDP_Q16_Empfangen(socket_, expected < 0 ? number : expected, 0, sign, value, raw);
    }

    UdpDevice device_;
    int socket_ = -1;
};

TEST_F(UdpCarrier, RequestsAreSixByteFrames)
{
    ASSERT_EQ(CVI_UDP_Q16_Lesen(socket_, Port(), Ip(), 1), 0);
    ASSERT_EQ(CVI_UDP_Q16_Schreiben(300, socket_, Port(), Ip(), -1), 0);
    // Polls every 10 ms, for about 10 s at most, until the device has logged both requests,
    // because they reach it asynchronously.
    for (int wait = 0; wait < 1000 && device_.Requests().size() < 2; ++wait)
        usleep(10000);
    std::vector<std::vector<uint8_t>> sent = device_.Requests();
    ASSERT_EQ(sent.size(), 2u);
    // These are the same bytes as the frame cases for a 14-bit read of 1 and a 16-bit write of -1
    // to 300.
    EXPECT_EQ(sent[0], (std::vector<uint8_t>{0x81, 0x00, 0x01, 0x00, 0x00, 0x02}));
    EXPECT_EQ(sent[1], (std::vector<uint8_t>{0x98, 0x01, 0x2C, 0x00, 0x00, 0x45}));
}

TEST_F(UdpCarrier, AnswersAndTheirChecks)
{
    device_.Set(1, 1234);
    device_.Set(7, 0xFFFF);
    device_.Set(4, 40);
    device_.Set(5, 50);

    int value = 0;
    unsigned char raw[6] = {};
    EXPECT_EQ(Read(1, &value, raw), 0);
    EXPECT_EQ(value, 1234);
    // 0xFFFF comes back as -1 when read with sign 1 and as 65535 with sign 0.
    EXPECT_EQ(Read(7, &value, raw, 1), 0);
    EXPECT_EQ(value, -1) << "signed";
    EXPECT_EQ(Read(7, &value, raw, 0), 0);
    EXPECT_EQ(value, 0xFFFF);

    // A write is answered with its echo.
    ASSERT_EQ(CVI_UDP_Q16_Schreiben(4, socket_, Port(), Ip(), 444), 0);
    EXPECT_EQ(CVI_UDP_Q16_Empfangen(socket_, 4, 1, 0, &value, raw), 0);
    EXPECT_EQ(value, 444);
    EXPECT_EQ(device_.Get(4), 444u);

    // Another number: the value is stored all the same.
    device_.Fault(4, Answer::WrongNumber, 1);
    value = 0;
    // -2 flags the mismatch. The expected 50 is the value set for number 5, not number 4's 444.
    EXPECT_EQ(Read(4, &value, raw), -2);
    EXPECT_EQ(value, 50);

    // Unknown to the device.
    device_.Fault(9, Answer::Unknown);
    // -17 marks the device's refusal; raw still receives the answer, whose first byte is checked.
    EXPECT_EQ(Read(9, &value, raw), -17);
    EXPECT_EQ(raw[0], 0x85);
}

TEST_F(UdpCarrier, NoAnswerLeavesTheRawBufferAlone)
{
    device_.Fault(3, Answer::Silent);
    unsigned char raw[6];
    std::memset(raw, 0xEE, sizeof raw);
    int value = 77;
    // 10060 is the code UDPErrorString calls a timeout; neither value nor raw is written.
    EXPECT_EQ(Read(3, &value, raw), 10060);
    for (unsigned char b : raw)
        EXPECT_EQ(b, 0xEE);
    EXPECT_EQ(value, 77);
}

TEST_F(UdpCarrier, BadFramesKeepTheBytesReceived)
{
    device_.Set(2, 56);
    device_.Fault(2, Answer::BadChecksum, 1);
    unsigned char raw[6] = {};
    int value = 0;
    // A bad checksum returns -1 yet leaves all six received bytes in raw.
    EXPECT_EQ(Read(2, &value, raw), -1);
    EXPECT_EQ(std::vector<uint8_t>(raw, raw + 6), (std::vector<uint8_t>{0x81, 0x00, 0x02, 0x00, 0x38, 0x3A}));

    // Shorter than a frame: a bad frame, whatever its header says.
    device_.Fault(2, Answer::Short, 1);
    std::memset(raw, 0xEE, sizeof raw);
    EXPECT_EQ(Read(2, &value, raw), -1);
    EXPECT_EQ(std::vector<uint8_t>(raw, raw + 6), (std::vector<uint8_t>{0x81, 0x00, 0x02, 0x00, 0x00, 0x00}));
    device_.Fault(9, Answer::Unknown);
    device_.Fault(9, Answer::Short, 1);
    // The length check wins over the refusal check: a cut refusal is -1, not -17.
    EXPECT_EQ(Read(9, &value, raw), -1) << "a cut error answer is no -17";

    // Longer than the receive buffer.
    device_.Fault(2, Answer::Long, 1);
    std::memset(raw, 0xEE, sizeof raw);
    // 10040, the truncation code, comes back with raw untouched.
    EXPECT_EQ(Read(2, &value, raw), 10040);
    EXPECT_EQ(raw[0], 0xEE);

    // The next exchange is clean again.
    EXPECT_EQ(Read(2, &value, raw), 0);
    EXPECT_EQ(value, 56);
}

TEST_F(UdpCarrier, OnlyTheAskedPeerIsHeard)
{
    device_.Set(1, 1234);
    sockaddr_in local{};
    socklen_t len = sizeof local;
    // Reads the carrier's local port so the stranger can address it directly.
    ASSERT_EQ(getsockname(socket_, reinterpret_cast<sockaddr *>(&local), &len), 0);

    // A stranger's well-formed answer arrives first.
    int stranger = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = local.sin_port;
    inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    // A well-formed frame for number 1 carrying 9999, so only the sender's address tells it apart
    // from a real answer.
    std::vector<uint8_t> forged = testnet::BuildFrame16({true, 0, 1, 9999});
    ASSERT_EQ(::sendto(stranger, forged.data(), forged.size(), 0, reinterpret_cast<sockaddr *>(&to), sizeof to), 6);
    // Gives the forged datagram time to queue ahead of the device's answer.
    usleep(20000);

    ASSERT_EQ(CVI_UDP_Q16_Lesen(socket_, Port(), Ip(), 1), 0);
    int value = 0;
    unsigned char raw[6] = {};
    // Passing Ip() and Port() restricts Empfangen to that peer; getting 1234 proves the queued
    // 9999 was skipped.
    EXPECT_EQ(CVI_UDP_Q16_Empfangen(socket_, 1, 0, 0, &value, raw, Ip(), Port()), 0);
    EXPECT_EQ(value, 1234);

    // Only the stranger speaks: nothing in time.
    ::sendto(stranger, forged.data(), forged.size(), 0, reinterpret_cast<sockaddr *>(&to), sizeof to);
    // The forged frame is skipped again and no device answer follows, so the wait ends in 10060.
    EXPECT_EQ(CVI_UDP_Q16_Empfangen(socket_, 1, 0, 0, &value, raw, Ip(), Port()), 10060);
    ::close(stranger);
}

TEST_F(UdpCarrier, AStrangersLongDatagramIsDroppedAndALateAnswerNeverTaken)
{
    sockaddr_in local{};
    socklen_t len = sizeof local;
    ASSERT_EQ(getsockname(socket_, reinterpret_cast<sockaddr *>(&local), &len), 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = local.sin_port;
    inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    int stranger = ::socket(AF_INET, SOCK_DGRAM, 0);
    int peer = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in bound{};
    bound.sin_family = AF_INET;
    inet_pton(AF_INET, "127.0.0.1", &bound.sin_addr);
    // Binding with port 0 lets the kernel choose; getsockname then reads back the chosen port.
    ASSERT_EQ(::bind(peer, reinterpret_cast<sockaddr *>(&bound), sizeof bound), 0);
    len = sizeof bound;
    ASSERT_EQ(getsockname(peer, reinterpret_cast<sockaddr *>(&bound), &len), 0);
    const int peerPort = ntohs(bound.sin_port);

    // Twelve bytes from a stranger, then the peer's answer.
    std::vector<uint8_t> noise(12, 0x81);
    // Twelve bytes exceed the six-byte buffer, which from the asked peer would give 10040. From a
    // stranger the datagram is dropped, and the peer's answer behind it is taken.
    ASSERT_EQ(::sendto(stranger, noise.data(), noise.size(), 0, reinterpret_cast<sockaddr *>(&to), sizeof to), 12);
    std::vector<uint8_t> answer = testnet::BuildFrame16({true, 0, 7, 4321});
    ASSERT_EQ(::sendto(peer, answer.data(), answer.size(), 0, reinterpret_cast<sockaddr *>(&to), sizeof to), 6);
    int value = 0;
    unsigned char raw[6] = {};
    EXPECT_EQ(CVI_UDP_Q16_Empfangen(socket_, 7, 0, 0, &value, raw, "127.0.0.1", peerPort), 0);
    EXPECT_EQ(value, 4321);
    ::close(stranger);
    ::close(peer);

    // An answer not taken in time waits in the socket; the next request
    // must not take it for its own.
    device_.Set(1, 1234);
    device_.Set(2, 56);
    ASSERT_EQ(CVI_UDP_Q16_Lesen(socket_, Port(), Ip(), 1), 0);
    pollfd ready{socket_, POLLIN, 0};
    // Waits up to 5 s until the answer for 1 sits unread in the socket.
    ASSERT_EQ(::poll(&ready, 1, 5000), 1);
    // Must return 56 for number 2, not the waiting 1234.
    EXPECT_EQ(Read(2, &value, raw), 0);
    EXPECT_EQ(value, 56);
}

TEST(UdpOpen, PortInUseLeavesNoSocket)
{
    int first = -1;
    ASSERT_EQ(UDPOpen(40160, &first), 0);
    const int open = UdpOpenSocketCount();
    int second = 123;
    // Port 40160 is held by first, so Init fails with the address-in-use code, sets second to -1
    // and leaves the open-socket count unchanged.
    EXPECT_EQ(CVI_UDP_Q16_Init(40160, &second), 10048);
    EXPECT_EQ(second, -1);
    EXPECT_EQ(UdpOpenSocketCount(), open);
    EXPECT_EQ(UDPClose(first), 0);
    // UDPClose gives the socket back, lowering the count by one.
    EXPECT_EQ(UdpOpenSocketCount(), open - 1);
}

TEST(UdpWrite, AddressMustBeDotted)
{
    int s = -1;
    ASSERT_EQ(UDPOpen(0, &s), 0);
    const unsigned char frame[6] = {0x81, 0, 1, 0, 0, 2};
    // Three parts are not a dotted address, giving 10049. Once closed, the socket gives 10038,
    // UDPErrorString's not-a-socket code.
    EXPECT_EQ(UDPWrite(s, frame, 6, "10.0.1", 4000), 10049);
    EXPECT_EQ(UDPWrite(s, frame, 6, "127.0.0.1", 4000), 0);
    UDPClose(s);
    EXPECT_EQ(UDPWrite(s, frame, 6, "127.0.0.1", 4000), 10038) << "closed";
}

} // namespace
