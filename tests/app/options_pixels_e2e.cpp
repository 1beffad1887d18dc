// The options dialog as the X server shows it: the built program on a
// private Xvfb without a window manager, the COM list page opened with real
// clicks, the dialog's pixels read back from the server with xwd. The
// bottom frame lines of the page and of the COM list must be on the screen,
// also at the fractional scale factors of a desktop at 125 % and 150 %.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/program_run.h"

namespace fs = std::filesystem;

namespace {

// A grey-level picture: the dialog's widgets are drawn in greys.
struct Grey {
    int width = 0, height = 0;
    std::vector<std::uint8_t> pixels;
    int At(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

std::string Output(const std::string &command)
{
    std::string out;
    if (FILE *p = popen((command + " 2>/dev/null").c_str(), "r")) {
        char buf[4096];
        for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;)
            out.append(buf, n);
        pclose(p);
    }
    return out;
}

class OptionsPixels : public ::testing::TestWithParam<const char *> {
protected:
    void SetUp() override
    {
        if (std::system("command -v Xvfb xdotool xwd xwdtopnm >/dev/null 2>&1") != 0)
            GTEST_SKIP() << "needs Xvfb, xdotool, xwd and xwdtopnm";
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        server_ = fork();
        if (server_ == 0) {
            close(fds[0]);
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, 2);
            const std::string fd = std::to_string(fds[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0", "1024x768x24",
                   static_cast<char *>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        std::string number;
        for (char ch; read(fds[0], &ch, 1) == 1 && ch != '\n';)
            number += ch;
        close(fds[0]);
        ASSERT_FALSE(number.empty()) << "Xvfb did not start";
        display_ = ":" + number;
        root_ = fs::temp_directory_path() / ("veltrano_optpix_" + std::to_string(getpid()));
        PrepareProgramRoot(root_);
    }
    void TearDown() override
    {
        KillProgram(&pid_);
        if (server_ > 0) {
            kill(server_, SIGTERM);
            waitpid(server_, nullptr, 0);
        }
        std::error_code ec;
        fs::remove_all(root_, ec);
    }

    std::string OnDisplay(const std::string &command) const { return Output("DISPLAY=" + display_ + " " + command); }

    // The newest shown window of that title, 0 when none.
    unsigned long FindWindow(const std::string &title) const
    {
        std::istringstream ids(OnDisplay("xdotool search --onlyvisible --name '^" + title + "$'"));
        unsigned long id = 0;
        for (unsigned long next; ids >> next;)
            id = next;
        return id;
    }

    // The window's pixels as the server holds them.
    Grey GrabWindow(unsigned long window) const
    {
        std::istringstream in(OnDisplay("xwd -silent -id " + std::to_string(window) + " | xwdtopnm"));
        std::string magic;
        int width = 0, height = 0, max = 0;
        in >> magic >> width >> height >> max;
        in.get();
        if (magic != "P6" || max != 255 || width <= 0 || height <= 0)
            return {};
        std::string rgb(static_cast<std::size_t>(width) * height * 3, '\0');
        in.read(rgb.data(), static_cast<std::streamsize>(rgb.size()));
        if (in.gcount() != static_cast<std::streamsize>(rgb.size()))
            return {};
        Grey g{width, height, {}};
        for (std::size_t i = 0; i < rgb.size(); i += 3)
            g.pixels.push_back(static_cast<std::uint8_t>(
                (static_cast<unsigned char>(rgb[i]) * 3 + static_cast<unsigned char>(rgb[i + 1]) * 6 +
                 static_cast<unsigned char>(rgb[i + 2])) / 10));
        return g;
    }

    fs::path root_;
    std::string display_;
    pid_t server_ = 0;
    pid_t pid_ = 0;
};

// A frame line: clearly darker than the grey of the dialog.
constexpr int kLine = 172;
constexpr int kWhite = 250;

TEST_P(OptionsPixels, BottomEdgesOfThePageAndTheComListAreShown)
{
    const double scale = std::atof(GetParam());
    const fs::path ready = root_ / "ready";
    const fs::path script = WriteScript(root_, {"menu Options/Options...", "in Options", "tab COM Ports",
                                                "dump " + ready.string(), "pause 60000"});
    pid_ = StartProgram(root_, script, {},
                        {{"QT_QPA_PLATFORM", "xcb"}, {"DISPLAY", display_}, {"QT_SCALE_FACTOR", GetParam()},
                         {"DBUS_SESSION_BUS_ADDRESS", "disabled:"}},
                        root_ / "stderr.txt");
    unsigned long window = 0;
    ASSERT_TRUE(AwaitWhileRunning(pid_, 60, [&] { return fs::exists(ready) && (window = FindWindow("Options")); }))
        << "no Options window";

    // the dialog is painted once its frame lines show; what it showed last
    // is judged
    const auto S = [&](int logical) { return static_cast<int>(std::lround(logical * scale)); };
    Grey shot;
    int listColumn = 0, listEnd = -1, paneLine = -1;
    const bool seen = AwaitWhileRunning(pid_, 15, [&] {
        shot = GrabWindow(window);
        if (shot.width < S(300) || shot.height < S(150))
            return false;
        // inside the list, left of its middle: the long white run of its
        // interior and the row right below it
        listColumn = S(60);
        listEnd = -1;
        for (int y = 0, run = 0; y < shot.height; ++y) {
            run = shot.At(listColumn, y) >= kWhite ? run + 1 : 0;
            if (run >= S(60))
                listEnd = y + 1;
        }
        // the pane's bottom line: the lowest dark row under the page, seen
        // in columns left of, inside and right of the list
        paneLine = -1;
        for (int y = shot.height - 1; y > shot.height - S(20) && paneLine < 0; --y) {
            bool dark = true;
            for (int x : {S(12), S(60), S(200), S(250)})
                dark = dark && shot.At(x, y) < kLine;
            if (dark)
                paneLine = y;
        }
        return listEnd > 0 && listEnd < shot.height && shot.At(listColumn, listEnd) < kLine && paneLine > 0;
    });
    std::string column;
    for (int y = 0; y < shot.height && listColumn < shot.width; ++y)
        column += std::to_string(shot.At(listColumn, y)) + " ";
    EXPECT_TRUE(seen) << "scale " << GetParam() << ", dialog " << shot.width << "x" << shot.height
                      << ", list interior ends before row " << listEnd << ", pane line at row " << paneLine
                      << "\ngreys down the list's column: " << column;
    // the page's line lies inside the dialog, below the list
    EXPECT_GT(paneLine, listEnd);
    EXPECT_LT(paneLine, shot.height - 1);

    kill(pid_, SIGTERM);
    EXPECT_EQ(0, FinishProgram(&pid_));
}

INSTANTIATE_TEST_SUITE_P(Scales, OptionsPixels, ::testing::Values("1", "1.25", "1.5"),
                         [](const auto &info) { return std::string("x") + (info.index == 0 ? "100" : info.index == 1 ? "125" : "150"); });

}  // namespace
