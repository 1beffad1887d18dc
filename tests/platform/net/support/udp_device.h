/*
 * Stands in for a device on the far side of a UDP link in tests: a background thread answers each
 * 6-byte request with a 6-byte frame, and every datagram it receives is recorded. Frame16,
 * BuildFrame16 and ParseFrame16 give the wire layout, and Respond uses them to turn a request into
 * an answer. Parameter values, fault settings and the request log are all shared between the test
 * thread and the answering thread under one mutex. A test can set values and faults at any time,
 * including while requests are arriving, and then inspect Requests or RequestsFor.
 */
#pragma once
// A QVMR device answering 16-bit frames in UDP datagrams on a loopback
// address, for tests. Its frames are built here, apart from the program's
// codec, so that each checks the other.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace testnet {

struct Frame16 {
    bool read = false;
    int error = 0; // answer only: device error field
    unsigned number = 0;
    unsigned data = 0;
};

// Adds the n bytes and keeps only the low 7 bits, so the result never has bit 7 set.
inline uint8_t Sum7(const uint8_t *b, int n)
{
    unsigned s = 0;
    for (int i = 0; i < n; ++i)
        s += b[i];
    return static_cast<uint8_t>(s & 0x7F);
}

// Byte 0 holds bit 7, the read flag in bit 0 and the error in bits 1 to 3. Bytes 1 to 4 hold
// number and data, high byte first. Any of these four bytes above 0x7F is inverted, and a flag bit
// is set in byte 0 for it. For example, number 0x00C8 gives byte 2 = ~0xC8 = 0x37 and adds 0x20 to
// byte 0. Byte 5 is the 7-bit sum of bytes 0 to 4.
inline std::vector<uint8_t> BuildFrame16(const Frame16 &f)
{
    uint8_t b[6] = {static_cast<uint8_t>(0x80 | (f.read ? 1 : 0) | ((f.error & 7) << 1)),
                    static_cast<uint8_t>(f.number >> 8), static_cast<uint8_t>(f.number),
                    static_cast<uint8_t>(f.data >> 8), static_cast<uint8_t>(f.data)};
    const uint8_t flags[4] = {0x40, 0x20, 0x10, 0x08};
    for (int i = 0; i < 4; ++i)
        if (b[i + 1] > 0x7F) {
            b[i + 1] = static_cast<uint8_t>(~b[i + 1]);
            b[0] |= flags[i];
        }
    b[5] = Sum7(b, 5);
    return {b, b + 6};
}

// Reverses the inversions flagged in byte 0. The checksum and the error field are not read.
inline Frame16 ParseFrame16(const uint8_t *b)
{
    uint8_t x[5] = {b[0], b[1], b[2], b[3], b[4]};
    const uint8_t flags[4] = {0x40, 0x20, 0x10, 0x08};
    for (int i = 0; i < 4; ++i)
        if (b[0] & flags[i])
            x[i + 1] = static_cast<uint8_t>(~x[i + 1]);
    Frame16 f;
    f.read = b[0] & 1;
    f.number = (x[1] << 8) | x[2];
    f.data = (x[3] << 8) | x[4];
    return f;
}

// How the device answers one request.
enum class Answer {
    Normal,
    Silent,
    BadChecksum,
    WrongNumber, // carries number + 1 and its value
    WrongEcho,   // a write echoes another value
    Short,       // only the first 3 bytes
    Long,        // 12 bytes: the frame and garbage
    Unknown,     // device error 2
    Bit7,        // bit 7 set in one byte after the header (FaultBit7)
};

// Each instance owns one socket and one thread; copying is deleted because the thread captures
// this.
class UdpDevice {
public:
    // Binds address:port (0 = any free port).
    explicit UdpDevice(const char *address = "127.0.0.2", unsigned short port = 0)
    {
        fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        inet_pton(AF_INET, address, &a.sin_addr);
        ok_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
        socklen_t len = sizeof a;
        // With port 0 the system picks a port; reading the bound address back is how port() learns
        // which one.
        getsockname(fd_, reinterpret_cast<sockaddr *>(&a), &len);
        port_ = ntohs(a.sin_port);
        address_ = address;
        // The answering thread starts only after a successful bind.
        if (ok_)
            thread_ = std::thread([this] { Run(); });
    }
    ~UdpDevice()
    {
        // Run polls with a 20 ms limit, so the thread sees stop_ soon. It is joined before the
        // socket is closed, so the thread never uses a closed descriptor.
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        if (fd_ >= 0)
            ::close(fd_);
    }
    UdpDevice(const UdpDevice &) = delete;
    UdpDevice &operator=(const UdpDevice &) = delete;

    bool ok() const { return ok_; }
    unsigned short port() const { return port_; }
    const std::string &address() const { return address_; }

    void Set(unsigned number, unsigned value)
    {
        std::lock_guard<std::mutex> l(m_);
        params_[number] = value & 0xFFFF;
    }
    // Through map operator[], so an unknown number reads as 0 and from then on is stored.
    unsigned Get(unsigned number)
    {
        std::lock_guard<std::mutex> l(m_);
        return params_[number];
    }
    // Answers for number; count answers then normal again (-1: always).
    void Fault(unsigned number, Answer how, int count = -1)
    {
        std::lock_guard<std::mutex> l(m_);
        faults_[number] = {how, count};
    }
    // Bit 7 set in byte k (1..5) of the next count answers for number.
    void FaultBit7(unsigned number, int byte, int count = 1)
    {
        std::lock_guard<std::mutex> l(m_);
        faults_[number] = {Answer::Bit7, count};
        bit7Byte_ = byte;
    }
    // The answer used for any number that has no active per-number fault.
    void FaultAll(Answer how)
    {
        std::lock_guard<std::mutex> l(m_);
        all_ = how;
    }
    // Returns a copy, taken under the lock while the thread may still be appending.
    std::vector<std::vector<uint8_t>> Requests()
    {
        std::lock_guard<std::mutex> l(m_);
        return requests_;
    }
    // Counts only well-sized requests; other datagrams are logged but never match.
    int RequestsFor(unsigned number)
    {
        int n = 0;
        for (const auto &r : Requests())
            if (r.size() == 6 && ParseFrame16(r.data()).number == number)
                ++n;
        return n;
    }

private:
    void Run()
    {
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0)
                continue;
            // A datagram longer than 64 bytes is cut to its first 64.
            uint8_t buf[64];
            sockaddr_in from{};
            socklen_t len = sizeof from;
            ssize_t n = ::recvfrom(fd_, buf, sizeof buf, 0, reinterpret_cast<sockaddr *>(&from), &len);
            if (n <= 0)
                continue;
            std::vector<uint8_t> answer = Respond(std::vector<uint8_t>(buf, buf + n));
            if (!answer.empty())
                ::sendto(fd_, answer.data(), answer.size(), 0, reinterpret_cast<sockaddr *>(&from), len);
        }
    }

    std::vector<uint8_t> Respond(const std::vector<uint8_t> &request)
    {
        std::lock_guard<std::mutex> l(m_);
        // Every datagram is logged before any check, including those that get no answer.
        requests_.push_back(request);
        if (request.size() != 6)
            return {};
        Frame16 q = ParseFrame16(request.data());
        Answer how = all_;
        auto f = faults_.find(q.number);
        // An exhausted fault (count 0) falls back to the device-wide answer.
        if (f != faults_.end() && f->second.second != 0) {
            how = f->second.first;
            if (f->second.second > 0)
                --f->second.second;
        }
        Frame16 a{q.read, 0, q.number, 0};
        switch (how) {
        // Silent, Unknown and WrongNumber return before the write below, so a write request under
        // these faults leaves the stored value unchanged.
        case Answer::Silent:
            return {};
        case Answer::Unknown:
            a.error = 2;
            return BuildFrame16(a);
        case Answer::WrongNumber:
            a.number = q.number + 1;
            a.data = params_[a.number];
            return BuildFrame16(a);
        default:
            break;
        }
        // A write stores its data, and the answer then echoes the stored value.
        if (!q.read)
            params_[q.number] = q.data;
        a.data = params_[q.number];
        if (how == Answer::WrongEcho)
            a.data = (a.data + 1) & 0xFFFF;
        std::vector<uint8_t> out = BuildFrame16(a);
        // Flipping bit 0 of the sum leaves the frame whole but unverifiable.
        if (how == Answer::BadChecksum)
            out[5] ^= 0x01;
        if (how == Answer::Bit7)
            out[static_cast<size_t>(bit7Byte_)] |= 0x80; // the 7-bit sum stays right
        if (how == Answer::Short)
            out.resize(3);
        // Pads with six zero bytes after the valid frame.
        if (how == Answer::Long)
            out.resize(12, 0x00);
        return out;
    }

    int fd_ = -1;
    bool ok_ = false;
    unsigned short port_ = 0;
    std::string address_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::mutex m_;
    std::map<unsigned, unsigned> params_;
    std::map<unsigned, std::pair<Answer, int>> faults_;
    Answer all_ = Answer::Normal;
    int bit7Byte_ = 1;
    std::vector<std::vector<uint8_t>> requests_;
};

} // namespace testnet
