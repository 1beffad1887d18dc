// The scan's frames, which answers it takes, the device list's bound and
// the waits for the link worker's token, against a scripted device on a
// pseudo-terminal.
#include "connection/CtrlConnectivity.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "connection/comm.h"
#include "connection/threadsafe_vars.h"
#include "devsim/devsim.h"
#include "platform/serial/rs232.h"
#include "platform/serial/rs232_testing.h"
#include "platform/serial/support/pty_link.h"
#include "platform/ui/uimodel.h"
#include "platform/ui/userint.h"

namespace {

using devsim::BuildFrame;
using devsim::Mode;

Bytes ToBytes(const std::vector<uint8_t> &v) { return Bytes(v.begin(), v.end()); }

// A 16-bit read answer (single device), built by the simulator's own codec.
Bytes Single(unsigned number, unsigned value, int error = 0, bool read = true)
{
    return ToBytes(BuildFrame(Mode::Rs232_16Bit, read, error, 0, number, value));
}

Bytes Bus(int bus, unsigned number, unsigned value)
{
    return ToBytes(BuildFrame(Mode::Rs485, true, 0, bus, number, value));
}

// Parameter number of a request (no complemented bytes in these).
unsigned RequestNumber(const Bytes &r) { return r.size() == 6 ? r[1] * 256u + r[2] : r[2] * 256u + r[3]; }

// Answers each whole request of frameLength bytes with what the script
// returns (nothing when it returns no bytes).
class ScriptedDevice {
public:
    using Script = std::function<Bytes(const Bytes &request)>;

    ScriptedDevice(const PtyLink &pty, size_t frameLength, Script script)
        : pty_(pty), length_(frameLength), script_(std::move(script)), thread_([this] { Run(); })
    {
    }
    ~ScriptedDevice()
    {
        stop_ = true;
        thread_.join();
    }

    std::vector<Bytes> Requests()
    {
        std::lock_guard<std::mutex> g(mutex_);
        return requests_;
    }

    // Requests answered (or left unanswered) so far, and the length of the
    // last answer.
    size_t Handled()
    {
        std::lock_guard<std::mutex> g(mutex_);
        return handled_;
    }
    size_t LastAnswerLength()
    {
        std::lock_guard<std::mutex> g(mutex_);
        return lastAnswerLength_;
    }

private:
    void Run()
    {
        Bytes frame;
        while (!stop_) {
            Bytes b = pty_.receive(1, 10);
            if (b.empty())
                continue;
            if (b[0] & 0x80)
                frame = b;
            else if (!frame.empty())
                frame.push_back(b[0]);
            if (frame.size() == length_) {
                {
                    std::lock_guard<std::mutex> g(mutex_);
                    requests_.push_back(frame);
                }
                Bytes answer = script_(frame);
                if (!answer.empty())
                    pty_.send(answer);
                {
                    std::lock_guard<std::mutex> g(mutex_);
                    ++handled_;
                    lastAnswerLength_ = answer.size();
                }
                frame.clear();
            }
        }
    }

    const PtyLink &pty_;
    size_t length_;
    Script script_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<Bytes> requests_;
    size_t handled_ = 0;
    size_t lastAnswerLength_ = 0;
    std::thread thread_;
};

// The scan's wait for an answer is a few 5 ms polls, each serving the
// user-interface events. On the loop thread a pass is held in its first poll
// for each request until the scripted device has answered and the answer is
// queued, so that a busy machine cannot make a device miss the window.
struct AnswerHold {
    ScriptedDevice *device = nullptr;
    const ComScanItem *item = nullptr;
    size_t handled = 0;
    int heldAddress = -1, heldParameter = -1, heldAgain = -1;

    static void Run(void *data)
    {
        auto *h = static_cast<AnswerHold *>(data);
        if (!h->device)
            return;
        const bool newRequest = h->item->pollCount == 0 &&
                                (h->item->probeAddress != h->heldAddress ||
                                 h->item->probeParameter != h->heldParameter ||
                                 h->item->askedAgain != h->heldAgain);
        if (newRequest) {
            h->heldAddress = h->item->probeAddress;
            h->heldParameter = h->item->probeParameter;
            h->heldAgain = h->item->askedAgain;
            auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (h->device->Handled() <= h->handled && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            h->handled = h->device->Handled();
            const int length = static_cast<int>(h->device->LastAnswerLength());
            while (GetInQLen(h->item->comNumber) < length && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        PostDeferredCall(Run, h);
    }
};

class ScanTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        oldDir_ = std::filesystem::current_path();
        std::filesystem::current_path(home_.path());
        ui::BindLoopThread();
        ASSERT_EQ(CreateThreadSafeVariablesAndLocks(), 0);
        OpenComLog();
        std::snprintf(usedPort_, sizeof usedPort_, "COM-1");
        ComInfo *info = GetPointerTostrCOMInfo();
        info->pUsedPortText = usedPort_;
        info->usedPortTextSize = UsedPortTextSize;
        info->endAddress = 3;
        ReleasePointerTostrCOMInfo();
    }
    void TearDown() override
    {
        CloseCom(kPort);
        CloseComLog();
        DiscardThreadSafeVariablesAndLocks();
        std::filesystem::current_path(oldDir_);
    }

    // One pass on the open test port. On this (the loop) thread the pass
    // waits for each answer of the device given.
    int Pass(int frameLength, ScriptedDevice *device = nullptr)
    {
        if (GetInQLen(kPort) < 0) {
            EXPECT_EQ(OpenComConfig(kPort, "", 9600, 0, 8, 1, 512, 512), 0);
        }
        std::snprintf(item_.comName, sizeof item_.comName, "COM%d", kPort);
        item_.comNumber = kPort;
        item_.frameLength = frameLength;
        if (!device || !ui::OnLoopThread())
            return ScanPortsSearchDevices(&item_);
        AnswerHold hold;
        hold.device = device;
        hold.item = &item_;
        hold.handled = device->Handled();
        PostDeferredCall(AnswerHold::Run, &hold);
        int found = ScanPortsSearchDevices(&item_);
        hold.device = nullptr; // the posted call ends at its next turn
        ProcessSystemEvents();
        return found;
    }

    // A pass on another thread; fails the test instead of hanging it.
    int PassInBackground(int frameLength)
    {
        auto result = std::async(std::launch::async, [this, frameLength] { return Pass(frameLength); });
        if (result.wait_for(std::chrono::seconds(15)) != std::future_status::ready) {
            ADD_FAILURE() << "the pass does not end";
            SetEnd(1);
        }
        return result.get();
    }

    static std::string DeviceList()
    {
        std::string list = GetPointerTopSzComDevList();
        ReleasePointerTopSzComDevList();
        return list;
    }
    static void SetEnd(int end)
    {
        GetPointerTostrCOMInfo()->endRequest = end;
        ReleasePointerTostrCOMInfo();
    }
    static int ScanDone()
    {
        int done = GetPointerTostrCOMInfo()->scanDone;
        ReleasePointerTostrCOMInfo();
        return done;
    }
    static void SetWorker(int rs232Existing)
    {
        CmtGetLock(wMutualExcl);
        g_RS232_Existing = rs232Existing;
        CmtReleaseLock(wMutualExcl);
    }
    static int Token()
    {
        int t = *GetPointerToenThreadToDo();
        ReleasePointerToenThreadToDo();
        return t;
    }
    static void SetToken(int t)
    {
        *GetPointerToenThreadToDo() = t;
        ReleasePointerToenThreadToDo();
    }

    // The waits for the worker are judged by when the program itself wrote
    // its first request (the port's trace): a loaded machine may stretch
    // the test's pauses past the scan's wait limit, so a request written
    // before the worker let the scan go is a fault only when written before
    // that limit had passed since `from`.
    using Clock = std::chrono::steady_clock;
    static std::optional<Clock::time_point> FirstWrite()
    {
        for (const ComTraceEvent &e : ComTrace(kPort))
            if (e.kind == 'w')
                return e.time;
        return std::nullopt;
    }
    // Whether the program read answer in the window of some write of
    // request (the port's trace, up to its next write).
    static bool AnsweredInItsWindow(const Bytes &request, const Bytes &answer)
    {
        const std::string asked(request.begin(), request.end()), wanted(answer.begin(), answer.end());
        std::string read;
        bool window = false;
        for (const ComTraceEvent &e : ComTrace(kPort)) {
            if (e.kind == 'w') {
                window = e.bytes == asked;
                read.clear();
            } else if (e.kind == 'r' && window) {
                read += e.bytes;
                if (read.find(wanted) != std::string::npos)
                    return true;
            }
        }
        return false;
    }
    // A pass off the loop thread (unheld) over a GoodSingle device found it,
    // unless the trace shows an answer of it reaching the program after its
    // window.
    void ExpectSingleFound(int found)
    {
        const bool inTime = AnsweredInItsWindow(Single(1, 0), Single(1, 1234)) &&
                            AnsweredInItsWindow(Single(2, 0), Single(2, 56));
        if (inTime || found != 0) {
            const std::string seen = TraceText() + Log();
            EXPECT_EQ(found, 1) << seen;
            EXPECT_EQ(DeviceList(), "COM4|ADR:NO_BUS|DEVICE:[1234]|FW:[56]|\r\n") << seen;
        }
    }
    static bool AskedAddress(int address)
    {
        for (const ComTraceEvent &e : ComTrace(kPort))
            if (e.kind == 'w' && e.bytes.size() == 7 && e.bytes[1] == address)
                return true;
        return false;
    }
    static std::string TraceText()
    {
        std::string text = "the program's side of COM4:\n";
        for (const ComTraceEvent &e : ComTrace(kPort)) {
            text += e.kind;
            for (unsigned char c : e.bytes) {
                char hex[4];
                std::snprintf(hex, sizeof hex, " %02x", c);
                text += hex;
            }
            text += "\n";
        }
        return text;
    }
    static bool PastWaitLimit(Clock::time_point from, Clock::time_point t)
    {
        return t - from >= std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(ScanTokenWaitLimit));
    }
    static std::string Ms(Clock::time_point from, Clock::time_point t)
    {
        return std::to_string(std::chrono::duration<double, std::milli>(t - from).count()) + " ms";
    }
    std::string Log()
    {
        std::ifstream in(home_.path() + "/" + ComLogFileName, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    static constexpr int kPort = 4;
    TempHome home_;
    std::filesystem::path oldDir_;
    PtyLink pty_{kPort};
    char usedPort_[UsedPortTextSize] = {};
    ComScanItem item_{};
};

// A device answering both numbers correctly on a single line.
Bytes GoodSingle(const Bytes &request)
{
    unsigned n = RequestNumber(request);
    return Single(n, n == 1 ? 1234 : 56);
}

const char *const kFoundSingle = "COM4|ADR:NO_BUS|DEVICE:[1234]|FW:[56]|\r\n";
const char *const kNothingSingle = "COM4|ADR:NO_BUS|DEVICE:NO DEVICE|\r\n";

TEST(ScanFrames, RequestsAndRecords)
{
    struct Case {
        const char *what;
        int kind, bus, number, value;
        Bytes bytes;
    } cases[] = {
        {"single read of 1", 0, 255, 1, 0, {0x81, 0x00, 0x01, 0x00, 0x00, 0x02}},
        {"single read of 2", 0, 255, 2, 0, {0x81, 0x00, 0x02, 0x00, 0x00, 0x03}},
        {"bus read of 1 at 5", 0, 5, 1, 0, {0x81, 0x05, 0x00, 0x01, 0x00, 0x00, 0x76}},
        {"single write -1 to 300", 1, 255, 300, -1, {0x98, 0x01, 0x2C, 0x00, 0x00, 0x45}},
        {"single write 200 to 200", 1, 255, 200, 200, {0xA8, 0x00, 0x37, 0x00, 0x37, 0x16}},
        {"bus write -1 to 300 at 1", 1, 1, 300, -1, {0x98, 0x01, 0x01, 0x2C, 0x00, 0x00, 0x35}},
        {"address 0x8000", 1, 255, 0x8000, 0, {0xC0, 0x7F, 0x00, 0x00, 0x00, 0x3F}},
    };
    for (const Case &c : cases) {
        unsigned char frame[7] = {};
        EXPECT_EQ(SetHeader(c.kind, frame), 0);
        EXPECT_EQ(SetRecord(c.bus, c.number, c.value, frame), 0);
        EXPECT_EQ(SetChecksum(frame, 0, c.bus), 0);
        EXPECT_EQ(Bytes(frame, frame + c.bytes.size()), c.bytes) << c.what;
        EXPECT_EQ(SetChecksum(frame, 1, c.bus), 0) << c.what;

        int number = -1, value = -1;
        EXPECT_EQ(ReadRecord(c.bus, &number, &value, frame, 1), 0) << c.what;
        EXPECT_EQ(number, c.number) << c.what;
        EXPECT_EQ(value, c.value) << c.what;
        if (c.value < 0) {
            ReadRecord(c.bus, &number, &value, frame, 0);
            EXPECT_EQ(value, 0xFFFF) << c.what;
        }
        if (c.bus != 255) {
            EXPECT_EQ(ReadRecord(c.bus + 1, &number, &value, frame, 0), -1) << c.what;
        }
        frame[c.bytes.size() - 1] ^= 0x01;
        EXPECT_EQ(SetChecksum(frame, 1, c.bus), -1) << c.what;
    }
    unsigned char frame[7] = {};
    EXPECT_EQ(SetHeader(2, frame), -1);
    EXPECT_EQ(frame[0], 0);
}

TEST(ScanFrames, HeaderCheck)
{
    struct Case {
        unsigned char header;
        int result;
    } cases[] = {
        {0x81, 0},  {0x89, 0},  // data-low flag alone is no error
        {0xF9, 0},  {0x87, 0},  // all flags; error field 3 means nothing
        {0x83, -1}, {0x85, -1}, // device: bad checksum, unknown number
        {0x8B, -1}, {0x8D, -1}, // the same beside the data-low flag
        {0x01, -1}, {0x80, -1}, // no start bit; not a read answer
    };
    for (const Case &c : cases)
        EXPECT_EQ(CheckHeader(1, c.header), c.result) << std::hex << int(c.header);
}

TEST_F(ScanTest, OnlyAWholeCorrectAnswerForTheNumberAskedIsADevice)
{
    struct Case {
        const char *what;
        std::function<Bytes(const Bytes &)> first; // answer to parameter 1
        bool found;
        size_t requests = 0; // when not 2 found, 1 not: an answer still arriving is asked once more
    } cases[] = {
        {"good, low byte complemented", [](const Bytes &r) { return GoodSingle(r); }, true},
        {"bad checksum",
         [](const Bytes &) {
             Bytes a = Single(1, 1234);
             a.back() ^= 0x01;
             return a;
         },
         false},
        {"another parameter number", [](const Bytes &) { return Single(3, 1234); }, false},
        {"echo of the request", [](const Bytes &r) { return r; }, false},
        {"device number 0", [](const Bytes &) { return Single(1, 0); }, false},
        {"unknown number beside the data-low flag",
         [](const Bytes &) { return Single(1, 1234, devsim::kErrUnknown); }, false},
        {"bad checksum seen by the device", [](const Bytes &) { return Single(1, 5, devsim::kErrChecksum); }, false},
        {"write answer", [](const Bytes &) { return Single(1, 1234, 0, false); }, false},
        {"two frames at once",
         [](const Bytes &r) {
             Bytes a = GoodSingle(r);
             Bytes b = a;
             a.insert(a.end(), b.begin(), b.end());
             return a;
         },
         false},
        {"a stray byte first",
         [](const Bytes &r) {
             Bytes a = GoodSingle(r);
             a.insert(a.begin(), 0x55);
             return a;
         },
         false},
        {"short answer",
         [](const Bytes &r) {
             Bytes a = GoodSingle(r);
             a.pop_back();
             return a;
         },
         false, 2},
    };
    for (const Case &c : cases) {
        *GetPointerTopSzComDevList() = '\0';
        ReleasePointerTopSzComDevList();
        ScriptedDevice device(pty_, 6, [&c](const Bytes &r) {
            return RequestNumber(r) == 1 ? c.first(r) : GoodSingle(r);
        });
        EXPECT_EQ(Pass(ScanFrameSingle, &device), c.found ? 1 : 0) << c.what;
        EXPECT_EQ(DeviceList(), c.found ? kFoundSingle : kNothingSingle) << c.what;
        EXPECT_EQ(device.Requests().size(), c.requests ? c.requests : c.found ? 2u : 1u) << c.what;
        CloseCom(kPort);
    }
    EXPECT_NE(Log().find("CONNECT: COM4|ADR:NO_BUS|DEVICE:[1234]|FW:[56]|\r\n"), std::string::npos);
    EXPECT_NE(Log().find("CtrlConnectivityFunct LINE: 477: THREAD ID: "), std::string::npos);
    EXPECT_NE(Log().find(" PORT: COM4 Device Adr:  NO ADRESS  Para Nr: 1\r\n"), std::string::npos);
}

TEST_F(ScanTest, EchoOfTheSoftwareIdRequestIsNoDevice)
{
    ScriptedDevice device(pty_, 6, [](const Bytes &r) {
        return RequestNumber(r) == 1 ? GoodSingle(r) : r;
    });
    EXPECT_EQ(Pass(ScanFrameSingle, &device), 0);
    EXPECT_EQ(DeviceList(), kNothingSingle);
}

TEST_F(ScanTest, BusPassTakesOnlyTheAddressAsked)
{
    // Address 1 answers as if it were 3; address 2 is a device whose number
    // needs all 16 bits.
    ScriptedDevice device(pty_, 7, [](const Bytes &r) {
        unsigned n = RequestNumber(r);
        if (r[1] == 1)
            return Bus(3, n, n == 1 ? 77 : 1);
        if (r[1] == 2)
            return Bus(2, n, n == 1 ? 40000 : 9);
        return Bytes{};
    });
    EXPECT_EQ(Pass(ScanFrameBus, &device), 1);
    EXPECT_EQ(DeviceList(), "COM4|ADR:[2]|DEVICE:[40000]|FW:[9]|\r\n");
    EXPECT_EQ(ScanDone(), 3);
    EXPECT_EQ(device.Requests().size(), 4u); // 1: number only; 2: both; 3: number only
    EXPECT_NE(Log().find(" PORT: COM4 Device Adr: 3 Para Nr: 1\r\n"), std::string::npos);
    EXPECT_NE(Log().find("CtrlConnectivityFunct LINE: 467: "), std::string::npos);

    EXPECT_EQ(Pass(5), -1);
}

TEST_F(ScanTest, AddressWithoutSoftwareIdIsAskedOnceMoreAndPassedBy)
{
    ScriptedDevice device(pty_, 7, [](const Bytes &r) {
        unsigned n = RequestNumber(r);
        return n == 1 ? Bus(r[1], 1, 10) : Bytes{};
    });
    EXPECT_EQ(Pass(ScanFrameBus, &device), 0);
    EXPECT_EQ(DeviceList(), "COM4|ADR:1-3|DEVICE:NO DEVICE|\r\n");
    std::vector<std::pair<int, unsigned>> asked;
    for (const Bytes &r : device.Requests())
        asked.emplace_back(r[1], RequestNumber(r));
    EXPECT_EQ(asked, (std::vector<std::pair<int, unsigned>>{
                         {1, 1}, {1, 2}, {1, 2}, {2, 1}, {2, 2}, {2, 2}, {3, 1}, {3, 2}, {3, 2}}));
    EXPECT_EQ(ScanDone(), 3);
}

// Address 1 answers late, in address 2's window in place of 2's own answer:
// address 2 is asked once more, address 1 again once 2 is done, and both
// are listed once.
TEST_F(ScanTest, ALateAnswerInAnotherWindowHasBothAddressesAskedAgain)
{
    int asked = 0;
    ScriptedDevice device(pty_, 7, [&asked](const Bytes &r) {
        unsigned n = RequestNumber(r);
        ++asked;
        if (asked == 1)
            return Bytes{}; // address 1's answer comes only with the next request
        if (asked == 2)
            return Bus(1, 1, 501);
        return r[1] == 3 ? Bytes{} : Bus(r[1], n, n == 1 ? 500u + r[1] : r[1]);
    });
    EXPECT_EQ(Pass(ScanFrameBus, &device), 2);
    EXPECT_EQ(DeviceList(), "COM4|ADR:[2]|DEVICE:[502]|FW:[2]|\r\nCOM4|ADR:[1]|DEVICE:[501]|FW:[1]|\r\n");
    std::vector<std::pair<int, unsigned>> requests;
    for (const Bytes &r : device.Requests())
        requests.emplace_back(r[1], RequestNumber(r));
    EXPECT_EQ(requests, (std::vector<std::pair<int, unsigned>>{
                            {1, 1}, {2, 1}, {2, 1}, {2, 2}, {1, 1}, {1, 2}, {3, 1}}));
    EXPECT_EQ(ScanDone(), 3);
}

TEST_F(ScanTest, FullDeviceListDropsTheLineAndSaysSo)
{
    std::string filler(ComDevListSize - 20, 'x');
    char *list = GetPointerTopSzComDevList();
    std::memcpy(list, filler.c_str(), filler.size() + 1);
    ReleasePointerTopSzComDevList();

    {
        ScriptedDevice device(pty_, 6, GoodSingle);
        EXPECT_EQ(Pass(ScanFrameSingle, &device), 1);
        EXPECT_EQ(DeviceList(), filler);
        EXPECT_NE(Log().find("device list full, line dropped: COM4|ADR:NO_BUS|DEVICE:[1234]|FW:[56]|\r\n"),
                  std::string::npos);
    }

    // Exactly filling the last character still fits.
    std::string almost(ComDevListSize - 1 - std::strlen(kNothingSingle), 'y');
    list = GetPointerTopSzComDevList();
    std::memcpy(list, almost.c_str(), almost.size() + 1);
    ReleasePointerTopSzComDevList();
    ScriptedDevice silent(pty_, 6, [](const Bytes &) { return Bytes{}; });
    CloseCom(kPort);
    EXPECT_EQ(Pass(ScanFrameSingle, &silent), 0);
    EXPECT_EQ(DeviceList(), almost + kNothingSingle);
    EXPECT_EQ(DeviceList().size(), ComDevListSize - 1);
}

TEST_F(ScanTest, ProbeWaitsForTheWorkersToken)
{
    ScriptedDevice device(pty_, 6, GoodSingle);
    SetWorker(0);
    SetToken(0);
    ComTraceStart(kPort);
    const Clock::time_point started = Clock::now();
    auto pass = std::async(std::launch::async, [this] { return Pass(ScanFrameSingle); });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const Clock::time_point offered = Clock::now();
    SetToken(1);
    ASSERT_EQ(pass.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    ExpectSingleFound(pass.get());
    const std::optional<Clock::time_point> wrote = FirstWrite();
    ComTraceStop(kPort);
    ASSERT_TRUE(wrote.has_value());
    if (*wrote < offered) {
        EXPECT_TRUE(PastWaitLimit(started, *wrote))
            << "probed without the token: at " << Ms(started, *wrote) << ", offered at " << Ms(started, offered);
    } else {
        EXPECT_EQ(Token(), 0); // taken once for the address
    }
    SetWorker(1);
}

TEST_F(ScanTest, TokenWaitEndsWithoutAWorkerThatOffersIt)
{
    ScriptedDevice device(pty_, 7, [](const Bytes &r) {
        unsigned n = RequestNumber(r);
        return r[1] == 3 ? Bus(3, n, n == 1 ? 300 : 4) : Bytes{};
    });
    // The pass ran on to address 3 and took its device, unless the trace
    // shows an answer of it reaching the program after its window (a
    // loaded machine: the pass runs off the loop thread, unheld).
    const auto judge = [this](int found) {
        const bool inTime = AnsweredInItsWindow(Bus(3, 1, 0), Bus(3, 1, 300)) &&
                            AnsweredInItsWindow(Bus(3, 2, 0), Bus(3, 2, 4));
        const std::string seen = DeviceList() + TraceText() + Log();
        EXPECT_TRUE(AskedAddress(3)) << seen;
        if (inTime || found != 0) {
            EXPECT_EQ(found, 1) << seen;
            EXPECT_EQ(DeviceList(), "COM4|ADR:[3]|DEVICE:[300]|FW:[4]|\r\n") << seen;
        }
    };
    // A worker that never offers (stuck waiting for the scan to end): the
    // first wait gives up and the rest of the pass goes on without it.
    SetWorker(0);
    SetToken(0);
    ComTraceStart(kPort);
    judge(PassInBackground(ScanFrameBus));

    // A worker that ends while the scan waits.
    *GetPointerTopSzComDevList() = '\0';
    ReleasePointerTopSzComDevList();
    ComTraceStart(kPort);
    std::thread end([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        SetWorker(1);
    });
    SetWorker(0);
    judge(PassInBackground(ScanFrameBus));
    end.join();
    ComTraceStop(kPort);
}

TEST_F(ScanTest, EndRequestStopsTheTokenWait)
{
    ScriptedDevice device(pty_, 6, GoodSingle);
    SetWorker(0);
    SetToken(0);
    ComTraceStart(kPort);
    const Clock::time_point started = Clock::now();
    Clock::time_point ended;
    std::thread end([&ended] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ended = Clock::now();
        SetEnd(1);
    });
    const int found = PassInBackground(ScanFrameSingle);
    end.join();
    const std::optional<Clock::time_point> wrote = FirstWrite();
    ComTraceStop(kPort);
    if (wrote && *wrote < ended) {
        // The end came after the scan had given up waiting.
        EXPECT_TRUE(PastWaitLimit(started, *wrote))
            << "probed without the token: at " << Ms(started, *wrote) << ", ended at " << Ms(started, ended);
    } else {
        EXPECT_EQ(found, 0);
        EXPECT_FALSE(wrote.has_value()) << "probed after the end request";
        EXPECT_TRUE(device.Requests().empty());
        EXPECT_EQ(DeviceList(), kNothingSingle);
        EXPECT_EQ(ScanDone(), 0);
    }
    SetWorker(1);
}

TEST_F(ScanTest, LinksPortWaitsWhileTheWorkerConnectsAndForThePortLock)
{
    // The worker's side: its port is open, it is confirming a connection and
    // then holds the port lock for an exchange of its own; no limit ends
    // the wait for the lock.
    ScriptedDevice device(pty_, 6, GoodSingle);
    ASSERT_EQ(OpenComConfig(kPort, "", 9600, 0, 8, 1, 512, 512), 0);
    ComTraceStart(kPort);
    item_.isLinkPort = 1;
    SetWorker(0);
    SetToken(1);
    GetPointerTostrToConnectInfo()->jobRunning = JobConfirmConnect;
    ReleasePointerTostrToConnectInfo();

    const Clock::time_point started = Clock::now();
    auto pass = std::async(std::launch::async, [this] { return Pass(ScanFrameSingle); });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_EQ(CmtGetLock(wMutexActivCom), 0);
    const Clock::time_point locked = Clock::now();
    GetPointerTostrToConnectInfo()->jobRunning = JobReadList;
    ReleasePointerTostrToConnectInfo();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const Clock::time_point released = Clock::now();
    CmtReleaseLock(wMutexActivCom);

    ASSERT_EQ(pass.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    ExpectSingleFound(pass.get());
    EXPECT_GE(GetInQLen(kPort), 0) << "the scan closed the link's port";
    const std::optional<Clock::time_point> wrote = FirstWrite();
    ComTraceStop(kPort);
    ASSERT_TRUE(wrote.has_value()) << "never probed";
    const std::string when = "first write at " + Ms(started, *wrote) + ", lock taken at " + Ms(started, locked) +
                             ", released at " + Ms(started, released);
    if (*wrote < locked)
        EXPECT_TRUE(PastWaitLimit(started, *wrote)) << "probed while the worker connects: " << when;
    else
        EXPECT_GE(*wrote, released) << "probed during the worker's exchange: " << when;
    SetWorker(1);
}

TEST_F(ScanTest, EmptyIncludeListStartsNoThread)
{
    EXPECT_EQ(CtrlConnectivity(0), 0);
    char empty[] = "";
    GetPointerTostrCOMInfo()->pInclComPorts = empty;
    ReleasePointerTostrCOMInfo();
    EXPECT_EQ(CtrlConnectivity(0), 0);
    ComInfo *info = GetPointerTostrCOMInfo();
    EXPECT_EQ(info->scanRunning, 0);
    info->pInclComPorts = nullptr;
    ReleasePointerTostrCOMInfo();
    std::string log = Log();
    EXPECT_EQ(log.find("are runing"), std::string::npos);
    size_t first = log.find("COM-PortThreads are stoped\r\n");
    ASSERT_NE(first, std::string::npos);
    EXPECT_NE(log.find("COM-PortThreads are stoped\r\n", first + 1), std::string::npos);
    EXPECT_EQ(DeviceList(), "");
}

} // namespace
