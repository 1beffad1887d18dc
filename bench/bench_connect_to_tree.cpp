// Time from the start of a connection until the parameter tree is filled,
// for a device of 500 parameters at 9600 baud (the simulator paces its
// bytes), through the real worker, the real sequencer timer and the
// headless user-interface model. Printed beside the wire time of all
// exchanges, and beside the least time that the sequencer's hand-overs add
// to it.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "bench_support.h"
#include "app/device.h"
#include "app/fenmora.h"
#include "app/listboxtools.h"
#include "connection/rs232thread.h"
#include "connection/threadsafe_vars.h"
#include "devsim/devsim.h"
#include "model/parameter_model.h"
#include "platform/registry/registry.h"
#include "platform/ui/uidriver.h"
#include "platform/ui/userint.h"
#include "platform/util/asynctimer.h"
#include "platform/util/paths.h"
#include "platform/util/utility.h"

namespace fs = std::filesystem;

namespace {

constexpr int kParameters = 500;
constexpr int kCom = 4;
// 120 bits at 9600 bit/s is 12.5 ms per exchange.
constexpr double kExchangeWire = 0.0125; // 6 + 6 bytes of 10 bits at 9600 baud
constexpr int kHandOverTicks = 5;        // steps 1, 3, 4, 5 and 7 each take a tick

std::string Configuration()
{
    std::string s;
    auto line = [&s](const std::string &text) { s += text + "\r\n"; };
    for (const char *l : {"Konfig-File_v0.1", "", "[Geraet]", "Bench_Drive", "12", "34"})
        line(l);
    line(std::to_string(kParameters));
    line("0");
    for (const char *l : {"", "[System]", "4B45595A", "", "[Protokoll]", "QVMR_14-Bit", "",
                          "[Sprachen]", "English", "", "[Pnamen_English]"})
        line(l);
    for (int p = 1; p <= kParameters; ++p)
        line(std::to_string(p) + "\tParameter " + std::to_string(p));
    line("");
    line("[Hilfe_English]");
    for (int p = 1; p <= kParameters; ++p)
        line(std::to_string(p) + "\tHelp of parameter " + std::to_string(p));
    line("");
    line("[Parameter]");
    for (int p = 1; p <= kParameters; ++p) {
        const int flags = p <= 3 ? 0x2 : 0x200;
        line(std::to_string(p) + "\t0\t16383\t0\t0.1\t" + std::to_string(flags) + "\tV\t3\t" +
             std::to_string(p));
    }
    for (const char *l : {"", "[Pfile]", "101", ""})
        line(l);
    return s;
}

// Creates the global panels and trees that the application code fills: panel10's parameter tree
// with Value and Unit columns, and the online and fault trees on two tab pages of panel1.
void BuildMainWindow()
{
    panel1 = NewPanel(0, "Veltrano", 0, 0, 600, 800);
    panel10 = NewPanel(panel1, "Parameter", 0, 0, 400, 500);
    NewCtrl(panel10, CTRL_TREE, PANEL10_TREE, "", 0, 0);
    InsertTreeColumn(panel10, PANEL10_TREE, -1, "Value");
    InsertTreeColumn(panel10, PANEL10_TREE, -1, "Unit");
    InsertTreeItem(panel10, PANEL10_TREE, VAL_CHILD, -1, VAL_LAST, kDeviceRootLabel, nullptr, 0);
    InsertTreeItem(panel10, PANEL10_TREE, VAL_CHILD, -1, VAL_LAST, kParameterHeadLabel, nullptr, 0);
    panel8 = NewPanel(panel1, "Online", 0, 0, 200, 300);
    NewCtrl(panel8, CTRL_TREE, PANEL8_TREE, "", 0, 0);
    InsertTreeItem(panel8, PANEL8_TREE, VAL_CHILD, -1, VAL_LAST, "Online Values:", nullptr, 0);
    panel7 = NewPanel(panel1, "Fault", 0, 0, 200, 300);
    NewCtrl(panel7, CTRL_TREE, PANEL7_TREE, "", 0, 0);
    InsertTreeItem(panel7, PANEL7_TREE, VAL_CHILD, -1, VAL_LAST, kErrorMemoryLabel, nullptr, 0);
    // Canvas control 2 must exist before EasyTab_ConvertFromCanvas turns it into the tab control.
    NewCtrl(panel1, CTRL_CANVAS, 2, "", 0, 0);
    tabCtrl = EasyTab_ConvertFromCanvas(panel1, 2);
    const int pages[] = {panel8, panel7};
    EasyTab_AddPanels(panel1, tabCtrl, 1, pages, 2);
    DisplayPanel(panel1);
}

// Done only once the sequencer has reached StepCyclic and the parameter tree holds an item whose
// value is kParameters, the last parameter written.
bool TreeFilled()
{
    ConnectInfo ci = GetstrToConnectInfo();
    if (ci.timerStep < StepCyclic)
        return false;
    // Starts at -1, so a search that finds nothing leaves the tree counted as not filled.
    int row = -1;
    GetTreeItemFromValue(panel10, PANEL10_TREE, VAL_ALL, 0, kParameters, &row);
    return row >= 0;
}

} // namespace

int main()
{
    // mkdtemp rewrites the XXXXXX in place, so the template must be a writable array.
    char tmpl[] = "/tmp/veltrano_bench_XXXXXX";
    if (!mkdtemp(tmpl))
        return 1;
    const fs::path root = tmpl;
    setenv("VELTRANO_HOME", (root / "home").c_str(), 1);
    setenv("VELTRANO_MACHINE_DIR", (root / "machine").c_str(), 1);
    setenv("VELTRANO_PORTS", "links", 1);
    fs::create_directories(root / "home");
    fs::create_directories(root / "machine");
    fs::create_directories(root / "conf");
    fs::create_directories(PortDirectory());
    std::ofstream(root / "conf" / "0012003400.ozc", std::ios::binary) << Configuration();
    RegWriteString(HKEY_CURRENT_USER, "Software\\KestrovaleWerke\\Veltrano\\ConfPath",
                   "Configuration_Path", (root / "conf").c_str());

    CreateThreadSafeVariablesAndLocks();
    InitStrucToConnectInfo();
    pConfig = std::make_unique<ConfigFileHeader>();
    lVar = 0;
    admin = 1;
    auto driver = std::make_unique<ui::UiDriver>();
    BuildMainWindow();

    devsim::Options o;
    o.mode = devsim::Mode::Rs232_14Bit;
    o.portDir = PortDirectory();
    o.com = kCom;
    o.baud = 9600;
    o.pace = true;
    for (int p = 1; p <= kParameters; ++p)
        o.devices[devsim::kSingle].params[p].value = static_cast<unsigned>(p * 7 % 16384);
    o.devices[devsim::kSingle].params[1].value = 12;
    o.devices[devsim::kSingle].params[2].value = 34;
    devsim::Simulator sim(o);
    std::string error;
    if (!sim.Start(&error)) {
        std::fprintf(stderr, "simulator: %s\n", error.c_str());
        return 1;
    }

    ConnectInfo *ci = GetPointerTostrToConnectInfo();
    ci->nextPort = kCom;
    ci->nextBusAddress = 255;
    ReleasePointerTostrToConnectInfo();
    // The sequencer timer must run before SwitchToRS232, because TreeFilled waits on ci.timerStep,
    // which only advances through the steps.
    timerID = NewAsyncTimer(SequencerInterval, -1, 1, MyTimer, nullptr);

    const double start = Timer();
    SwitchToRS232(0);
    bool filled = false;
    // filled is assigned inside the condition, so when the 60 s run out it keeps the result of the
    // last check. Each pass lets the UI driver run one unit.
    while (Timer() - start < 60.0 && !(filled = TreeFilled()))
        driver->RunFor(1);
    const double elapsed = Timer() - start;
    // Read before sim.Stop so the counts and timestamps cover exactly the connection just
    // measured.
    const long exchanges = sim.Requests();
    const bench::SimulatorTimes own = bench::SimulatorTimesOf(sim.Exchanges());

    // The timer is discarded first, so no sequencer tick runs during teardown. The worker's quit
    // flag is then set under wMutualExcl, as the worker reads it.
    DiscardAsyncTimer(timerID);
    CmtGetLock(wMutualExcl);
    g_RS232_Existing = 1;
    CmtReleaseLock(wMutualExcl);
    if (rs232ThreadId)
        CmtReleaseThreadPoolFunctionID(DEFAULT_THREAD_POOL_HANDLE, rs232ThreadId);
    sim.Stop();
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing.
    fs::remove_all(root, ec);
    if (!filled) {
        std::printf("the tree was not filled within 60 s\n");
        return 1;
    }

    // An answer is taken when its last byte arrives, the probe's too.
    const double wire = exchanges * kExchangeWire;
    // For example, 1000 exchanges give 12.5 s of wire time, plus five SequencerInterval ticks for
    // the hand-overs.
    const double least = kHandOverTicks * SequencerInterval + wire;
    std::printf("connect to filled tree, %d parameters at 9600 baud\n", kParameters);
    std::printf("  exchanges                 %ld\n", exchanges);
    std::printf("  measured                  %.3f s\n", elapsed);
    std::printf("  wire time of exchanges    %.3f s\n", wire);
    std::printf("  wire and sequencer ticks  %.3f s\n", least);
    std::printf("  connect to tree / wire    %.3f (target <= 1.1)\n", elapsed / wire);
    std::printf("  measured / least          %.3f\n", elapsed / least);
    std::printf("  simulator's own exchange  %.2f ms (wire %.2f ms), turn-around %.2f ms\n", own.exchangeMs,
                kExchangeWire * 1000, own.turnaroundMs);
    return 0;
}
