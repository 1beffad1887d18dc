#pragma once
// What the RS-232 and RS-485 link tests share: the two links as a table
// (worker, device key, limits, frame width), a fixture that starts the
// device simulator on a real pseudo-terminal and hands the worker list jobs,
// and the look-ups in what the simulator saw.
#include <gtest/gtest.h>

#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <set>
#include <fstream>
#include <map>
#include <ostream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/fenmora.h"
#include "connection/CtrlConnectivityFunct.h"
#include "connection/comm.h"
#include "connection/rs232thread.h"
#include "connection/rs485thread.h"
#include "connection/threadsafe_vars.h"
#include "devsim/devsim.h"
#include "record_support.h"
#include "support/thread_state.h"
#include "support/time_scale.h"
#include "platform/serial/rs232.h"
#include "platform/serial/support/pty_link.h"
#include "platform/ui/userint.h"
#include "platform/util/paths.h"

namespace serial_link {

constexpr int kStepBefore = 10; // sequencer step set before a job

// One link kind and what tells it from the other.
struct Link {
    const char *name;
    devsim::Mode mode;
    int com;
    int device;         // the device's key in the simulator (kSingle or a bus address)
    int address;        // nextBusAddress of a connection to it
    int readErrorLimit; // failures in a row that a read job survives: it fails
                        // at the next (RS-232 at the 6th, RS-485 at the 4th)
    int wordBits;       // how two words join
    bool countsLostLinks;
    const char *writeAllTitle; // pop-up title of a failed write-all job
    bool idleAbortStopsSequencer; // an abort of an idle link sets step 0
    bool tokenWhileConnecting;    // the connect job's passes offer the token
};

// Failure messages name the link.
inline void PrintTo(const Link &link, std::ostream *os)
{
    *os << link.name;
}

inline const Link kRs232{"Rs232", devsim::Mode::Rs232_14Bit, 21, devsim::kSingle, 255,
                         5, 14, true, "Error rs232!", false, false};
// Bus addresses of the two devices on the RS-485 bus.
constexpr int kDevA = 3;
constexpr int kDevB = 9;
inline const Link kRs485{"Rs485", devsim::Mode::Rs485, 31, kDevA, kDevA,
                         3, 16, false, "Error rs485!", true, true};

inline std::map<int, devsim::Param> Table(std::initializer_list<std::pair<const int, unsigned>> values)
{
    std::map<int, devsim::Param> table;
    for (const auto &[number, value] : values)
        table[number].value = value;
    return table;
}

inline ParaListEntry Entry(int number, uint32_t flags = LF_UNAVAILABLE, int value = 0)
{
    return ParaListEntry{number, value, flags};
}

// Requests for one parameter number of one device among the simulator's
// exchanges.
inline int RequestsFor(const devsim::Simulator &sim, devsim::Mode mode, int device, unsigned number)
{
    int n = 0;
    for (const devsim::Exchange &x : sim.Exchanges())
        if (x.address == device && devsim::ParseRequest(mode, x.request.data()).number == number)
            ++n;
    return n;
}

// Requests since the simulator's exchanges were last cleared.
inline long Sent(const devsim::Simulator &sim)
{
    return static_cast<long>(sim.Exchanges().size());
}

class LinkFixture : public ::testing::Test {
protected:
    explicit LinkFixture(const Link &link) : link_(link) {}

    void SetUp() override
    {
        setenv("VELTRANO_MACHINE_DIR", home_.path().c_str(), 1);
        ASSERT_EQ(CreateThreadSafeVariablesAndLocks(), 0);
        InitStrucToConnectInfo();
        ComInfo *info = GetPointerTostrCOMInfo();
        info->usedPortTextSize = UsedPortTextSize;
        info->pUsedPortText = usedPortText_;
        info->usedPort = -1;
        ReleasePointerTostrCOMInfo();
        SetUsedInfo(-1, 255, 0);

        // The log goes to the working directory.
        oldDir_ = std::filesystem::current_path();
        std::filesystem::current_path(home_.path());
        ASSERT_EQ(OpenComLog(), 0);

        panel10 = NewPanel(0, "Parameter", 0, 0, 400, 600);
        ASSERT_GT(panel10, 0);
        ASSERT_EQ(NewCtrl(panel10, CTRL_TREE, PANEL10_TREE, "", 0, 0), PANEL10_TREE);
        InsertTreeColumn(panel10, PANEL10_TREE, -1, "Value");
        InsertTreeItem(panel10, PANEL10_TREE, VAL_CHILD, -1, VAL_LAST, "Device:", nullptr, 0);
        SetTreeCellAttribute(panel10, PANEL10_TREE, 0, 1, ATTR_LABEL_TEXT, ConnectText().c_str());
    }

    void TearDown() override
    {
        StopWorker();
        if (timerID > 0)
            DiscardAsyncTimer(timerID);
        timerID = 0;
        sims_.clear();
        DiscardPanel(panel10);
        panel10 = 0;
        CloseComLog();
        std::filesystem::current_path(oldDir_);
        DiscardThreadSafeVariablesAndLocks();
    }

    std::string ConnectText() const { return "CONNECT COM " + std::to_string(link_.com); }

    // The link's device with table: a single device, or the bus with it at
    // its address and a second device at kDevB; the other addresses stay
    // silent.
    devsim::Simulator &StartLinkDevice(std::map<int, devsim::Param> table, bool pace = false)
    {
        devsim::Options o;
        o.mode = link_.mode;
        o.portDir = PortDirectory();
        o.com = link_.com;
        o.pace = pace;
        o.devices[link_.device].params = std::move(table);
        if (link_.mode == devsim::Mode::Rs485)
            o.devices[kDevB].params = Table({{1, 4321}, {2, 65}, {20, 0xABCD}, {21, 0x0123}});
        return StartSimulator(o);
    }

    devsim::Simulator &StartSimulator(const devsim::Options &o)
    {
        sims_.push_back(std::make_unique<devsim::Simulator>(o));
        std::string error;
        EXPECT_TRUE(sims_.back()->Start(&error)) << error;
        return *sims_.back();
    }

    // The table of the twin tests: identity, a two-word value at 20/21 and
    // a value at 40 that fit both frame widths.
    devsim::Simulator &StartLinkDevice() { return StartLinkDevice(Table({{1, 1234}, {2, 56}, {3, 7}, {20, 3}, {21, 9}, {40, 0x1234}})); }

    int RequestsFor(const devsim::Simulator &sim, unsigned number) const
    {
        return serial_link::RequestsFor(sim, link_.mode, link_.device, number);
    }

    int JoinedWords(unsigned high, unsigned low) const { return static_cast<int>((high << link_.wordBits) + low); }

    static bool Linked(const ConnectInfo &ci)
    {
        return ci.linkUp == 1 && ci.timerStep == 1 && ci.jobRunning == JobNone;
    }

    bool IsRs485() const { return link_.mode == devsim::Mode::Rs485; }

    // Starts the link's worker towards port com at address.
    void StartWorker(int com, int address, int echoActive = 0)
    {
        Change([&](ConnectInfo &ci) {
            ci.nextPort = com;
            ci.nextBusAddress = address;
            ci.echoActive = echoActive;
        });
        const std::set<pid_t> before = Tasks();
        if (IsRs485())
            SwitchToRS485(0);
        else
            SwitchToRS232(0);
        // The switch starts the worker on a thread of its own.
        workerTid_ = 0;
        for (pid_t tid : Tasks())
            if (before.count(tid) == 0)
                workerTid_ = tid;
    }
    void StartWorker() { StartWorker(link_.com, link_.address); }

    // The threads of this process.
    static std::set<pid_t> Tasks()
    {
        std::set<pid_t> tasks;
        for (const auto &entry : std::filesystem::directory_iterator("/proc/self/task"))
            tasks.insert(static_cast<pid_t>(std::stol(entry.path().filename().string())));
        return tasks;
    }

    // The worker's thread waits in a lock (twice in a row, so that a lock
    // taken in passing does not count), within a bound only a worker that
    // never waits there reaches.
    bool WorkerWaitsInLock() const
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(test_time::Scaled(20));
        int seen = 0;
        while (std::chrono::steady_clock::now() < end) {
            seen = workerTid_ != 0 && ThreadWaitsInLock(workerTid_) ? seen + 1 : 0;
            if (seen >= 2)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    // The worker thread's processor time so far, in seconds.
    double WorkerCpuSeconds() const
    {
        std::ifstream in("/proc/self/task/" + std::to_string(workerTid_) + "/stat");
        std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::istringstream fields(stat.substr(stat.rfind(')') + 2));
        std::string field;
        long ticks = 0;
        // state is field 3 of the line; utime and stime are 14 and 15
        for (int k = 3; k <= 15 && fields >> field; ++k)
            if (k >= 14)
                ticks += std::stol(field);
        return double(ticks) / double(sysconf(_SC_CLK_TCK));
    }

    void StopWorker() const
    {
        if (IsRs485())
            StopLinkWorker(&g_RS485_Existing, &rs485ThreadId);
        else
            StopLinkWorker(&g_RS232_Existing, &rs232ThreadId);
    }

    void Connect()
    {
        StartWorker();
        ASSERT_TRUE(WaitForRecord(Linked, 20000)) << "no link on COM" << link_.com;
    }

    // Hands the worker a list job and waits until it completed (true) or
    // failed and dropped the link (false).
    static bool RunJob(int job, std::vector<ParaListEntry> &list, int timeoutMs = 20000)
    {
        Change([&](ConnectInfo &ci) {
            ci.timerStep = kStepBefore;
            ci.pList = list.data();
            ci.listCount = static_cast<int>(list.size());
            ci.jobRequest = job;
        });
        // A failed job sets step 0 and the worker goes on to connect again:
        // a device that answers at once is linked again (step 1) within
        // milliseconds, quicker than a loaded machine may look.
        bool ended = WaitForRecord(
            [job](const ConnectInfo &ci) {
                return (ci.timerStep == kStepBefore + 1 && ci.jobRunning == JobNone) ||
                       (ci.timerStep == 0 && ci.linkUp == 0) ||
                       ((ci.timerStep == 0 || ci.timerStep == 1) && ci.jobRunning != job);
            },
            timeoutMs);
        EXPECT_TRUE(ended) << "job " << job << " did not end";
        // The list belongs to the test again.
        std::vector<ParaListEntry> copy;
        Change([&](ConnectInfo &ci) {
            copy.assign(ci.pList, ci.pList + ci.listCount);
            ci.pList = nullptr;
            ci.listCount = 0;
        });
        list = copy;
        return Record().timerStep == kStepBefore + 1;
    }

    static void Abort()
    {
        Change([](ConnectInfo &ci) {
            ci.abortRequest = 1;
            ci.linkUp = 1;
        });
    }

    // True when nobody holds the port: it can be opened here.
    bool PortFree() const { return PortFree(link_.com); }
    static bool PortFree(int com)
    {
        if (OpenComConfig(com, "", 9600, 0, 8, 1, 512, 512) != 0)
            return false;
        CloseCom(com);
        return true;
    }

    static std::string RootText()
    {
        char text[128] = {};
        GetTreeCellAttribute(panel10, PANEL10_TREE, 0, 1, ATTR_LABEL_TEXT, text, sizeof text);
        return text;
    }
    static int RootImage()
    {
        int image = -1;
        GetTreeItemAttribute(panel10, PANEL10_TREE, 0, ATTR_COLLAPSED_IMAGE_INDEX, &image);
        return image;
    }

    static void SetScanRunning(int running)
    {
        GetPointerTostrCOMInfo()->scanRunning = running;
        ReleasePointerTostrCOMInfo();
    }

    // True when the worker gives the token back each time a scan thread
    // took it (within a bound that only a worker that stopped offering it
    // reaches, however loaded the machine).
    static bool TokenComesBack()
    {
        for (int round = 0; round < 3; ++round) {
            SetenThreadToDo(0);
            auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(test_time::Scaled(20));
            while (GetenThreadToDo() == 0 && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            if (GetenThreadToDo() == 0)
                return false;
        }
        return true;
    }

    std::string LogText() const
    {
        std::ifstream in(std::filesystem::path(home_.path()) / ComLogFileName, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }

    const Link &link_;
    pid_t workerTid_ = 0; // the thread of the worker started last
    TempHome home_;
    std::filesystem::path oldDir_;
    char usedPortText_[UsedPortTextSize] = {};
    std::vector<std::unique_ptr<devsim::Simulator>> sims_;
};

} // namespace serial_link
