// The drivers against a pseudo-terminal linked as COM3: what the senders
// put on the line, and the blocking exchanges against scripted answers.
#include "platform/serial/rs232.h"
#include "platform/serial/support/pty_link.h"
#include "protocol/QVMR_RS485.h"
#include "protocol/qvmr.h"
#include "platform/ui/uimodel.h"
#include "protocol/qvmr_16Bit.h"
#include "support/frame_cases.h"
#include "support/port_lock_holder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <thread>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// COM3 is the port the pseudo-terminal is linked as. COM4, at kPort + 1, has no link, which is how
// the tests get ComErrNoPortFound.
const int kPort = 3;

class Drivers : public ::testing::Test {
protected:
    void SetUp() override
    {
        // com and com_RS485 are globals shared by all tests. They are reset so that port 0 means
        // none opened yet.
        com = ComSettings{0, 0, 0, 8, 1, 0};
        com_RS485 = ComSettings{0, 0, 0, 8, 1, 0};
    }
    // The return value is ignored, so closing a port that was never opened does no harm here.
    void TearDown() override { CloseCom(kPort); }

    // Nothing more arrived at the device.
    void expectQuietLine() { EXPECT_TRUE(pty.receive(1, 30).empty()); }

    // A device that takes one request of requestLength bytes and sends reply.
    std::thread device(size_t requestLength, Frame reply)
    {
        // reply is captured by value, so the thread does not depend on the caller's frame. request
        // is written by the thread and may be read only after join. An empty reply stands for a
        // device that never answers.
        return std::thread([this, requestLength, reply] {
            request = pty.receive(requestLength);
            if (!reply.empty())
                pty.send(reply);
        });
    }

    TempHome home;
    PtyLink pty{kPort};
    Frame request;
};

// Picks the send-only request for the case's form and direction. Status has no sender, and -100
// marks that case.
int send(const FrameCase &c)
{
    unsigned int address = static_cast<unsigned int>(c.address);
    switch (c.form) {
    case Form::Bit14:
        return c.readWrite == QVMR_READ ? QVMR_ParameterLesenIntr(address)
                                        : QVMR_Parameter_SchreibenIntr(address, c.data);
    case Form::Bit16:
        return c.readWrite == QVMR_READ ? QVMR_Parameter_Lesen_Intr_16Bit(address)
                                        : QVMR_Parameter_SchreibenIntr_16Bit(address, c.data);
    case Form::Bus:
        return c.readWrite == QVMR_READ
                   ? QVMR_Parameter_Lesen_RS485(static_cast<unsigned int>(c.bus), address)
                   : QVMR_Parameter_Schreiben_RS485(static_cast<unsigned int>(c.bus), address, c.data);
    case Form::Status:
        break;
    }
    return -100;
}

TEST_F(Drivers, SendOnlyRequestsPutTheFrameOnTheLine)
{
    // QVMR_Init records port, baud rate and time-out in com; a time-out of 1.0 is stored as 1.
    ASSERT_EQ(QVMR_Init(kPort, 9600, 0, 1.0), 0);
    EXPECT_EQ(com.port, kPort);
    EXPECT_EQ(com.baudrate, 9600);
    EXPECT_EQ(com.timeout, 1);
    for (const FrameCase &c : frameCases()) {
        // Bus frames need the RS485 open further down, and status frames have no sender, so both
        // are skipped here.
        if (c.form == Form::Bus || c.form == Form::Status)
            continue;
        EXPECT_EQ(send(c), 0) << c.what;
        EXPECT_EQ(pty.receive(c.bytes.size()), c.bytes) << c.what;
    }
    expectQuietLine();

    // The port is closed before the bus open. A port this process already holds is refused, as
    // OpenRefusesBadTimeOutsAndLeavesAPortHeldElsewhere shows.
    ASSERT_EQ(CloseCom(kPort), 0);
    ASSERT_EQ(QVMR_Init_RS485(kPort, 9600, 0, 1.0), 0);
    EXPECT_EQ(com_RS485.port, kPort);
    for (const FrameCase &c : frameCases()) {
        if (c.form != Form::Bus)
            continue;
        EXPECT_EQ(send(c), 0) << c.what;
        EXPECT_EQ(pty.receive(c.bytes.size()), c.bytes) << c.what;
    }
    expectQuietLine();
}

TEST_F(Drivers, RefusedRequestsSendNothing)
{
    // No port opened yet, then a failed open: every module says not open.
    EXPECT_EQ(QVMR_ParameterLesenIntr(1), -3);
    EXPECT_EQ(QVMR_Parameter_Lesen_Intr_16Bit(0), -1); // the address is checked first
    // Before any open, the 14-bit senders report -3 and the 16-bit and bus senders -2. Addresses
    // are checked before the port, so address 0 or 0x10000 gives -1.
    EXPECT_EQ(QVMR_Parameter_Lesen_Intr_16Bit(1), -2);
    EXPECT_EQ(QVMR_Parameter_Lesen_RS485(1, 0x10000), -1);
    EXPECT_EQ(QVMR_Parameter_Lesen_RS485(128, 1), -2);
    EXPECT_EQ(QVMR_Init(kPort + 1, 9600, 0, 1.0), ComErrNoPortFound);
    // The failed open of COM4 leaves com.port at 0.
    EXPECT_EQ(com.port, 0);
    EXPECT_EQ(QVMR_Parameter_SchreibenIntr(1, 5), -3);
    EXPECT_EQ(QVMR_Parameter_SchreibenIntr_16Bit(1, 5), -2);
    EXPECT_EQ(QVMR_Init_RS485(kPort + 1, 9600, 0, 1.0), ComErrNoPortFound);
    EXPECT_EQ(QVMR_Parameter_Schreiben_RS485(1, 1, 5), -2);

    // Both records on one port.
    ASSERT_EQ(QVMR_Init_RS485(kPort, 9600, 0, 1.0), 0);
    ASSERT_EQ(CloseCom(kPort), 0);
    ASSERT_EQ(QVMR_Init(kPort, 9600, 0, 1.0), 0);
    // The 14-bit senders refuse addresses 0 and 1000 with -2, reads and writes alike, and nothing
    // reaches the line.
    EXPECT_EQ(QVMR_ParameterLesenIntr(0), -2);
    EXPECT_EQ(QVMR_ParameterLesenIntr(1000), -2);
    EXPECT_EQ(QVMR_Parameter_SchreibenIntr(1000, 1), -2);
    EXPECT_EQ(QVMR_Parameter_SchreibenIntr_16Bit(0, 1), -1);
    // Once the bus port is recorded, bus address 128 gives -3, where it gave -2 before any open.
    EXPECT_EQ(QVMR_Parameter_Lesen_RS485(128, 1), -3);
    EXPECT_EQ(QVMR_Parameter_Schreiben_RS485(1, 0x10000, 1), -1);
    expectQuietLine();

    // The 16-bit senders send the low 16 bits of any address.
    EXPECT_EQ(QVMR_Parameter_Lesen_Intr_16Bit(0x10001), 0);
    EXPECT_EQ(pty.receive(6), (Frame{0x81, 0x00, 0x01, 0x00, 0x00, 0x02}));
}

TEST_F(Drivers, SendingDropsLeftOversOfAnEarlierExchange)
{
    ASSERT_EQ(QVMR_Init(kPort, 9600, 0, 1.0), 0);
    pty.send({0x81, 0x00, 0x01, 0x00, 0x00});
    // Polls for up to 200 × 5 ms = 1 s until the five stray bytes are in the input queue.
    for (int i = 0; i < 200 && GetInQLen(kPort) < 5; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(GetInQLen(kPort), 5);
    // The send empties the input queue before writing, so the stray bytes cannot mix with a later
    // answer.
    EXPECT_EQ(QVMR_ParameterLesenIntr(1), 0);
    EXPECT_EQ(GetInQLen(kPort), 0);
    EXPECT_EQ(pty.receive(6).size(), 6u);
}

TEST_F(Drivers, OpenAppliesWholeSecondsOfItsTimeOut)
{
    // A device that answers after 1.5 s: late for the 1 s the open applies
    // (1.9 cut to whole seconds), in time for the library's default.
    ASSERT_EQ(QVMR_Init(kPort, 9600, 0, 1.9), 0);
    EXPECT_EQ(com.timeout, 1);
    const Frame answer = {0x81, 0x00, 0x64, 0x00, 0x05, 0x6A};
    std::thread late([this, answer] {
        request = pty.receive(6);
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        pty.send(answer);
    });
    int data = 0;
    EXPECT_EQ(QVMR_Parameter_Lesen(100, &data, 0), -4);
    late.join();
    // The answer did come: the time-out, not a silent line, cut the read.
    for (int i = 0; i < 400 && GetInQLen(kPort) < 6; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(GetInQLen(kPort), 6);

    // Argument 0 closes the port without a popup. The 16-bit close then reports that no port is
    // open.
    EXPECT_EQ(QVMR_Close(0), 0);
    EXPECT_EQ(com.port, kPort); // a close keeps the number
    EXPECT_EQ(QVMR_Close_16Bit(0), ComErrPortNotOpen);
    EXPECT_EQ(QVMR_ParameterLesenIntr(1), 0); // the failed write is not reported
    expectQuietLine();
    // The port reopens at once, so the close above released it.
    EXPECT_EQ(OpenComConfig(kPort, "", 9600, 0, 8, 1, 512, 512), 0);
}

TEST_F(Drivers, OpenRefusesBadTimeOutsAndLeavesAPortHeldElsewhere)
{
    // A negative time-out, NaN, infinity and 1e300 are all refused by both modules, and both port
    // records stay 0.
    for (double bad : {-1.0, std::nan(""), HUGE_VAL, 1e300}) {
        EXPECT_EQ(QVMR_Init(kPort, 9600, 0, bad), ComErrInvalidParameter) << bad;
        EXPECT_EQ(com.port, 0) << bad;
        EXPECT_EQ(QVMR_Init_RS485(kPort, 9600, 0, bad), ComErrInvalidParameter) << bad;
        EXPECT_EQ(com_RS485.port, 0) << bad;
    }
    // A port this process holds (a scan thread's) stays as it is.
    ASSERT_EQ(OpenComConfig(kPort, "", 9600, 0, 8, 1, 512, 512), 0);
    EXPECT_EQ(QVMR_Init(kPort, 9600, 0, 1.0), ComErrCannotOpen);
    EXPECT_EQ(QVMR_Init_RS485(kPort, 9600, 0, 1.0), ComErrCannotOpen);
    // The held port is left open: a byte written to it still reaches the pty.
    EXPECT_EQ(ComWrt(kPort, "\x01", 1), 1);
    EXPECT_EQ(pty.receive(1), Frame{1});
}

TEST_F(Drivers, BlockingFourteenBitExchanges)
{
    ASSERT_EQ(QVMR_Init(kPort, 9600, 0, 1.0), 0);
    // The 0.2 s time-out keeps the "no answer" case short.
    SetComTime(kPort, 0.2);
    const Frame readOf100 = {0x81, 0x00, 0x64, 0x00, 0x00, 0x65};
    struct Case {
        const char *what;
        Frame reply;
        int result;
        int data;
    };
    // data must stay 99 on every failure: -17 when the device refuses the parameter, -1 for a bad
    // checksum, -5 for a short answer, -4 for none.
    const Case cases[] = {
        {"value -1", {0x81, 0x00, 0x64, 0x7F, 0x7F, 0x63}, 0, -1},
        {"unknown parameter", {0x85, 0x00, 0x64, 0x00, 0x00, 0x69}, -17, 99},
        {"bad checksum", {0x81, 0x00, 0x64, 0x7F, 0x7F, 0x00}, -1, 99},
        {"short answer", {0x81, 0x00, 0x64}, -5, 99},
        {"no answer", {}, -4, 99},
    };
    for (const Case &c : cases) {
        // sent is pre-filled, and sent[6] staying 0 shows that exactly six request bytes are
        // copied into it.
        unsigned char sent[QVMR_FRAME_BUFFER] = {0xEE};
        unsigned char answer[QVMR_FRAME_BUFFER] = {};
        int data = 99;
        std::thread dev = device(6, c.reply);
        EXPECT_EQ(QVMR_Parameter_Lesen_Test(100, &data, 1, sent, answer), c.result) << c.what;
        dev.join();
        EXPECT_EQ(request, readOf100) << c.what;
        EXPECT_EQ(Frame(sent, sent + 6), readOf100) << c.what;
        EXPECT_EQ(sent[6], 0) << c.what;
        EXPECT_EQ(data, c.data) << c.what;
        // The answer buffer is compared only when the reply has full length.
        if (c.reply.size() == 6) {
            EXPECT_EQ(Frame(answer, answer + 6), c.reply) << c.what;
        }
    }

    const Frame write = {0x80, 0x07, 0x67, 0x07, 0x68, 0x5D};
    std::thread dev = device(6, write);
    EXPECT_EQ(QVMR_Parameter_Schreiben(999, 1000), 0);
    dev.join();
    EXPECT_EQ(request, write);
    // Address 0 is refused with -2, and nothing goes out on the line.
    EXPECT_EQ(QVMR_Parameter_Lesen(0, nullptr, 0), -2);
    expectQuietLine();
}

TEST_F(Drivers, BlockingStatusRead)
{
    ASSERT_EQ(QVMR_Init(kPort, 9600, 0, 1.0), 0);
    const Frame reply = {0xC1, 0x00, 0x01, 0x7F, 0x7F, 0x20, 0x00, 0x00, 0x05, 0x65};
    // A 3-byte request is answered with 10 bytes, which the read decodes into four values.
    std::thread dev = device(3, reply);
    int values[4] = {};
    unsigned char sent[QVMR_FRAME_BUFFER], answer[QVMR_FRAME_BUFFER];
    EXPECT_EQ(QVMR_Status_Lesen_Test(1, values, 0, 1, 0, 0, sent, answer), 0);
    dev.join();
    EXPECT_EQ(request, (Frame{0xC1, 0x01, 0x42}));
    EXPECT_EQ(Frame(answer, answer + 10), reply);
    EXPECT_EQ(values[0], 1);
    EXPECT_EQ(values[1], -1);
    EXPECT_EQ(values[2], 0x1000);
    EXPECT_EQ(values[3], 5);
    // A first argument of 6 or 0 is refused with -2.
    EXPECT_EQ(QVMR_Status_Lesen(6, values, 0, 0, 0, 0), -2);
    EXPECT_EQ(QVMR_Status_Lesen(0, values, 0, 0, 0, 0), -2);
}

TEST_F(Drivers, BlockingSixteenBitAndBusExchanges)
{
    ASSERT_EQ(QVMR_Init(kPort, 9600, 0, 1.0), 0);
    const Frame readOf300 = {0x81, 0x01, 0x2C, 0x00, 0x00, 0x2E};
    int data = 0;
    std::thread dev = device(6, {0x99, 0x01, 0x2C, 0x00, 0x00, 0x46});
    EXPECT_EQ(QVMR_Parameter_Lesen_16Bit(300, &data, 1), 0);
    dev.join();
    EXPECT_EQ(request, readOf300);
    EXPECT_EQ(data, -1);
    // Unknown parameter reported together with the data-low flag.
    dev = device(6, {0x9D, 0x01, 0x2C, 0x00, 0x00, 0x4A});
    EXPECT_EQ(QVMR_Parameter_Lesen_16Bit(300, &data, 1), -17);
    dev.join();
    // The blocking 16-bit write refuses address 0 with -2, where the send-only one gave -1.
    EXPECT_EQ(QVMR_Parameter_Schreiben_16Bit(0, 1), -2);

    ASSERT_EQ(CloseCom(kPort), 0);
    ASSERT_EQ(QVMR_Init_RS485(kPort, 9600, 0, 1.0), 0);
    unsigned char sent[QVMR_FRAME_BUFFER], answer[QVMR_FRAME_BUFFER];
    dev = device(7, {0x81, 0x05, 0x00, 0x01, 0x00, 0x2A, 0x20});
    EXPECT_EQ(QVMR_Parameter_Lesen_Test_RS485(5, 1, &data, sent, answer, 0), 0);
    dev.join();
    EXPECT_EQ(request, (Frame{0x81, 0x05, 0x00, 0x01, 0x00, 0x00, 0x76}));
    EXPECT_EQ(data, 42);
    dev = device(7, {0x81, 0x05, 0x00, 0x01, 0x00, 0x2A, 0x21});
    // The same answer with only its last byte changed makes the bus read return -6.
    EXPECT_EQ(QVMR_Parameter_Lesen_Test_RS485(5, 1, &data, sent, answer, 0), -6);
    dev.join();

    const Frame write = {0x98, 0x01, 0x01, 0x2C, 0x00, 0x00, 0x35};
    dev = device(7, write);
    EXPECT_EQ(QVMR_Parameter_Schreiben_Test_RS485(1, 300, -1, sent, answer), 0);
    dev.join();
    EXPECT_EQ(Frame(sent, sent + 7), write);
    // The write succeeds only when the echo matches. A changed last byte gives -1, and the answer
    // buffer keeps the bad echo.
    Frame badEcho = write;
    badEcho[6] = 0x36;
    dev = device(7, badEcho);
    EXPECT_EQ(QVMR_Parameter_Schreiben_Test_RS485(1, 300, -1, sent, answer), -1);
    dev.join();
    EXPECT_EQ(Frame(answer, answer + 7), badEcho);
    // Bus address 128 is refused with -3 before anything is exchanged, so no device thread is
    // needed.
    EXPECT_EQ(QVMR_Parameter_Schreiben_Test_RS485(128, 300, -1, sent, answer), -3);
}

TEST_F(Drivers, ReceiveCallbacksFillTheirRecords)
{
    ASSERT_EQ(QVMR_Init(kPort, 9600, 0, 1.0), 0);
    SetComTime(kPort, 0.2);
    struct Case {
        const char *what;
        Frame answer;
        int status;
    };
    const Case cases16[] = {
        {"good", {0x99, 0x01, 0x2C, 0x00, 0x00, 0x46}, 0},
        {"bad checksum", {0x99, 0x01, 0x2C, 0x00, 0x00, 0x47}, -3},
        {"device error", {0x9B, 0x01, 0x2C, 0x00, 0x00, 0x48}, -16},
        {"short", {0x99, 0x01}, -1},
        {"none", {}, -2},
    };
    // Each answer is queued on the line before the receive callback runs. received is set in every
    // case, and status tells the cases apart. Here a bad checksum gives -3, where the blocking
    // read gave -1.
    for (const Case &c : cases16) {
        ReceiveRecord record = {};
        // Sign 1 makes the 16-bit data read signed, so the good answer's data comes out as -1.
        record.sign = 1;
        if (!c.answer.empty())
            pty.send(c.answer);
        QVMR_Parameter_Empfangen_16Bit(kPort, 1, &record);
        EXPECT_EQ(record.received, 1) << c.what;
        EXPECT_EQ(record.status, c.status) << c.what;
        if (c.status == 0) {
            EXPECT_EQ(record.address, 300);
            EXPECT_EQ(record.data, -1);
        }
    }

    ReceiveRecordRS485 bus = {};
    pty.send({0x81, 0x05, 0x00, 0x01, 0x00, 0x2A, 0x20});
    QVMR_Parameter_Empfangen_RS485(kPort, 1, &bus);
    EXPECT_EQ(bus.status, 0);
    EXPECT_EQ(bus.busAddress, 5);
    EXPECT_EQ(bus.address, 1);
    EXPECT_EQ(bus.data, 42);
}

TEST_F(Drivers, PopupsOnlyWhenAsked)
{
    ui::ResetModel();
    auto responder = std::make_shared<ui::ScriptedResponder>();
    ui::SetPopupResponder(responder);
    // One answer is queued for each of the four popups expected below.
    for (int i = 0; i < 4; ++i)
        responder->Queue(ui::PopupAnswer{true, {}, 0});

    // With popup argument 0 these calls report only their codes, and nothing is shown.
    EXPECT_EQ(QVMR_Init(kPort + 1, 9600, 0, 1.0), ComErrNoPortFound);
    EXPECT_EQ(read_header(QVMR_READ, QVMR_PARAMETER, 0x85, 0), -17);
    EXPECT_TRUE(responder->Shown().empty());

    EXPECT_EQ(QVMR_Init(kPort + 1, 9600, 1, 1.0), ComErrNoPortFound);
    EXPECT_EQ(QVMR_Init_RS485(kPort + 1, 9600, 1, 1.0), ComErrNoPortFound);
    EXPECT_EQ(read_header_RS485(QVMR_READ, QVMR_PARAMETER, 0x80, 1), -11);
    // com.port is set to COM4 by hand, so the close names COM4 and reports it as not open.
    com.port = kPort + 1;
    EXPECT_EQ(QVMR_Close(1), ComErrPortNotOpen);

    auto shown = responder->Shown();
    ASSERT_EQ(shown.size(), 4u);
    for (const auto &popup : shown)
        EXPECT_EQ(popup.title, "ERROR");
    // The literal is split after \xb6 because a hex escape takes every hex digit that follows, and
    // the "f" of "ffnet" would be taken into it.
    EXPECT_EQ(shown[0].message,
              "COM4 konnte nicht ge\xc3\xb6" "ffnet werden.\nFehlercode: -6\n\"No serial port found\"");
    EXPECT_EQ(shown[1].message,
              "COM4 konnte nicht ge\xc3\xb6" "ffnet werden.\nFehlercode: -6\n\"No serial port found\"");
    EXPECT_EQ(shown[2].message, "Bit0 nicht gesetzt\n(Funktion: LESEN_RS485)");
    EXPECT_EQ(shown[3].message,
              "COM4 konnte nicht geschlossen werden.\nFehlercode: -3\n\"Port is not open\"");
    ui::SetPopupResponder(nullptr);
    ui::ResetModel();
}

// Another process's lock file on the port: the pop-up says which file and
// pid hold it, not just "Cannot open port".
TEST_F(Drivers, ARefusedOpenNamesTheLockFileAndItsPid)
{
    // The test is skipped when no writable lock directory exists to hold a lock file.
    if (access(TestLockDirectory().c_str(), W_OK) != 0)
        GTEST_SKIP() << "no writable lock directory";
    PortLockHolder holder(pty.slaveName());
    const std::string &lockFile = holder.File();
    const std::string &pid = holder.Pid();

    ui::ResetModel();
    auto responder = std::make_shared<ui::ScriptedResponder>();
    ui::SetPopupResponder(responder);
    responder->Queue(ui::PopupAnswer{true, {}, 0});
    // The refused open's message must end with the lock file's path and the pid stored in it.
    EXPECT_EQ(QVMR_Init(kPort, 9600, 1, 1.0), ComErrCannotOpen);
    auto shown = responder->Shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].message, "COM3 konnte nicht ge\xc3\xb6" "ffnet werden.\nFehlercode: -7\n"
                                "\"Cannot open port\"\nlock file " + lockFile + " held by pid " + pid);
    ui::SetPopupResponder(nullptr);
    ui::ResetModel();
}

}
