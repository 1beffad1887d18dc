// The reply handlers against hand-made answer frames on a real
// pseudo-terminal: the test writes what a device would send and the
// handler takes it out of the port's input queue.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "connection/rs232.h"
#include "connection/rs485.h"
#include "connection/threadsafe_vars.h"
#include "platform/serial/rs232.h"
#include "platform/serial/support/pty_link.h"

namespace {

// Port number used for the pseudo-terminal, the port calls and `ConnectInfo::comPort`, so the
// handlers read the port the test writes to.
constexpr int kCom = 17;

// 7-bit checksum of the first n bytes, appended; the bus adds 0x6F.
Bytes WithSum(Bytes frame, bool bus = false)
{
    // For {0x81,0x00,0x02,0x02,0x2C} off the bus: 0x81+0x02+0x02+0x2C = 0xB1, and the appended
    // byte is 0xB1 & 0x7F = 0x31.
    unsigned sum = bus ? 0x6F : 0;
    for (unsigned char b : frame)
        sum += b;
    // Only the low 7 bits are kept, so the checksum byte always has bit 7 clear.
    frame.push_back(static_cast<unsigned char>(sum & 0x7F));
    return frame;
}

// Gives every test one open port on a fresh pseudo-terminal, with the shared record set to "reply
// awaited, nothing taken yet".
class ReplyHandler : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The locks must exist before any `GetPointerTo…`/`Release…` pair below is used.
        ASSERT_EQ(CreateThreadSafeVariablesAndLocks(), 0);
        InitStrucToConnectInfo();
        // The pseudo-terminal is made before the port is opened on it; TearDown undoes both in
        // reverse order.
        link_ = std::make_unique<PtyLink>(kCom);
        ASSERT_EQ(OpenComConfig(kCom, "", 9600, 0, 8, 1, 512, 512), 0);
        SetComTime(kCom, 1.0);
        ConnectInfo *ci = GetPointerTostrToConnectInfo();
        ci->comPort = kCom;
        // The -1 values mark "no answer stored", so a test can see whether a handler wrote
        // anything.
        ci->replyPending = 1;
        ci->replyNumber = -1;
        ci->replyValue = -1;
        ReleasePointerTostrToConnectInfo();
    }
    void TearDown() override
    {
        CloseCom(kCom);
        link_.reset();
        DiscardThreadSafeVariablesAndLocks();
    }

    // A pointer to member lets one helper write any int field of the record under its lock.
    void Set(int ConnectInfo::*field, int value)
    {
        GetPointerTostrToConnectInfo()->*field = value;
        ReleasePointerTostrToConnectInfo();
    }
    // A copy taken under the lock, so checks read one consistent snapshot.
    ConnectInfo Record() { return GetstrToConnectInfo(); }

    // Sends the bytes and waits until all of them are queued at the port.
    void Arrive(const Bytes &bytes)
    {
        // Bytes already queued are counted, so a second `Arrive` waits for the sum (5 + 2 = 7 in
        // the first test).
        int before = GetInQLen(kCom);
        link_->send(bytes);
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        // Polls every millisecond for at most 2 s; the assertion after the loop reports a queue
        // that never filled.
        while (GetInQLen(kCom) < before + static_cast<int>(bytes.size()) &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_EQ(GetInQLen(kCom), before + static_cast<int>(bytes.size()));
    }

    TempHome home_;
    std::unique_ptr<PtyLink> link_;
};

TEST_F(ReplyHandler, TakesOnlyAQueueOfExactlyOneAnswer)
{
    // 14-bit join of the data bytes: 0x02 << 7 | 0x2C = 256 + 44 = 300.
    Bytes answer = WithSum({0x81, 0x00, 0x02, 0x02, 0x2C}); // parameter 2 = 300, 14-bit
    // The five frame bytes without the checksum.
    Arrive(Bytes(answer.begin(), answer.begin() + 5));
    EXPECT_EQ(SerialComInt(nullptr, 0), 0);
    EXPECT_EQ(GetInQLen(kCom), 5) << "an incomplete answer stays queued";
    // The checksum plus one stray byte gives 7 queued bytes, one more than an answer.
    Arrive({answer[5], 0x00});
    EXPECT_EQ(SerialComInt(nullptr, 0), 0);
    EXPECT_EQ(GetInQLen(kCom), 7) << "a queue longer than one answer is not read";
    EXPECT_EQ(Record().replyPending, 1);

    // Emptied so the next answer is the only thing queued.
    FlushInQ(kCom);
    // `out_OK` is expected to rise by exactly one for the accepted answer.
    int ok = out_OK;
    Arrive(answer);
    EXPECT_EQ(SerialComInt(nullptr, 0), 1);
    ConnectInfo ci = Record();
    EXPECT_EQ(ci.replyNumber, 2);
    EXPECT_EQ(ci.replyValue, 300);
    EXPECT_EQ(ci.replyPending, 0);
    EXPECT_EQ(ci.replyError2, 0);
    EXPECT_EQ(GetInQLen(kCom), 0);
    EXPECT_EQ(out_OK, ok + 1);
}

TEST_F(ReplyHandler, BadAnswersAreFlushedAndTakeNothing)
{
    struct Case {
        const char *name;
        int wide;
        Bytes frame;
        int result;
    };
    Bytes badSum = WithSum({0x81, 0x00, 0x02, 0x00, 0x05});
    // Flipping bit 0 of the checksum leaves the frame intact but its sum wrong.
    badSum[5] ^= 0x01;
    const Case cases[] = {
        {"bad checksum", 0, badSum, -1},
        {"no start bit", 0, WithSum({0x01, 0x00, 0x02, 0x00, 0x05}), -15},
        {"read answer without bit 0", 0, WithSum({0x80, 0x00, 0x02, 0x00, 0x05}), -11},
        {"device saw a bad checksum", 0, WithSum({0x83, 0x00, 0x02, 0x00, 0x00}), -16},
        // 16-bit: bit 3 is the data-low complement flag, error 1 sits in bits 2..1
        {"16-bit device error 1 beside a complement flag", 1,
         WithSum({0x8B, 0x00, 0x02, 0x00, 0x05}), -16},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The width is set before the frame arrives, since it decides how the first byte's bits
        // are read.
        Set(&ConnectInfo::protocol16Bit, c.wide);
        Arrive(c.frame);
        EXPECT_EQ(SerialComInt(nullptr, 0), c.result);
        ConnectInfo ci = Record();
        EXPECT_EQ(ci.replyPending, 1);
        EXPECT_EQ(ci.replyNumber, -1);
        EXPECT_EQ(ci.replyValue, -1);
        // An empty queue after each case shows the bad frame was flushed rather than left for the
        // next read.
        EXPECT_EQ(GetInQLen(kCom), 0);
    }
}

TEST_F(ReplyHandler, DeviceErrorTwoIsAnAnswerWithTheErrorMarked)
{
    struct Case {
        const char *name;
        int wide;
        Bytes frame;
        int number, value;
    };
    // 0x85 has bits 2..1 = 10 (error 2); in 0x8D bit 3 is also set, so the low byte 0x10 reads as
    // 0x10 ^ 0xFF = 0xEF.
    const Case cases[] = {
        {"14-bit", 0, WithSum({0x85, 0x00, 0x1E, 0x00, 0x00}), 30, 0},
        // A value with its low byte complemented must not hide the error.
        {"16-bit beside a complement flag", 1, WithSum({0x8D, 0x00, 0x05, 0x00, 0x10}), 5, 0xEF},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Set(&ConnectInfo::protocol16Bit, c.wide);
        // Set again each round because the previous accepted answer cleared it.
        Set(&ConnectInfo::replyPending, 1);
        Arrive(c.frame);
        EXPECT_EQ(SerialComInt(nullptr, 0), 1);
        ConnectInfo ci = Record();
        EXPECT_EQ(ci.replyError2, 1);
        EXPECT_EQ(ci.replyPending, 0);
        EXPECT_EQ(ci.replyNumber, c.number);
        EXPECT_EQ(ci.replyValue, c.value);
    }
    // The next good answer clears the mark.
    Arrive(WithSum({0x81, 0x00, 0x05, 0x00, 0x10}));
    EXPECT_EQ(SerialComInt(nullptr, 0), 1);
    EXPECT_EQ(Record().replyError2, 0);
}

TEST_F(ReplyHandler, AnswerToParameterOneDecidesTheFrameWidth)
{
    struct Case {
        const char *name;
        int wideBefore;
        Bytes frame;
        int number, value, wideAfter;
    };
    // 0x89 sets bit 3, marking a 16-bit device, and its low byte 0x1B reads as 0xE4; 0x81 leaves
    // bit 3 clear, so the answer counts as 14-bit.
    const Case cases[] = {
        {"14-bit device", 1, WithSum({0x81, 0x00, 0x01, 0x00, 0x64}), 1, 100, 0},
        {"16-bit device, data low sent complemented", 0, WithSum({0x89, 0x00, 0x01, 0x00, 0x1B}),
         1, 0xE4, 1},
        // 14-bit join: 0x09 << 7 | 0x52 = 1234.
        {"14-bit device number 1234", 0, WithSum({0x81, 0x00, 0x01, 0x09, 0x52}), 1, 1234, 0},
        {"14-bit device where a 16-bit one was", 1, WithSum({0x81, 0x00, 0x01, 0x09, 0x52}), 1,
         1234, 0},
        {"other parameters leave the width", 0, WithSum({0x91, 0x00, 0x02, 0x00, 0x05}), 2, 5, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Set(&ConnectInfo::protocol16Bit, c.wideBefore);
        Arrive(c.frame);
        EXPECT_EQ(SerialComInt(nullptr, 0), 1);
        ConnectInfo ci = Record();
        EXPECT_EQ(ci.replyNumber, c.number);
        EXPECT_EQ(ci.replyValue, c.value);
        EXPECT_EQ(ci.protocol16Bit, c.wideAfter);
    }
}

TEST_F(ReplyHandler, WriteEchoIsNotCheckedForTheReadBit)
{
    // With 1 as the second argument the frame is taken although bit 0 of 0x80 is clear; 0x04 << 7
    // | 0x58 = 600.
    Arrive(WithSum({0x80, 0x00, 0x14, 0x04, 0x58})); // parameter 20 = 600
    EXPECT_EQ(SerialComInt(nullptr, 1), 1);
    EXPECT_EQ(Record().replyValue, 600);
}

TEST_F(ReplyHandler, BusAnswersFromTheLinksAddressOnly)
{
    Set(&ConnectInfo::busAddress, 5);
    // Bus frames carry the address in the second byte, then two number bytes and two data bytes;
    // only the address byte differs between these two.
    Bytes fromFive = WithSum({0x81, 0x05, 0x00, 0x01, 0x00, 0x64}, true);
    Bytes fromSix = WithSum({0x81, 0x06, 0x00, 0x01, 0x00, 0x65}, true);

    Arrive(Bytes(fromFive.begin(), fromFive.end() - 1));
    // Without its checksum the bus frame is not yet an answer.
    EXPECT_EQ(SerialComInt_RS485(nullptr, 0), 0);
    Arrive({fromFive.back()});
    EXPECT_EQ(SerialComInt_RS485(nullptr, 0), 1);
    EXPECT_EQ(Record().replyValue, 100);
    EXPECT_EQ(Record().replyPending, 0);

    Set(&ConnectInfo::replyPending, 1);
    Arrive(fromSix);
    // A foreign address gives -2, and the frame is flushed, not left queued.
    EXPECT_EQ(SerialComInt_RS485(nullptr, 0), -2);
    EXPECT_EQ(Record().replyPending, 1) << "another device's answer is not taken";
    EXPECT_EQ(GetInQLen(kCom), 0);

    Bytes badSum = fromFive;
    badSum.back() ^= 0x01;
    Arrive(badSum);
    EXPECT_EQ(SerialComInt_RS485(nullptr, 0), -1);
    EXPECT_EQ(GetInQLen(kCom), 0);
}

TEST_F(ReplyHandler, BusEchoIsSkippedUnexamined)
{
    Set(&ConnectInfo::busAddress, 5);
    // With `echoActive` set, the handler skips the adapter's copy of the request before it reads
    // the answer.
    Set(&ConnectInfo::echoActive, 1);
    Bytes answer = WithSum({0x85, 0x05, 0x00, 0x1E, 0x00, 0x00}, true); // error 2
    // Seven bytes, the length of a bus answer, but without a start bit, so only skipping can get
    // past it.
    Bytes echoed = {0x00, 0x7F, 0x13, 0x00, 0x00, 0x00, 0x01};         // not a frame
    Arrive(echoed);
    EXPECT_EQ(SerialComInt_RS485(nullptr, 0), 0) << "the echo alone is not an answer";
    Arrive(answer);
    EXPECT_EQ(SerialComInt_RS485(nullptr, 0), 1);
    ConnectInfo ci = Record();
    EXPECT_EQ(ci.replyNumber, 30);
    EXPECT_EQ(ci.replyError2, 1);
    EXPECT_EQ(ci.replyPending, 0);
}

} // namespace
