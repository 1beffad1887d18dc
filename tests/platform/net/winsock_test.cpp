// Datagram sockets with the WinSock error numbers, on loopback.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include "platform/net/winsock.h"

namespace {

constexpr uint32_t kLoopback = 0x7F000001;

class Winsock : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(WSAStartup(MAKEWORD(1, 1)), 0); }
    // The count check runs after every socket the fixture opened is closed, so a test must close
    // by itself any socket it made outside Open.
    void TearDown() override
    {
        for (SOCKET s : open_)
            closesocket(s);
        WSACleanup();
        EXPECT_EQ(UdpOpenSocketCount(), 0);
    }
    // EXPECT rather than ASSERT, so the socket is still tracked and closed in TearDown even when
    // the bind fails.
    SOCKET Open(unsigned short port = 0)
    {
        SOCKET s = UdpSocket();
        EXPECT_NE(s, INVALID_SOCKET);
        EXPECT_EQ(UdpBind(s, port), 0) << WSAGetLastError();
        open_.push_back(s);
        return s;
    }
    std::vector<SOCKET> open_;
};

// No fixture, so the calls run before any startup. A refused version leaves the layer
// uninitialised, so socket and cleanup calls fail until a supported version is started.
TEST(WinsockStartup, VersionAndInitialisation)
{
    EXPECT_EQ(WSAStartup(MAKEWORD(1, 0)), WSAVERNOTSUPPORTED);
    EXPECT_EQ(UdpSocket(), INVALID_SOCKET);
    EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
    EXPECT_EQ(WSACleanup(), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
    ASSERT_EQ(WSAStartup(MAKEWORD(2, 2)), 0);
    EXPECT_EQ(WSACleanup(), 0);
}

TEST_F(Winsock, DatagramTravelsWithItsSender)
{
    SOCKET a = Open(40150), b = Open(40151);
    const char hello[] = "hello";
    ASSERT_EQ(UdpSendTo(a, hello, 5, kLoopback, 40151), 5);
    // Bounds the wait at one second, so a lost datagram fails the test instead of hanging it.
    UdpSetReceiveTimeout(b, 1000);
    char buf[16] = {};
    uint32_t from = 0;
    unsigned short fromPort = 0;
    ASSERT_EQ(UdpReceiveFrom(b, buf, sizeof buf, &from, &fromPort), 5);
    EXPECT_STREQ(buf, "hello");
    EXPECT_EQ(from, kLoopback);
    EXPECT_EQ(fromPort, 40150);
}

TEST_F(Winsock, ErrorNumbers)
{
    SOCKET a = Open(40152);

    // A second socket on a port in use.
    SOCKET second = UdpSocket();
    // Port 40152 is already held by a.
    EXPECT_EQ(UdpBind(second, 40152), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEADDRINUSE);
    closesocket(second);

    // Nothing arrives within the time-out.
    UdpSetReceiveTimeout(a, 30);
    // Four bytes, which also sets up the truncation case below.
    char buf[4];
    EXPECT_EQ(UdpReceiveFrom(a, buf, sizeof buf, nullptr, nullptr), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAETIMEDOUT);

    // Non-blocking: nothing there.
    UdpSetBlocking(a, false);
    EXPECT_EQ(UdpReceiveFrom(a, buf, sizeof buf, nullptr, nullptr), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
    // Blocking is restored so the receive below waits under its time-out.
    UdpSetBlocking(a, true);

    // Longer than the buffer: its first bytes, and the error.
    SOCKET b = Open();
    ASSERT_EQ(UdpSendTo(b, "abcdefgh", 8, kLoopback, 40152), 8);
    UdpSetReceiveTimeout(a, 1000);
    // Eight bytes into four: the first four are copied, and the call still fails with WSAEMSGSIZE.
    EXPECT_EQ(UdpReceiveFrom(a, buf, sizeof buf, nullptr, nullptr), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEMSGSIZE);
    EXPECT_EQ(std::memcmp(buf, "abcd", 4), 0);

    // 0.0.0.0 names no peer.
    EXPECT_EQ(UdpSendTo(b, "x", 1, 0, 40152), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEADDRNOTAVAIL);
}

TEST_F(Winsock, StaleSocketNumberTouchesNoOtherFile)
{
    SOCKET s = UdpSocket();
    ASSERT_EQ(closesocket(s), 0);
    // The number may now belong to any file; this layer leaves it alone.
    int fd = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(closesocket(fd), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
    EXPECT_EQ(UdpSendTo(fd, "x", 1, kLoopback, 9), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
    EXPECT_NE(::fcntl(fd, F_GETFD), -1) << "the file is still open";
    ::close(fd);
}

TEST_F(Winsock, LocalAddressFromEnvironment)
{
    // The address is taken from the environment at each bind. That is why two sockets can share
    // port 40153 on different loopback addresses, and why unparsable text fails the bind.
    setenv("VELTRANO_UDP_LOCAL_ADDRESS", "127.0.0.1", 1);
    SOCKET one = Open(40153);
    setenv("VELTRANO_UDP_LOCAL_ADDRESS", "127.0.0.2", 1);
    SOCKET two = Open(40153); // same port, other address
    setenv("VELTRANO_UDP_LOCAL_ADDRESS", "not an address", 1);
    SOCKET bad = UdpSocket();
    EXPECT_EQ(UdpBind(bad, 40154), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEADDRNOTAVAIL);
    closesocket(bad);
    unsetenv("VELTRANO_UDP_LOCAL_ADDRESS");

    ASSERT_EQ(UdpSendTo(one, "1", 1, 0x7F000002, 40153), 1);
    UdpSetReceiveTimeout(two, 1000);
    char c = 0;
    uint32_t from = 0;
    ASSERT_EQ(UdpReceiveFrom(two, &c, 1, &from, nullptr), 1);
    EXPECT_EQ(c, '1');
    EXPECT_EQ(from, kLoopback);
}

TEST(UdpAddress, DottedText)
{
    struct Case {
        const char *text;
        bool valid;
        uint32_t value;
    } cases[] = {
        {"192.168.1.2", true, 0xC0A80102}, {"0.0.0.0", true, 0},
        {"255.255.255.255", true, 0xFFFFFFFF}, {"10.0.300.1", false, 0},
        {"10.0.1", false, 0}, {"10.0.1.2.3", false, 0}, {"10.0.1.", false, 0},
        {" 10.0.1.2", false, 0}, {"10.0.1.2 ", false, 0}, {"a.b.c.d", false, 0},
        {"0010.0.0.1", false, 0}, {"", false, 0},
    };
    for (const Case &c : cases) {
        uint32_t value = 0;
        EXPECT_EQ(UdpParseAddress(c.text, &value), c.valid) << c.text;
        if (c.valid) {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
    EXPECT_FALSE(UdpParseAddress(nullptr, nullptr));
}

} // namespace
