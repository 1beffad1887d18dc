#include "platform/serial/rs232.h"

#include "platform/serial/portdir.h"
#include "platform/serial/rs232_testing.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Port {
    std::mutex lock; // one call at a time on this port
    int fd = -1;     // -1 once closed
    dev_t device = 0;
    double timeout = 10.0;
    Clock::duration byteTime{}; // one character on the line at its settings
    std::string lockFile; // the UUCP lock file we made; empty when none
};

struct PortTable {
    std::mutex lock;
    std::map<int, std::shared_ptr<Port>> ports; // also entries still being opened (fd -1)
    std::map<int, std::string> openFailures;    // what blocked a port's last open
};

PortTable &portTable()
{
    static PortTable table;
    return table;
}

bool validPort(int port)
{
    return port >= 1 && port <= ComPortMax;
}

std::shared_ptr<Port> findPort(int port)
{
    PortTable &table = portTable();
    std::lock_guard<std::mutex> guard(table.lock);
    auto it = table.ports.find(port);
    return it == table.ports.end() ? nullptr : it->second;
}

// Runs f(port record) under the port's lock, or returns the error number
// for a bad or closed port.
template <class F>
int withPort(int port, F f)
{
    if (!validPort(port))
        return ComErrInvalidPort;
    std::shared_ptr<Port> p = findPort(port);
    if (!p)
        return ComErrPortNotOpen;
    std::lock_guard<std::mutex> guard(p->lock);
    if (p->fd < 0)
        return ComErrPortNotOpen;
    return f(*p);
}

// --- The trace tests read (rs232_testing.h).

// The trace file keeps this much and one older generation beside it
// ("<file>.old"), so that a technician's trace left on cannot fill the disk.
constexpr off_t kTraceFileMax = 16 << 20;

struct Trace {
    std::mutex lock;
    std::set<int> ports;                               // recorded for ComTrace
    std::map<int, std::vector<ComTraceEvent>> events;
    std::string pending;                               // file lines not written yet, in order
    std::atomic<bool> any{false};                      // anything to record at all
    bool toFile = false;                               // set once, before any port call
    // VELTRANO_COM_TRACE. Written after the port's lock is let go, so that a
    // slow disk never holds up the port; one writer at a time keeps the order.
    std::mutex fileLock;
    std::string path;
    int fd = -1;
    off_t size = 0;
};

int openTraceFile(const std::string &path, off_t *size, int extraFlags = 0)
{
    // Close-on-exec: the programs we start (the help viewer) must not keep it.
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | extraFlags, 0644);
    struct stat st {};
    *size = fd >= 0 && fstat(fd, &st) == 0 ? st.st_size : 0;
    return fd;
}

Trace &trace()
{
    static Trace *t = [] {
        auto *made = new Trace; // lives to the end: ports close in static destructors
        if (const char *path = std::getenv("VELTRANO_COM_TRACE"); path != nullptr && *path != '\0') {
            made->path = path;
            made->fd = openTraceFile(made->path, &made->size);
            made->toFile = made->fd >= 0;
            made->any = made->toFile;
        }
        return made;
    }();
    return *t;
}

// Called under the port's lock: only memory is touched here.
void traceEvent(int port, char kind, const char *bytes, int count, int discarded = 0)
{
    Trace &t = trace();
    if (!t.any.load(std::memory_order_relaxed))
        return;
    std::lock_guard<std::mutex> guard(t.lock);
    if (t.toFile) {
        static const char digits[] = "0123456789abcdef";
        t.pending += "COM" + std::to_string(port) + ' ' + kind;
        if (count > 0)
            t.pending += ' ';
        for (int i = 0; i < count; ++i) {
            auto c = static_cast<unsigned char>(bytes[i]);
            t.pending += digits[c >> 4];
            t.pending += digits[c & 15];
        }
        t.pending += '\n';
    }
    if (t.ports.count(port) != 0)
        t.events[port].push_back(
            {kind, count > 0 ? std::string(bytes, static_cast<size_t>(count)) : std::string(), Clock::now(),
             discarded});
}

// Writes the lines traced so far to the trace file; called after the port's
// lock is let go.
void traceToFile()
{
    Trace &t = trace();
    if (!t.toFile)
        return;
    std::lock_guard<std::mutex> writer(t.fileLock);
    std::string lines;
    {
        std::lock_guard<std::mutex> guard(t.lock);
        lines.swap(t.pending);
    }
    if (lines.empty() || t.fd < 0)
        return;
    if (t.size > 0 && t.size + static_cast<off_t>(lines.size()) > kTraceFileMax) {
        ::close(t.fd);
        bool kept = std::rename(t.path.c_str(), (t.path + ".old").c_str()) == 0;
        t.fd = openTraceFile(t.path, &t.size, kept ? 0 : O_TRUNC);
        if (t.fd < 0)
            return;
    }
    for (size_t done = 0; done < lines.size();) {
        ssize_t n = ::write(t.fd, lines.data() + done, lines.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break; // a full disk loses trace lines, never a port call
        done += static_cast<size_t>(n);
        t.size += n;
    }
}

bool speedFor(long baud, speed_t *speed)
{
    static const std::pair<long, speed_t> speeds[] = {
        {50, B50},         {75, B75},         {110, B110},       {134, B134},
        {150, B150},       {200, B200},       {300, B300},       {600, B600},
        {1200, B1200},     {1800, B1800},     {2400, B2400},     {4800, B4800},
        {9600, B9600},     {19200, B19200},   {38400, B38400},   {57600, B57600},
        {115200, B115200}, {230400, B230400}, {460800, B460800}, {500000, B500000},
        {576000, B576000}, {921600, B921600}, {1000000, B1000000},
        {1152000, B1152000}, {1500000, B1500000}, {2000000, B2000000},
        {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000},
        {4000000, B4000000},
    };
    for (const auto &entry : speeds) {
        if (entry.first == baud) {
            *speed = entry.second;
            return true;
        }
    }
    return false;
}

// Milliseconds left until the deadline, rounded up, never negative.
int msUntil(Clock::time_point deadline)
{
    auto left = deadline - Clock::now();
    if (left <= Clock::duration::zero())
        return 0;
    auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
}

Clock::time_point deadlineAfter(double seconds)
{
    return Clock::now() + std::chrono::duration_cast<Clock::duration>(
                              std::chrono::duration<double>(seconds));
}

// --- UUCP lock files: LCK..<name> holding the owner's pid as "%10d\n".

// VELTRANO_LOCK_DIR names another folder (tests give every run its own, so
// that no run meets what another one left); else the machine's.
std::string lockDirectory()
{
    if (const char *own = std::getenv("VELTRANO_LOCK_DIR"); own != nullptr && *own != '\0')
        return access(own, W_OK | X_OK) == 0 ? own : "";
    for (const char *dir : {"/run/lock", "/var/lock"})
        if (access(dir, W_OK | X_OK) == 0)
            return dir;
    return "";
}

std::string lockName(const std::string &devicePath)
{
    std::string name = devicePath;
    if (name.compare(0, 5, "/dev/") == 0)
        name.erase(0, 5);
    for (char &c : name)
        if (c == '/')
            c = '_';
    return "LCK.." + name;
}

// The pid in a lock file; 0 when it holds none.
long lockOwner(const std::string &path)
{
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    char text[32] = {};
    ssize_t n = read(fd, text, sizeof text - 1);
    close(fd);
    return n > 0 ? std::strtol(text, nullptr, 10) : 0;
}

bool processAlive(long pid)
{
    if (pid <= 0 || pid > INT_MAX)
        return false;
    return kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

// Takes the lock file of a device. 0 when it is ours (lockFile names it,
// or stays empty where no lock directory is writable), -1 when a live
// process holds it or a stale one cannot be removed (another user's, in a
// sticky lock folder); *blocker then says which file and pid. A file left
// by a dead process is taken over; one naming this process is a left-over
// too, since the port table refuses devices that are open here.
int takeLockFile(const std::string &devicePath, std::string *lockFile, std::string *blocker)
{
    lockFile->clear();
    std::string dir = lockDirectory();
    if (dir.empty())
        return 0;
    std::string path = dir + "/" + lockName(devicePath);
    static std::atomic<unsigned> serial{0};
    std::string temp = dir + "/LTMP." + std::to_string(getpid()) + "." + std::to_string(serial++);
    int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        return 0;
    char text[16];
    int len = std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(getpid()));
    bool written = write(fd, text, len) == len;
    close(fd);
    if (!written) {
        unlink(temp.c_str());
        return 0;
    }
    // link() publishes the file whole, or fails when the name exists.
    int result = 0;
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (link(temp.c_str(), path.c_str()) == 0) {
            *lockFile = path;
            break;
        }
        if (errno != EEXIST)
            break;
        long owner = lockOwner(path);
        if (owner != getpid() && processAlive(owner)) {
            result = -1;
            break;
        }
        unlink(path.c_str());
    }
    if (result == 0 && lockFile->empty() && access(path.c_str(), F_OK) == 0)
        result = -1; // not removable, or lost a race for a stale file
    if (result != 0)
        *blocker = "lock file " + path + " held by pid " + std::to_string(lockOwner(path));
    unlink(temp.c_str());
    return result;
}

void releaseLockFile(const std::string &lockFile)
{
    if (!lockFile.empty() && lockOwner(lockFile) == getpid())
        unlink(lockFile.c_str());
}

// TIOCEXCL outlives its holder on a pseudo-terminal: once the holder is
// killed, no unprivileged open gets the port back. Pseudo-terminals rely on
// flock and the lock file alone.
bool isPseudoTerminal(dev_t device)
{
    unsigned m = major(device);
    return (m >= 136 && m <= 143) || m == 3; // Unix98 and legacy pty slaves
}

void closeDevice(Port &p)
{
    if (!isPseudoTerminal(p.device))
        ioctl(p.fd, TIOCNXCL);
    releaseLockFile(p.lockFile);
    close(p.fd);
    p.fd = -1;
}

void setOpenFailure(int port, const std::string &text)
{
    PortTable &table = portTable();
    std::lock_guard<std::mutex> guard(table.lock);
    if (text.empty())
        table.openFailures.erase(port);
    else
        table.openFailures[port] = text;
}

// Opens and sets up the terminal into p (no table lock held: a slow open
// stalls no other port). 0, or the error number with everything undone.
int openDevice(int port, Port &p, const char *resolved, speed_t speed, int parity, int dataBits,
               int stopBits, Clock::duration byteTime, std::string *blocker)
{
    int fd = open(resolved, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT ? ComErrNoPortFound : ComErrCannotOpen;
    bool exclusive = false;
    auto fail = [&](int error) {
        if (exclusive)
            ioctl(fd, TIOCNXCL);
        releaseLockFile(p.lockFile);
        p.lockFile.clear();
        close(fd);
        return error;
    };

    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode) || !isatty(fd))
        return fail(ComErrCannotOpen);
    {
        // The same device under another number; flock below settles a race
        // between two such opens.
        PortTable &table = portTable();
        std::lock_guard<std::mutex> guard(table.lock);
        for (const auto &entry : table.ports)
            if (entry.first != port && entry.second->device == st.st_rdev)
                return fail(ComErrCannotOpen);
        p.device = st.st_rdev;
    }

    // Against other processes: flock and the lock file for those who ask
    // first, TIOCEXCL (real ports only) for everyone else without privileges.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        *blocker = std::string("held by another process (flock on ") + resolved + ")";
        return fail(ComErrCannotOpen);
    }
    if (takeLockFile(resolved, &p.lockFile, blocker) != 0)
        return fail(ComErrCannotOpen);
    if (!isPseudoTerminal(st.st_rdev)) {
        if (ioctl(fd, TIOCEXCL) != 0)
            return fail(ComErrCannotOpen);
        exclusive = true;
    }

    struct termios tio;
    if (tcgetattr(fd, &tio) != 0)
        return fail(ComErrCannotOpen);
    cfmakeraw(&tio);
    tio.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
    tio.c_cflag |= CLOCAL | CREAD;
    static const tcflag_t sizes[] = {CS5, CS6, CS7, CS8};
    tio.c_cflag |= sizes[dataBits - 5];
    switch (parity) {
    case 1: tio.c_cflag |= PARENB | PARODD; break;
    case 2: tio.c_cflag |= PARENB; break;
    case 3: tio.c_cflag |= PARENB | CMSPAR | PARODD; break;
    case 4: tio.c_cflag |= PARENB | CMSPAR; break;
    default: break;
    }
    if (stopBits == 2)
        tio.c_cflag |= CSTOPB;
    tio.c_iflag &= ~(IXON | IXOFF | IXANY);
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    if (cfsetispeed(&tio, speed) != 0 || cfsetospeed(&tio, speed) != 0)
        return fail(ComErrInvalidBaud);
    if (tcsetattr(fd, TCSANOW, &tio) != 0)
        return fail(ComErrCannotOpen);
    tcflush(fd, TCIOFLUSH);

    std::lock_guard<std::mutex> guard(p.lock);
    p.fd = fd;
    p.byteTime = byteTime;
    return 0;
}

}

int OpenComConfig(int port, const char *deviceName, long baud, int parity, int dataBits,
                  int stopBits, int inQueueSize, int outQueueSize)
{
    if (!validPort(port))
        return ComErrInvalidPort;
    speed_t speed;
    if (!speedFor(baud, &speed))
        return ComErrInvalidBaud;
    if (parity < 0 || parity > 4)
        return ComErrInvalidParity;
    if (dataBits < 5 || dataBits > 8)
        return ComErrInvalidDataBits;
    if (stopBits != 1 && stopBits != 2)
        return ComErrInvalidStopBits;
    if (inQueueSize < 0)
        return ComErrInvalidInQueueSize;
    if (outQueueSize < 0)
        return ComErrInvalidOutQueueSize;

    std::string path = (deviceName != nullptr && *deviceName != '\0') ? deviceName : PortLinkPath(port);
    char resolved[PATH_MAX];
    if (realpath(path.c_str(), resolved) == nullptr)
        return (errno == ENOENT || errno == ENOTDIR) ? ComErrNoPortFound : ComErrCannotOpen;

    // The table's lock only reserves the number; the open itself runs
    // without it.
    auto p = std::make_shared<Port>();
    PortTable &table = portTable();
    {
        std::lock_guard<std::mutex> guard(table.lock);
        if (table.ports.count(port) != 0)
            return ComErrCannotOpen;
        table.ports[port] = p;
    }
    // Start bit, data bits, parity bit, stop bits.
    const int bits = 1 + dataBits + (parity != 0 ? 1 : 0) + stopBits;
    const auto byteTime = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(static_cast<double>(bits) / static_cast<double>(baud)));
    std::string blocker;
    int result = openDevice(port, *p, resolved, speed, parity, dataBits, stopBits, byteTime, &blocker);
    if (result != 0) {
        std::lock_guard<std::mutex> guard(table.lock);
        table.ports.erase(port);
    }
    setOpenFailure(port, blocker);
    return result;
}

int ComOpenFailure(int port, char *text, int size)
{
    if (text == nullptr || size <= 0)
        return ComErrNullBuffer;
    PortTable &table = portTable();
    std::lock_guard<std::mutex> guard(table.lock);
    auto it = table.openFailures.find(port);
    std::string failure = it == table.openFailures.end() ? "" : it->second;
    std::snprintf(text, static_cast<size_t>(size), "%s", failure.c_str());
    return static_cast<int>(failure.size());
}

int CloseCom(int port)
{
    if (!validPort(port))
        return ComErrInvalidPort;
    std::shared_ptr<Port> p = findPort(port);
    if (!p)
        return ComErrPortNotOpen;
    // The port's lock first: a call in progress on it ends before the close.
    std::lock_guard<std::mutex> portGuard(p->lock);
    if (p->fd < 0)
        return ComErrPortNotOpen;
    PortTable &table = portTable();
    std::lock_guard<std::mutex> tableGuard(table.lock);
    closeDevice(*p);
    auto it = table.ports.find(port);
    if (it != table.ports.end() && it->second == p)
        table.ports.erase(it);
    return 0;
}

namespace {

int writeAll(Port &p, const char *buf, int count)
{
    Clock::time_point deadline = deadlineAfter(p.timeout);
    int written = 0;
    while (written < count) {
        ssize_t n = write(p.fd, buf + written, count - written);
        if (n > 0) {
            written += static_cast<int>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN)
            return written > 0 ? written : static_cast<int>(ComErrUnknownIO);
        int wait = msUntil(deadline);
        if (wait == 0)
            return written > 0 ? written : static_cast<int>(ComErrTimeout);
        struct pollfd pfd = {p.fd, POLLOUT, 0};
        int ready = poll(&pfd, 1, wait);
        if (ready > 0 && (pfd.revents & POLLOUT) == 0)
            return written > 0 ? written : static_cast<int>(ComErrUnknownIO);
    }
    return written;
}

int readUpTo(Port &p, char *buf, int count)
{
    Clock::time_point deadline = deadlineAfter(p.timeout);
    int got = 0;
    bool ready = false; // poll said there is something to read
    while (got < count) {
        ssize_t n = read(p.fd, buf + got, count - got);
        if (n > 0) {
            got += static_cast<int>(n);
            ready = false;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // With VMIN 0 an empty queue reads as 0 (or EAGAIN). A hung-up
        // terminal (far end of a pty closed, adapter unplugged) reads 0
        // although poll reports it readable, or fails outright.
        if ((n < 0 && errno != EAGAIN) || (n == 0 && ready))
            return got > 0 ? got : static_cast<int>(ComErrUnknownIO);
        int wait = msUntil(deadline);
        if (wait == 0)
            break;
        struct pollfd pfd = {p.fd, POLLIN, 0};
        int polled = poll(&pfd, 1, wait);
        if (polled > 0 && (pfd.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0)
            return got > 0 ? got : static_cast<int>(ComErrUnknownIO);
        ready = polled > 0;
    }
    return got;
}

} // namespace

int ComWrt(int port, const char *buf, int count)
{
    int result = withPort(port, [&](Port &p) {
        if (buf == nullptr)
            return static_cast<int>(ComErrNullBuffer);
        if (count < 0)
            return static_cast<int>(ComErrInvalidCount);
        int written = writeAll(p, buf, count);
        if (written > 0)
            traceEvent(port, 'w', buf, written);
        return written;
    });
    traceToFile();
    return result;
}

int ComRd(int port, char *buf, int count)
{
    int result = withPort(port, [&](Port &p) {
        if (buf == nullptr)
            return static_cast<int>(ComErrNullBuffer);
        if (count < 0)
            return static_cast<int>(ComErrInvalidCount);
        int got = readUpTo(p, buf, count);
        if (got > 0)
            traceEvent(port, 'r', buf, got);
        return got;
    });
    traceToFile();
    return result;
}

bool ComTimeValid(double seconds)
{
    return std::isfinite(seconds) && seconds >= 0 && seconds <= ComTimeMax;
}

int GetInQLen(int port)
{
    return withPort(port, [](Port &p) {
        int queued = 0;
        if (ioctl(p.fd, FIONREAD, &queued) != 0)
            return static_cast<int>(ComErrUnknownIO);
        return queued;
    });
}

int ComWaitInQ(int port, int count, double seconds)
{
    if (count < 0)
        return ComErrInvalidCount;
    if (!std::isfinite(seconds))
        return ComErrInvalidParameter;
    return withPort(port, [&](Port &p) {
        const Clock::time_point deadline = deadlineAfter(seconds > 0 ? seconds : 0);
        for (;;) {
            int queued = 0;
            if (ioctl(p.fd, FIONREAD, &queued) != 0)
                return static_cast<int>(ComErrUnknownIO);
            const Clock::duration left = deadline - Clock::now();
            if (queued >= count || left <= Clock::duration::zero())
                return queued;
            if (queued == 0) {
                // Nothing yet: sleep until the first byte comes.
                auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
                struct timespec ts = {static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
                struct pollfd pfd = {p.fd, POLLIN, 0};
                int polled = ppoll(&pfd, 1, &ts, nullptr);
                if (polled < 0 && errno != EINTR)
                    return static_cast<int>(ComErrUnknownIO);
                if (polled > 0 && (pfd.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0)
                    return queued; // the reader finds the hang-up
                continue;
            }
            // Part of it is here and stays readable: the rest cannot come
            // faster than the line carries it. The last character is watched
            // for more closely, so that a sleep a little short of it does not
            // cost a whole character.
            const int missing = count - queued;
            Clock::duration rest = missing > 1 ? p.byteTime * (missing - 1) : p.byteTime / 8;
            if (rest < std::chrono::microseconds(50))
                rest = std::chrono::microseconds(50);
            std::this_thread::sleep_for(std::min(rest, left));
        }
    });
}

int FlushInQ(int port)
{
    int result = withPort(port, [port](Port &p) {
        int queued = 0;
        if (trace().any.load(std::memory_order_relaxed) && ioctl(p.fd, FIONREAD, &queued) != 0)
            queued = 0;
        if (tcflush(p.fd, TCIFLUSH) != 0)
            return static_cast<int>(ComErrUnknownIO);
        traceEvent(port, 'f', nullptr, 0, queued);
        return 0;
    });
    traceToFile();
    return result;
}

int FlushOutQ(int port)
{
    return withPort(port, [](Port &p) {
        // A pseudo-terminal has no transmit queue: what it holds is what the
        // far end has not read yet, bytes a real line would have sent long
        // ago. Discarding them would lose whole requests.
        if (isPseudoTerminal(p.device))
            return 0;
        return tcflush(p.fd, TCOFLUSH) == 0 ? 0 : static_cast<int>(ComErrUnknownIO);
    });
}

int SetComTime(int port, double seconds)
{
    return withPort(port, [&](Port &p) {
        if (!ComTimeValid(seconds))
            return static_cast<int>(ComErrInvalidParameter);
        p.timeout = seconds;
        return 0;
    });
}

void ComTraceStart(int port)
{
    Trace &t = trace();
    std::lock_guard<std::mutex> guard(t.lock);
    t.ports.insert(port);
    t.events[port].clear();
    t.any = true;
}

std::vector<ComTraceEvent> ComTrace(int port)
{
    Trace &t = trace();
    std::lock_guard<std::mutex> guard(t.lock);
    auto it = t.events.find(port);
    return it == t.events.end() ? std::vector<ComTraceEvent>{} : it->second;
}

void ComTraceStop(int port)
{
    Trace &t = trace();
    std::lock_guard<std::mutex> guard(t.lock);
    t.ports.erase(port);
    t.events.erase(port);
    t.any = t.toFile || !t.ports.empty();
}
