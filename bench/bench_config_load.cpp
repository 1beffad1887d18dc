// Load time of a configuration file of 5000 parameters in two languages.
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

constexpr int kParameters = 5000;
constexpr int kValueTexts = 3; // per fifth parameter
const char *kLanguages[] = {"Deutsch", "English"};

std::string Configuration()
{
    const int extra = (kParameters / 5) * kValueTexts;
    std::string s;
    auto line = [&s](const std::string &text) { s += text + "\r\n"; };
    line("Konfig-File_v0.1");
    line("");
    line("[Geraet]");
    line("Bench_Device");
    line("12");
    line("34");
    line(std::to_string(kParameters));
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
        for (int p = 1; p <= kParameters; ++p) {
            line(std::to_string(p) + "\tParameter name number " + std::to_string(p) + " " + l);
            if (p % 5 == 0)
                for (int v = 0; v < kValueTexts; ++v)
                    line(std::to_string(p) + "." + std::to_string(v) + "\tValue text " + std::to_string(v));
        }
        line("");
    }
    for (const char *l : kLanguages) {
        line(std::string("[Hilfe_") + l + "]");
        for (int p = 1; p <= kParameters; ++p)
            line(std::to_string(p) + "\tHelp text of parameter " + std::to_string(p) +
                 ":\\nsecond line with a \\\\ backslash");
        line("");
    }
    line("[Parameter]");
    for (int p = 1; p <= kParameters; ++p) {
        const int flags = (p % 5 == 0) ? 0x204 : (p % 7 == 0 ? 0x100 : 0x200);
        line(std::to_string(p) + "\t-1000\t1000\t0\t0.1\t" + std::to_string(flags) + "\tA\t2\t" +
             std::to_string(p));
    }
    line("");
    line("[Pfile]");
    line("101");
    line("");
    line("[Lparameter]");
    line("999");
    line("");
    return s;
}

} // namespace

int main()
{
    std::random_device rd;
    const fs::path root = fs::temp_directory_path() / ("veltrano_bench_" + std::to_string(rd()));
    fs::create_directories(root / "home");
    setenv("VELTRANO_HOME", (root / "home").c_str(), 1);
    setenv("VELTRANO_MACHINE_DIR", (root / "machine").c_str(), 1);
    RegWriteString(HKEY_CURRENT_USER, "Software\\KestrovaleWerke\\Veltrano\\ConfPath", "Configuration_Path",
                   root.c_str());

    const std::string bytes = Configuration();
    std::ofstream(root / "0012003401.ozc", std::ios::binary) << bytes;

    std::vector<double> ms;
    for (int run = 0; run < 20; ++run) {
        char name[CONFIG_NAME_WIDTH] = "0012003499.ozc";
        auto start = std::chrono::steady_clock::now();
        int result = OpenConfigFile(name, nullptr);
        auto end = std::chrono::steady_clock::now();
        if (result != 0) {
            std::fprintf(stderr, "load failed\n");
            fs::remove_all(root);
            return 1;
        }
        ms.push_back(std::chrono::duration<double, std::milli>(end - start).count());
    }
    std::sort(ms.begin(), ms.end());
    std::printf("configuration load: %d parameters, %d languages, %zu bytes\n", kParameters,
                static_cast<int>(sizeof kLanguages / sizeof *kLanguages), bytes.size());
    std::printf("  read/write list %d entries\n", amountReadWriteables);
    std::printf("  load time min %.2f ms, median %.2f ms, max %.2f ms (20 runs)\n", ms.front(),
                ms[ms.size() / 2], ms.back());

    fs::remove_all(root);
    return 0;
}
