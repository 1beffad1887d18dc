// Load time of a configuration file in two languages, for 500, 5000 and
// 20000 parameters (or the counts given as arguments), with the growth from
// the second count to the third.
#include "model/file_funct.h"
#include "model/parameter_model.h"
#include "platform/registry/registry.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int kValueTexts = 3; // per fifth parameter
const char *kLanguages[] = {"Deutsch", "English"};

std::string Configuration(int parameters)
{
    const int extra = (parameters / 5) * kValueTexts;
    std::string s;
    // Every line ends in CR LF, empty lines included.
    auto line = [&s](const std::string &text) { s += text + "\r\n"; };
    line("Konfig-File_v0.1");
    line("");
    line("[Geraet]");
    line("Bench_Device");
    line("12");
    line("34");
    line(std::to_string(parameters));
    line(std::to_string(extra));
    line("");
    line("[System]");
    line("4B45595A");
    line("");
    line("[Protokoll]");
    line("QVMR_16-Bit");
    line("");
    line("[Sprachen]");
    for (const char *l : kLanguages)
        line(l);
    line("");
    for (const char *l : kLanguages) {
        line(std::string("[Pnamen_") + l + "]");
        for (int p = 1; p <= parameters; ++p) {
            line(std::to_string(p) + "\tParameter name number " + std::to_string(p) + " " + l);
            if (p % 5 == 0)
                for (int v = 0; v < kValueTexts; ++v)
                    line(std::to_string(p) + "." + std::to_string(v) + "\tValue text " + std::to_string(v));
        }
        line("");
    }
    for (const char *l : kLanguages) {
        line(std::string("[Hilfe_") + l + "]");
        for (int p = 1; p <= parameters; ++p)
            line(std::to_string(p) + "\tHelp text of parameter " + std::to_string(p) +
                 ":\\nsecond line with a \\\\ backslash");
        line("");
    }
    line("[Parameter]");
    for (int p = 1; p <= parameters; ++p) {
        // A multiple of 5 gets 0x204 even when it is also a multiple of 7, since the 5 test comes
        // first: parameter 35 gets 0x204, parameter 14 gets 0x100, parameter 13 gets 0x200.
        const int flags = (p % 5 == 0) ? 0x204 : (p % 7 == 0 ? 0x100 : 0x200);
        line(std::to_string(p) + "\t-1000\t1000\t0\t0.1\t" + std::to_string(flags) + "\tA\t2\t" +
             std::to_string(p));
    }
    line("");
    line("[Pfile]");
    line("101");
    line("");
    line("[FMem]");
    // One [FMem] entry every 100 parameters from 1. For 500 parameters that is 1, 101, …, 401, all
    // with a second field of 1. Parameter 501 is the first with 2.
    for (int p = 1; p <= parameters; p += 100)
        line(std::to_string(p) + " " + std::to_string(p / 500 + 1));
    line("");
    line("[Lparameter]");
    line("999");
    line("");
    return s;
}

// Fastest load of the runs in milliseconds; negative when a load failed.
double LoadTime(const fs::path &root, int parameters, int runs)
{
    const std::string bytes = Configuration(parameters);
    // The file is truncated for each size, so a smaller configuration never keeps bytes of a
    // larger one measured before it.
    std::ofstream(root / "0012003401.ozc", std::ios::binary | std::ios::trunc) << bytes;
    std::vector<double> ms;
    // The first load of a size also grows the heap to it; it is not counted.
    for (int run = -1; run < runs; ++run) {
        // Declared inside the loop, so each run passes OpenConfigFile the same name, whatever an
        // earlier call did with the buffer.
        char name[CONFIG_NAME_WIDTH] = "0012003499.ozc";
        auto start = std::chrono::steady_clock::now();
        int result = OpenConfigFile(name, nullptr);
        auto end = std::chrono::steady_clock::now();
        if (result != 0) {
            std::fprintf(stderr, "load of %d parameters failed\n", parameters);
            return -1;
        }
        if (run >= 0)
            ms.push_back(std::chrono::duration<double, std::milli>(end - start).count());
    }
    // After sorting, front() is the fastest run and ms[size/2] the median. With 20 runs that is
    // index 10, the upper of the two middle values.
    std::sort(ms.begin(), ms.end());
    std::printf("configuration load: %6d parameters, %d languages, %8zu bytes, %d list entries: "
                "min %8.2f ms, median %8.2f ms (%d runs)\n",
                parameters, static_cast<int>(sizeof kLanguages / sizeof *kLanguages), bytes.size(),
                amountReadWriteables, ms.front(), ms[ms.size() / 2], runs);
    return ms.front();
}

} // namespace

int main(int argc, char **argv)
{
    std::vector<int> counts;
    // atoi yields 0 for an argument that is not a number, and that 0 is measured as a count.
    for (int i = 1; i < argc; ++i)
        counts.push_back(std::atoi(argv[i]));
    if (counts.empty())
        counts = {500, 5000, 20000};

    std::random_device rd;
    // A random suffix keeps concurrent or leftover runs from sharing a folder.
    const fs::path root = fs::temp_directory_path() / ("veltrano_bench_" + std::to_string(rd()));
    fs::create_directories(root / "home");
    setenv("VELTRANO_HOME", (root / "home").c_str(), 1);
    setenv("VELTRANO_MACHINE_DIR", (root / "machine").c_str(), 1);
    // The configuration path points at root, the folder LoadTime writes the file into.
    RegWriteString(HKEY_CURRENT_USER, "Software\\KestrovaleWerke\\Veltrano\\ConfPath", "Configuration_Path",
                   root.c_str());

    std::vector<double> times;
    int status = 0;
    for (int n : counts) {
        // Counts above 5000 get 10 timed runs, others 20, each after one untimed warm-up load.
        const double t = LoadTime(root, n, n > 5000 ? 10 : 20);
        // A failed size stops the loop, so later counts are not measured and the process exits
        // with 1.
        if (t < 0) {
            status = 1;
            break;
        }
        times.push_back(t);
    }
    // Only the second and third counts enter the growth line. For example, 5000 parameters in 2 ms
    // and 20000 in 8 ms give x4.00 for four times the parameters.
    if (status == 0 && times.size() >= 3)
        std::printf("configuration load growth %d -> %d parameters: x%.2f (fastest runs; target <= 4.5), "
                    "%d parameters in %.2f ms (target <= 30)\n",
                    counts[1], counts[2], times[2] / times[1], counts[1], times[1]);
    fs::remove_all(root);
    return status;
}
