// Time of the parameter-tree rebuild and refresh, and of the online and fault
// fills, for configurations of 500, 5000 and 20000 parameters (or the counts
// given as arguments) in 50 groups, with the growth from the second count to
// the third.
#include "app/device.h"
#include "app/fenmora.h"
#include "app/listboxtools.h"
#include "app/panels.h"
#include "connection/threadsafe_vars.h"
#include "model/file_funct.h"
#include "model/parameter_model.h"
#include "platform/registry/registry.h"
#include "platform/ui/userint.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int kGroups = 50;
constexpr int kValueTexts = 3; // per fifth parameter

// Bits are OR'ed onto 0x200, so one parameter can carry several. Parameter 550 is a multiple of 5,
// 11 and 50 and gets 0x306.
int Flags(int p)
{
    int flags = 0x200;
    if (p % 5 == 0)
        flags |= 0x004; // value texts
    if (p % 11 == 0)
        flags |= 0x002; // service
    if (p % 13 == 0)
        flags |= 0x008; // two words
    if (p % 50 == 0)
        flags |= 0x100; // online
    if (p % 100 == 1)
        flags |= 0x400; // fault memory
    return flags;
}

std::string Configuration(int parameters)
{
    // 5000 parameters give 1000 × 3 = 3000 value-text lines, the count written in the header.
    const int extra = (parameters / 5) * kValueTexts;
    std::string s;
    auto line = [&s](const std::string &text) { s += text + "\r\n"; };
    for (const char *l : {"Konfig-File_v0.1", "", "[Geraet]", "Bench_Device", "12", "34"})
        line(l);
    line(std::to_string(parameters));
    line(std::to_string(extra));
    for (const char *l : {"", "[System]", "4B45595A", "", "[Protokoll]", "QVMR_16-Bit", "", "[Sprachen]", "English",
                          "", "[Pnamen_English]"})
        line(l);
    for (int p = 1; p <= parameters; ++p) {
        line(std::to_string(p) + "\tParameter name number " + std::to_string(p));
        if (p % 5 == 0)
            for (int v = 0; v < kValueTexts; ++v)
                line(std::to_string(p) + "." + std::to_string(v) + "\tValue text " + std::to_string(v));
    }
    line("");
    line("[Hilfe_English]");
    for (int p = 1; p <= parameters; ++p)
        line(std::to_string(p) + "\tHelp text of parameter " + std::to_string(p));
    line("");
    line("[Parameter]");
    for (int p = 1; p <= parameters; ++p)
        line(std::to_string(p) + "\t-1000\t1000\t0\t0.1\t" + std::to_string(Flags(p)) + "\tA\t3\t" +
             std::to_string(p));
    line("");
    for (const char *l : {"[Pfile]", "101", "", "[FMem]"})
        line(l);
    for (int p = 1; p <= parameters; p += 100)
        line(std::to_string(p) + " " + std::to_string(p / 500 + 1));
    line("");
    line("[PGrp_English]");
    // Group starts step by parameters / kGroups, rounded down: 500 parameters give starts 0, 10,
    // …, 490.
    for (int g = 0; g < kGroups; ++g)
        line(std::to_string(g * (parameters / kGroups)) + " Group " + std::to_string(g));
    line("");
    return s;
}

// Milliseconds of the fastest, median and slowest of runs calls; returns the
// fastest.
double Time(const char *what, int runs, const std::function<void()> &call)
{
    // Needs runs ≥ 1: front() and the median index read the sorted vector.
    std::vector<double> ms;
    // The first call of a size also grows the heap to it; it is not counted.
    for (int run = -1; run < runs; ++run) {
        const auto start = std::chrono::steady_clock::now();
        call();
        const auto end = std::chrono::steady_clock::now();
        if (run >= 0)
            ms.push_back(std::chrono::duration<double, std::milli>(end - start).count());
    }
    std::sort(ms.begin(), ms.end());
    std::printf("  %-28s min %8.2f ms, median %8.2f ms, max %8.2f ms (%d runs)\n", what, ms.front(),
                ms[ms.size() / 2], ms.back(), runs);
    return ms.front();
}

// The figures that the growth line compares.
struct Figures {
    double load = 0, rebuild = 0, refresh = 0, online = 0, fault = 0;
};

bool Measure(const fs::path &root, int parameters, Figures *f)
{
    std::printf("tree fill: %d parameters\n", parameters);
    std::ofstream(root / "0012003401.ozc", std::ios::binary | std::ios::trunc) << Configuration(parameters);
    bool loaded = true;
    // loaded is AND-ed, so once a load fails the remaining runs skip OpenConfigFile and the
    // failure is reported after timing.
    f->load = Time("load with the online and fault rows", 5, [&loaded] {
        char name[CONFIG_NAME_WIDTH] = "0012003499.ozc";
        loaded = loaded && OpenConfigFile(name, nullptr) == 0;
    });
    if (!loaded) {
        std::fprintf(stderr, "load of %d parameters failed\n", parameters);
        return false;
    }
    // After the last load, every entry loses LF_UNAVAILABLE and gets a value of 0, 1 or 2, so the
    // fills below have values to show.
    for (std::size_t i = 0; i < pParalist.size(); ++i) {
        pParalist[i].listFlags &= ~LF_UNAVAILABLE;
        pParalist[i].digitValue = static_cast<std::int32_t>(i % 3);
    }
    // These set amtOnlPar and amtFltPar from the loaded list. They must run after the load and
    // before the online and fault fills, which take those counts.
    CheckOnlineParameter(lVar, panel8, &amtOnlPar, 0);
    CheckFaultParameter(lVar, panel7, &amtFltPar, nullptr, 0);

    std::printf("  %d groups, %d online values, %d fault values\n", kGroups, amtOnlPar, amtFltPar);
    const int runs = parameters > 5000 ? 3 : 10;
    // Modes 3 and 1 are labelled user and administrator mode. The administrator rebuild runs last,
    // so the row count and the refresh act on its tree.
    f->rebuild = Time("rebuild, user mode", runs, [] { FillListTree(panel10, 3, lVar, 0); });
    Time("rebuild, administrator mode", runs, [] { FillListTree(panel10, 1, lVar, 0); });
    int rows = 0;
    GetNumListItems(panel10, PANEL10_TREE, &rows);
    std::printf("  %d items in the tree\n", rows);
    // The last argument 1 selects the refresh, as against 0 for the rebuilds above.
    f->refresh = Time("refresh", runs, [] { FillListTree(panel10, 1, lVar, 1); });
    f->online = Time("online fill", 30, [] { FillOnlineList(pOnlineValues.data(), amtOnlPar, panel8, PANEL8_TREE); });
    f->fault = Time("fault fill with ordering", 30,
                    [] { FillOnlineList(ptrFaultValues.data(), amtFltPar, panel7, PANEL7_TREE); });
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    std::vector<int> counts;
    for (int i = 1; i < argc; ++i)
        counts.push_back(std::atoi(argv[i]));
    if (counts.empty())
        counts = {500, 5000, 20000};

    std::random_device rd;
    const fs::path root = fs::temp_directory_path() / ("veltrano_bench_tree_" + std::to_string(rd()));
    fs::create_directories(root / "home");
    setenv("VELTRANO_HOME", (root / "home").c_str(), 1);
    setenv("VELTRANO_MACHINE_DIR", (root / "machine").c_str(), 1);
    RegWriteString(HKEY_CURRENT_USER, "Software\\KestrovaleWerke\\Veltrano\\ConfPath", "Configuration_Path",
                   root.c_str());

    CreateThreadSafeVariablesAndLocks();
    InitStrucToConnectInfo();
    // The panels must exist before Measure fills them. They are discarded at the end, before the
    // shared records go.
    BuildTreePanels(0);
    std::vector<Figures> figures;
    int status = 0;
    for (int n : counts) {
        Figures f;
        if (!Measure(root, n, &f)) {
            status = 1;
            break;
        }
        figures.push_back(f);
    }
    // Each figure of the third count is divided by that of the second, with the same 4.5 target
    // for every one.
    if (status == 0 && figures.size() >= 3) {
        const Figures &a = figures[1], &b = figures[2];
        std::printf("tree growth %d -> %d parameters (fastest runs): load x%.2f, rebuild x%.2f, refresh x%.2f, "
                    "online fill x%.2f, fault fill x%.2f (target <= 4.5 each)\n",
                    counts[1], counts[2], b.load / a.load, b.rebuild / a.rebuild, b.refresh / a.refresh,
                    b.online / a.online, b.fault / a.fault);
    }

    DiscardTreePanels();
    DiscardThreadSafeVariablesAndLocks();
    fs::remove_all(root);
    return status;
}
