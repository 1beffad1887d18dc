/*
 * Gives a small part of Windows Sockets 1.1 over Linux IPv4 datagram sockets. A mutex guards the
 * count of open starts and the table of descriptors this layer made, each with its own blocking
 * flag and receive time-out; each call on a socket first checks it against that table. FromErrno
 * turns errno into Windows numbers, kept per thread for WSAGetLastError. A blocking receive waits
 * with poll under the stored time-out, and every receive then reads with MSG_DONTWAIT.
 */
#include "platform/net/winsock.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

struct SocketState {
    bool blocking = true;
    int timeoutMs = 0; // 0 = no limit
};

std::mutex g_mutex;
// Counts successful WSAStartup calls not yet matched by WSACleanup; at 0 every socket call is
// refused.
int g_started = 0;
std::map<int, SocketState> g_sockets;
// Per thread, so one thread's failure never overwrites the number another thread is about to read.
thread_local int t_lastError = 0;

int Fail(int error)
{
    t_lastError = error;
    return SOCKET_ERROR;
}

int FromErrno(int error)
{
    switch (error) {
    case EINTR: return WSAEINTR;
    case EACCES:
    case EPERM: return WSAEACCES;
    case EFAULT: return WSAEFAULT;
    case EINVAL: return WSAEINVAL;
    case EMFILE:
    case ENFILE: return WSAEMFILE;
    // On Linux EWOULDBLOCK equals EAGAIN, so both become WSAEWOULDBLOCK; any errno not listed
    // becomes WSASYSCALLFAILURE.
    case EAGAIN: return WSAEWOULDBLOCK;
    case EINPROGRESS:
    case EALREADY: return WSAEINPROGRESS;
    case EBADF:
    case ENOTSOCK: return WSAENOTSOCK;
    case EMSGSIZE: return WSAEMSGSIZE;
    case EAFNOSUPPORT: return WSAEAFNOSUPPORT;
    case EADDRINUSE: return WSAEADDRINUSE;
    case EADDRNOTAVAIL: return WSAEADDRNOTAVAIL;
    case ENETDOWN: return WSAENETDOWN;
    case ENETUNREACH: return WSAENETUNREACH;
    case ECONNABORTED: return WSAECONNABORTED;
    case ECONNRESET: return WSAECONNRESET;
    case ENOBUFS:
    case ENOMEM: return WSAENOBUFS;
    case EPIPE:
    case ESHUTDOWN: return WSAESHUTDOWN;
    case ETIMEDOUT: return WSAETIMEDOUT;
    case ECONNREFUSED: return WSAECONNREFUSED;
    case EHOSTUNREACH: return WSAEHOSTUNREACH;
    default: return WSASYSCALLFAILURE;
    }
}

int FailErrno()
{
    return Fail(FromErrno(errno));
}

// The state of an open socket, copied under the lock; false (with the
// error set) when s is none.
bool Lookup(SOCKET s, SocketState *state)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_started == 0) {
        t_lastError = WSANOTINITIALISED;
        return false;
    }
    auto it = g_sockets.find(s);
    if (it == g_sockets.end()) {
        t_lastError = WSAENOTSOCK;
        return false;
    }
    if (state)
        *state = it->second;
    return true;
}

// Applies change to the stored state under the lock; returns 0, or SOCKET_ERROR with
// WSANOTINITIALISED checked before WSAENOTSOCK.
template <typename F> int Update(SOCKET s, F change)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = g_sockets.find(s);
    if (g_started == 0)
        return Fail(WSANOTINITIALISED);
    if (it == g_sockets.end())
        return Fail(WSAENOTSOCK);
    change(it->second);
    return 0;
}

} // namespace

int WSAStartup(unsigned short versionRequested)
{
    // The low byte is the major version, the high byte the minor, as MAKEWORD builds them:
    // MAKEWORD(1, 1) is 0x0101 and passes, MAKEWORD(1, 0) is refused, MAKEWORD(2, 2) passes.
    const int major = versionRequested & 0xFF, minor = versionRequested >> 8;
    if (major < 1 || (major == 1 && minor < 1))
        return WSAVERNOTSUPPORTED;
    std::lock_guard<std::mutex> lock(g_mutex);
    ++g_started;
    return 0;
}

int WSACleanup(void)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_started == 0)
        return Fail(WSANOTINITIALISED);
    --g_started;
    return 0;
}

int WSAGetLastError(void)
{
    return t_lastError;
}

SOCKET UdpSocket(void)
{
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        if (g_started == 0)
            return Fail(WSANOTINITIALISED);
    }
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return FailErrno();
    std::lock_guard<std::mutex> lock(g_mutex);
    // The descriptor number itself is the SOCKET, registered with blocking on and no time-out.
    g_sockets[fd] = SocketState{};
    return fd;
}

int UdpBind(SOCKET s, unsigned short port)
{
    if (!Lookup(s, nullptr))
        return SOCKET_ERROR;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(port);
    uint32_t address = INADDR_ANY;
    const char *chosen = std::getenv("VELTRANO_UDP_LOCAL_ADDRESS");
    // An empty variable means every address; text that is not a dotted address fails rather than
    // falling back to every address.
    if (chosen != nullptr && *chosen != '\0' && !UdpParseAddress(chosen, &address))
        return Fail(WSAEADDRNOTAVAIL);
    local.sin_addr.s_addr = htonl(address);
    if (::bind(s, reinterpret_cast<const sockaddr *>(&local), sizeof local) != 0)
        return FailErrno();
    return 0;
}

int UdpSetBlocking(SOCKET s, bool blocking)
{
    // Receives decide by this flag; the descriptor itself stays blocking.
    return Update(s, [&](SocketState &state) { state.blocking = blocking; });
}

int UdpSetBroadcast(SOCKET s, bool allowed)
{
    if (!Lookup(s, nullptr))
        return SOCKET_ERROR;
    int on = allowed ? 1 : 0;
    if (::setsockopt(s, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0)
        return FailErrno();
    return 0;
}

int UdpSetReceiveTimeout(SOCKET s, int milliseconds)
{
    if (milliseconds < 0)
        return Fail(WSAEINVAL);
    return Update(s, [&](SocketState &state) { state.timeoutMs = milliseconds; });
}

bool UdpParseAddress(const char *dotted, uint32_t *address)
{
    if (dotted == nullptr)
        return false;
    const char *p = dotted;
    const char *end = dotted + std::strlen(dotted);
    uint32_t value = 0;
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (p == end || *p != '.')
                return false;
            ++p;
        }
        unsigned octet = 0;
        auto [next, ec] = std::from_chars(p, end, octet);
        // from_chars takes no sign for an unsigned value, so "-1" or "+1" fail; more than three
        // digits, as in "0001", fail too.
        if (ec != std::errc() || next == p || next - p > 3 || octet > 255)
            return false;
        value = (value << 8) | octet;
        p = next;
    }
    if (p != end)
        return false;
    if (address)
        *address = value;
    return true;
}

int UdpSendTo(SOCKET s, const void *data, int length, uint32_t address, unsigned short port)
{
    if (!Lookup(s, nullptr))
        return SOCKET_ERROR;
    if (length < 0 || (data == nullptr && length > 0))
        return Fail(WSAEFAULT);
    // Linux takes 0.0.0.0 for this host; it names no peer.
    if (address == 0)
        return Fail(WSAEADDRNOTAVAIL);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(address);
    // With MSG_NOSIGNAL, where the kernel would raise SIGPIPE the call fails with EPIPE instead,
    // reported as WSAESHUTDOWN.
    ssize_t sent = ::sendto(s, data, static_cast<size_t>(length), MSG_NOSIGNAL,
                            reinterpret_cast<const sockaddr *>(&to), sizeof to);
    if (sent < 0)
        return FailErrno();
    return static_cast<int>(sent);
}

int UdpReceiveFrom(SOCKET s, void *buffer, int size, uint32_t *from, unsigned short *fromPort)
{
    SocketState state;
    if (!Lookup(s, &state))
        return SOCKET_ERROR;
    if (size < 0 || (buffer == nullptr && size > 0))
        return Fail(WSAEFAULT);

    if (state.blocking) {
        using Clock = std::chrono::steady_clock;
        // With timeoutMs 0 the deadline is unused and wait stays -1, so poll waits without limit.
        const auto deadline = Clock::now() + std::chrono::milliseconds(state.timeoutMs);
        for (;;) {
            int wait = -1;
            if (state.timeoutMs > 0) {
                auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
                // Recomputed after each EINTR: with 500 ms set and an interrupt after 200 ms, poll
                // next waits about 300 ms.
                wait = left.count() > 0 ? static_cast<int>(left.count()) : 0;
            }
            pollfd p{s, POLLIN, 0};
            int ready = ::poll(&p, 1, wait);
            if (ready > 0)
                break;
            if (ready == 0)
                return Fail(WSAETIMEDOUT);
            if (errno != EINTR)
                return FailErrno();
        }
    }

    sockaddr_in sender{};
    iovec io{buffer, static_cast<size_t>(size)};
    msghdr msg{};
    msg.msg_name = &sender;
    msg.msg_namelen = sizeof sender;
    msg.msg_iov = &io;
    msg.msg_iovlen = 1;
    ssize_t got;
    do {
        // MSG_DONTWAIT keeps this read from blocking even when poll was skipped, so a non-blocking
        // socket with nothing queued fails with EAGAIN, reported as WSAEWOULDBLOCK.
        got = ::recvmsg(s, &msg, MSG_DONTWAIT);
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
        // Another reader took the datagram that poll saw.
        if (errno == EAGAIN && state.blocking)
            return Fail(WSAETIMEDOUT);
        return FailErrno();
    }
    if (from)
        *from = ntohl(sender.sin_addr.s_addr);
    if (fromPort)
        *fromPort = ntohs(sender.sin_port);
    // When this reports WSAEMSGSIZE, from and fromPort are already filled and the buffer holds the
    // datagram's first size bytes.
    if (msg.msg_flags & MSG_TRUNC)
        return Fail(WSAEMSGSIZE);
    return static_cast<int>(got);
}

int closesocket(SOCKET s)
{
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        // Removed from the table before the close, so no other thread can look the number up once
        // the descriptor is released and may be reused.
        if (g_sockets.erase(s) == 0)
            return Fail(WSAENOTSOCK);
    }
    ::close(s);
    return 0;
}

int UdpOpenSocketCount(void)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return static_cast<int>(g_sockets.size());
}
