#include "platform/serial/portdir.h"
#include "platform/serial/rs232.h"
#include "support/pty_link.h"
#include "support/lock_dir.h"
#include "support/thread_state.h"
#include "support/time_scale.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <fstream>
#include <memory>
#include <thread>

namespace {

int openPort(int port, long baud = 9600)
{
    return OpenComConfig(port, "", baud, 0, 8, 1, 512, 512);
}

const char *asChars(const Bytes &bytes)
{
    return reinterpret_cast<const char *>(bytes.data());
}

// Waits until the port's input queue holds count bytes (or gives up after
// 10 s).
int waitForQueue(int port, int count)
{
    int queued = 0;
    for (int i = 0; i < 2000 && (queued = GetInQLen(port)) < count; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return queued;
}

// Waits until the queue of bytes sent to the port under test and not read
// yet holds count bytes (or gives up after 10 s).
bool waitUntilUnread(const PtyLink &pty, int count)
{
    for (int i = 0; i < 2000; ++i) {
        if (pty.unread() == count)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// A read started after this has surely begun once the byte is gone.
bool queueOneByte(const PtyLink &pty)
{
    pty.send({1});
    return waitUntilUnread(pty, 1);
}

// Runs this test program again as a separate process that tries to open
// COM<port> (or the terminal at path, as user uid when uid >= 0); returns
// its exit code (0 opened, 7 cannot open, ...).
int openFromOtherProcess(int port, const std::string &path = "", int uid = -1)
{
    pid_t pid = fork();
    if (pid == 0) {
        setenv("VELTRANO_OPEN_PROBE", std::to_string(port).c_str(), 1);
        setenv("VELTRANO_OPEN_PROBE_PATH", path.c_str(), 1);
        if (uid >= 0 && (setgid(static_cast<gid_t>(uid)) != 0 || setuid(static_cast<uid_t>(uid)) != 0))
            _exit(126);
        execl("/proc/self/exe", "open-probe", static_cast<char *>(nullptr));
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string lockFileOf(const PtyLink &pty)
{
    return TestLockFileOf(pty.slaveName());
}

bool lockDirectoryWritable()
{
    return access(TestLockDirectory().c_str(), W_OK) == 0;
}

class SerialPort : public ::testing::Test {
protected:
    void TearDown() override
    {
        if (!portStuck)
            CloseCom(pty.com());
        CloseCom(other.com());
    }
    TempHome home;
    bool portStuck = false; // a close of the port never ended
    PtyLink pty{5};
    PtyLink other{6};
};

TEST_F(SerialPort, CarriesBytesBothWays)
{
    ASSERT_EQ(openPort(5), 0);
    const Bytes request = {0x81, 0x00, 0x01, 0x00, 0x00, 0x02};
    EXPECT_EQ(ComWrt(5, asChars(request), 6), 6);
    EXPECT_EQ(pty.receive(6), request);

    // Every byte value passes unchanged in raw mode (no CR/LF mapping,
    // no flow-control characters, no echo).
    Bytes all;
    for (int i = 0; i < 256; ++i)
        all.push_back(static_cast<unsigned char>(i));
    pty.send(all);
    ASSERT_EQ(waitForQueue(5, 256), 256);
    char buf[300];
    ASSERT_EQ(ComRd(5, buf, 256), 256);
    EXPECT_EQ(Bytes(buf, buf + 256), all);
    EXPECT_EQ(GetInQLen(5), 0);
    EXPECT_TRUE(pty.receive(1, 50).empty());
}

TEST_F(SerialPort, ReadReturnsWhatCameWithinTheTimeOut)
{
    ASSERT_EQ(openPort(5), 0);
    ASSERT_EQ(SetComTime(5, 0.3), 0);
    char buf[16];

    pty.send({0x11, 0x22});
    waitForQueue(5, 2);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ComRd(5, buf, 6), 2);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(250));
    EXPECT_EQ(ComRd(5, buf, 6), 0);

    // Bytes arriving while the read waits complete it.
    ASSERT_EQ(SetComTime(5, 5.0), 0);
    std::thread device([&] {
        pty.send({1});
        waitUntilUnread(pty, 0);
        pty.send({2, 3, 4, 5, 6});
    });
    EXPECT_EQ(ComRd(5, buf, 6), 6);
    device.join();
    EXPECT_EQ(Bytes(buf, buf + 6), (Bytes{1, 2, 3, 4, 5, 6}));

    // A time-out of 0 takes only what is queued.
    ASSERT_EQ(SetComTime(5, 0), 0);
    EXPECT_EQ(ComRd(5, buf, 6), 0);
    for (double bad : {-1.0, std::nan(""), HUGE_VAL, -HUGE_VAL, ComTimeMax * 2, 1e300})
        EXPECT_EQ(SetComTime(5, bad), ComErrInvalidParameter) << bad;
    EXPECT_EQ(SetComTime(5, ComTimeMax), 0);
}

TEST_F(SerialPort, AHungUpLineFailsTheReadAtOnce)
{
    // With a time-out this long a read that waited for it would outlast
    // the test's own time limit.
    ASSERT_EQ(openPort(5), 0);
    ASSERT_EQ(SetComTime(5, 600), 0);
    pty.hangUp();
    char buf[6];
    EXPECT_EQ(ComRd(5, buf, 6), ComErrUnknownIO);
    EXPECT_EQ(ComWrt(5, "x", 1), ComErrUnknownIO);
    EXPECT_EQ(CloseCom(5), 0);
}

TEST_F(SerialPort, FlushDiscardsQueuedInput)
{
    ASSERT_EQ(openPort(5), 0);
    pty.send({1, 2, 3, 4, 5, 6, 7});
    ASSERT_EQ(waitForQueue(5, 7), 7);
    EXPECT_EQ(FlushInQ(5), 0);
    EXPECT_EQ(GetInQLen(5), 0);
    EXPECT_EQ(FlushOutQ(5), 0);
    pty.send({9});
    ASSERT_EQ(waitForQueue(5, 1), 1);
    char c = 0;
    EXPECT_EQ(ComRd(5, &c, 1), 1);
    EXPECT_EQ(c, 9);
}

// The far end of a pseudo-terminal reads late on a busy machine; what was
// written is on the line and stays there, as on a real port.
TEST_F(SerialPort, OutputFlushKeepsWhatWasWrittenToAPseudoTerminal)
{
    ASSERT_EQ(openPort(5), 0);
    ASSERT_EQ(ComWrt(5, "\x81\x00\x01\x00\x00\x02", 6), 6);
    EXPECT_EQ(FlushOutQ(5), 0);
    EXPECT_EQ(pty.receive(6), (Bytes{0x81, 0x00, 0x01, 0x00, 0x00, 0x02}));
}

TEST_F(SerialPort, OpenIsExclusive)
{
    ASSERT_EQ(openPort(5), 0);
    EXPECT_EQ(openPort(5), ComErrCannotOpen);
    // The same terminal under another number.
    ASSERT_EQ(AddPortLink(7, pty.slaveName()), 0);
    EXPECT_EQ(openPort(7), ComErrCannotOpen);
    EXPECT_EQ(openFromOtherProcess(5), 7);
    // The refused opens left the port working.
    EXPECT_EQ(ComWrt(5, "\x01", 1), 1);
    EXPECT_EQ(pty.receive(1), Bytes{1});

    EXPECT_EQ(CloseCom(5), 0);
    EXPECT_EQ(openFromOtherProcess(5), 0);
    EXPECT_EQ(openPort(7), 0);
    EXPECT_EQ(CloseCom(7), 0);
    EXPECT_EQ(openPort(5), 0);
}

TEST_F(SerialPort, CloseReleasesEverything)
{
    for (int round = 0; round < 3; ++round) {
        ASSERT_EQ(openPort(5), 0) << round;
        if (lockDirectoryWritable()) {
            std::ifstream lock(lockFileOf(pty));
            long pid = 0;
            lock >> pid;
            EXPECT_EQ(pid, getpid());
        }
        ASSERT_EQ(CloseCom(5), 0);
        EXPECT_NE(access(lockFileOf(pty).c_str(), F_OK), 0);
    }
    EXPECT_EQ(CloseCom(5), ComErrPortNotOpen);
    EXPECT_EQ(ComWrt(5, "x", 1), ComErrPortNotOpen);
    EXPECT_EQ(GetInQLen(5), ComErrPortNotOpen);
}

TEST_F(SerialPort, LockFileOfADeadProcessIsTakenOverOfALiveOneRespected)
{
    if (!lockDirectoryWritable())
        GTEST_SKIP() << "no writable lock directory";
    auto writeLock = [&](pid_t pid) {
        std::ofstream lock(lockFileOf(pty));
        lock << std::string(10 - std::to_string(pid).size(), ' ') << pid << '\n';
    };
    pid_t dead = fork();
    if (dead == 0)
        _exit(0);
    waitpid(dead, nullptr, 0);
    writeLock(dead);
    ASSERT_EQ(openPort(5), 0);
    ASSERT_EQ(CloseCom(5), 0);

    pid_t alive = fork();
    if (alive == 0) {
        pause();
        _exit(0);
    }
    writeLock(alive);
    EXPECT_EQ(openPort(5), ComErrCannotOpen);
    // The failure names what holds the port.
    char why[200];
    ASSERT_GT(ComOpenFailure(5, why, sizeof why), 0);
    EXPECT_EQ(std::string(why),
              "lock file " + lockFileOf(pty) + " held by pid " + std::to_string(alive));
    kill(alive, SIGKILL);
    waitpid(alive, nullptr, 0);
    EXPECT_EQ(openPort(5), 0);
    EXPECT_EQ(ComOpenFailure(5, why, sizeof why), 0);
}

TEST_F(SerialPort, APseudoTerminalIsFreeAgainOnceItsHolderIsKilled)
{
    // The holder: another process that opens the port and is killed.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t holder = fork();
    if (holder == 0) {
        char c = OpenComConfig(5, "", 9600, 0, 8, 1, 512, 512) == 0 ? 'y' : 'n';
        if (write(ready[1], &c, 1) != 1)
            _exit(1);
        pause();
        _exit(0);
    }
    char opened = 0;
    ASSERT_EQ(read(ready[0], &opened, 1), 1);
    close(ready[0]);
    close(ready[1]);
    ASSERT_EQ(opened, 'y');
    EXPECT_EQ(openFromOtherProcess(5), 7);
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);

    // An unprivileged process gets it (TIOCEXCL would stay behind). The
    // holder's lock file is root's: in a sticky lock folder nobody else may
    // remove it.
    unlink(lockFileOf(pty).c_str());
    chmod(pty.slaveName().c_str(), 0666);
    EXPECT_EQ(openFromOtherProcess(5, pty.slaveName(), getuid() == 0 ? 65534 : -1), 0);
    EXPECT_EQ(openPort(5), 0);
}

TEST_F(SerialPort, RefusesBadPortsAndSettings)
{
    struct Case {
        const char *what;
        int port;
        long baud;
        int parity, dataBits, stopBits, inQueue, outQueue;
        int expected;
    };
    const Case cases[] = {
        {"port 0", 0, 9600, 0, 8, 1, 512, 512, ComErrInvalidPort},
        {"port above the range", ComPortMax + 1, 9600, 0, 8, 1, 512, 512, ComErrInvalidPort},
        {"no link", 9, 9600, 0, 8, 1, 512, 512, ComErrNoPortFound},
        {"baud rate", 5, 12345, 0, 8, 1, 512, 512, ComErrInvalidBaud},
        {"parity", 5, 9600, 5, 8, 1, 512, 512, ComErrInvalidParity},
        {"data bits", 5, 9600, 0, 9, 1, 512, 512, ComErrInvalidDataBits},
        {"stop bits", 5, 9600, 0, 8, 3, 512, 512, ComErrInvalidStopBits},
        {"input queue", 5, 9600, 0, 8, 1, -1, 512, ComErrInvalidInQueueSize},
        {"output queue", 5, 9600, 0, 8, 1, 512, -1, ComErrInvalidOutQueueSize},
    };
    for (const Case &c : cases)
        EXPECT_EQ(OpenComConfig(c.port, "", c.baud, c.parity, c.dataBits, c.stopBits, c.inQueue,
                                c.outQueue),
                  c.expected)
            << c.what;

    // A link whose terminal is gone, and one to something that is no terminal.
    ASSERT_EQ(AddPortLink(8, "/dev/pts/does-not-exist"), 0);
    EXPECT_EQ(openPort(8), ComErrNoPortFound);
    std::string file = home.path() + "/plain-file";
    std::ofstream(file) << "x";
    ASSERT_EQ(AddPortLink(8, file), 0);
    EXPECT_EQ(openPort(8), ComErrCannotOpen);

    EXPECT_EQ(ComRd(0, nullptr, 1), ComErrInvalidPort);
    EXPECT_EQ(FlushInQ(9), ComErrPortNotOpen);
    ASSERT_EQ(openPort(5), 0);
    EXPECT_EQ(ComWrt(5, nullptr, 1), ComErrNullBuffer);
    char c;
    EXPECT_EQ(ComRd(5, &c, -1), ComErrInvalidCount);
}

TEST_F(SerialPort, WaitingReadBlocksNoOtherPort)
{
    ASSERT_EQ(openPort(5), 0);
    ASSERT_EQ(openPort(6), 0);
    ASSERT_EQ(SetComTime(5, 10), 0);
    ASSERT_TRUE(queueOneByte(pty));
    std::atomic<bool> readDone{false};
    int got = 0;
    std::thread reader([&] {
        char buf[4];
        got = ComRd(5, buf, 4);
        readDone = true;
    });
    EXPECT_TRUE(waitUntilUnread(pty, 0));
    EXPECT_EQ(ComWrt(6, "abc", 3), 3);
    EXPECT_EQ(other.receive(3), (Bytes{'a', 'b', 'c'}));
    other.send({'z'});
    EXPECT_EQ(waitForQueue(6, 1), 1);
    EXPECT_FALSE(readDone);
    pty.send({2, 3, 4});
    reader.join();
    EXPECT_EQ(got, 4);
}

TEST_F(SerialPort, CloseWaitsForACallInProgress)
{
    ASSERT_EQ(openPort(5), 0);
    ASSERT_EQ(SetComTime(5, 10), 0);
    ASSERT_TRUE(queueOneByte(pty));
    // Shared with the threads, which a close that never ends leaves running
    // past the test.
    struct Calls {
        std::atomic<int> got{-100};
        std::atomic<int> closed{-100};
        std::atomic<pid_t> closerTid{0};
    };
    auto calls = std::make_shared<Calls>();
    std::thread reader([calls] {
        char buf[4];
        calls->got = ComRd(5, buf, 4);
    });
    // The read has taken one byte and waits for three more.
    EXPECT_TRUE(waitUntilUnread(pty, 0));
    std::thread closer([calls] {
        calls->closerTid = gettid();
        calls->closed = CloseCom(5);
    });
    // The close must be seen blocked in a lock, not yet done, before the
    // read may end; a close that waits anywhere else fails here.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(test_time::Scaled(20));
    bool waits = false;
    while (calls->closed == -100 && !waits && std::chrono::steady_clock::now() < end) {
        waits = calls->closerTid != 0 && ThreadWaitsInLock(calls->closerTid);
        if (!waits)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(calls->closed, -100) << "the close did not wait for the read";
    EXPECT_TRUE(waits || calls->closed != -100) << "the close neither ended nor waited in a lock";
    EXPECT_EQ(calls->got, -100) << "the read ended before its bytes came";
    pty.send({2, 3, 4});
    reader.join();
    const auto joinBy = std::chrono::steady_clock::now() + std::chrono::seconds(test_time::Scaled(20));
    while (calls->closed == -100 && std::chrono::steady_clock::now() < joinBy)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (calls->closed == -100) {
        ADD_FAILURE() << "the close did not end once the read had";
        portStuck = true;
        closer.detach();
        return;
    }
    closer.join();
    EXPECT_EQ(calls->got, 4) << "the close cut the read short";
    EXPECT_EQ(calls->closed, 0);
    EXPECT_EQ(openPort(5), 0);
}

TEST(PortDirectory, ListsComLinksByNumber)
{
    TempHome home;
    EXPECT_TRUE(ListPortDirectory().empty());
    ASSERT_EQ(AddPortLink(12, "/dev/ttyS11"), 0);
    ASSERT_EQ(AddPortLink(2, "/dev/ttyUSB0"), 0);
    ASSERT_EQ(AddPortLink(2, "/dev/ttyUSB1"), 0); // replaced
    std::ofstream(home.path() + "/ports/COM3") << "not a link";
    std::filesystem::create_symlink("/dev/null", home.path() + "/ports/COMX");
    std::filesystem::create_symlink("/dev/null", home.path() + "/ports/COM0");

    auto links = ListPortDirectory();
    ASSERT_EQ(links.size(), 2u);
    EXPECT_EQ(links[0].comNumber, 2);
    EXPECT_EQ(links[0].target, "/dev/ttyUSB1");
    EXPECT_EQ(links[1].comNumber, 12);
    EXPECT_EQ(links[1].target, "/dev/ttyS11");
    EXPECT_EQ(PortLinkPath(12), home.path() + "/ports/COM12");

    EXPECT_EQ(RemovePortLink(12), 0);
    EXPECT_EQ(RemovePortLink(12), -1);
    EXPECT_EQ(ListPortDirectory().size(), 1u);
}

}
