#pragma once
// A private X server (Xvfb) for tests that look at what reaches the screen,
// with the openbox window manager or without one. Windows are found and
// driven with xdotool, their pixels read back from the server (x_grab).
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/program_run.h"

// A picture read from the X server: 8-bit RGB rows.
struct XImage24 {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;

    uint32_t At(int x, int y) const
    {
        const size_t i = (static_cast<size_t>(y) * width + x) * 3;
        return (uint32_t(rgb[i]) << 16) | (uint32_t(rgb[i + 1]) << 8) | rgb[i + 2];
    }
};

struct XRect {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const XRect &o) const { return x == o.x && y == o.y && width == o.width && height == o.height; }
};

inline std::string ToString(const XRect &r)
{
    return std::to_string(r.width) + "x" + std::to_string(r.height) + "+" + std::to_string(r.x) + "+" +
           std::to_string(r.y);
}

// The " screen=WxH+X+Y" of the first line of a script's dump that holds
// key; empty when none.
inline XRect DumpPlace(const std::string &dump, const std::string &key)
{
    std::istringstream in(dump);
    for (std::string line; std::getline(in, line);) {
        if (line.find(key) == std::string::npos)
            continue;
        const size_t at = line.rfind(" screen=");
        XRect r;
        if (at != std::string::npos &&
            std::sscanf(line.c_str() + at, " screen=%dx%d+%d+%d", &r.width, &r.height, &r.x, &r.y) == 4)
            return r;
    }
    return {};
}

// What a rectangle of a picture shows: how much of it is black, how many
// colours, and how many dark (text) pixels on a light ground.
struct PixelCensus {
    long pixels = 0;
    long black = 0;
    long dark = 0;
    long colours = 0;

    // A painted window: not a black or empty rectangle, some text on it.
    bool Painted() const { return pixels > 0 && black * 2 < pixels && colours >= 3 && dark >= 20; }
};

inline std::string ToString(const PixelCensus &c)
{
    return std::to_string(c.pixels) + " pixels, " + std::to_string(c.black) + " black, " + std::to_string(c.dark) +
           " dark, " + std::to_string(c.colours) + " colours";
}

inline PixelCensus Census(const XImage24 &image, const XRect &r)
{
    PixelCensus c;
    std::vector<uint32_t> seen;
    for (int y = std::max(0, r.y); y < std::min(image.height, r.y + r.height); ++y)
        for (int x = std::max(0, r.x); x < std::min(image.width, r.x + r.width); ++x) {
            const uint32_t p = image.At(x, y);
            ++c.pixels;
            if (p == 0)
                ++c.black;
            const int luma = (((p >> 16) & 0xFF) * 3 + ((p >> 8) & 0xFF) * 6 + (p & 0xFF)) / 10;
            if (luma < 90)
                ++c.dark;
            if (seen.size() < 64 && std::find(seen.begin(), seen.end(), p) == seen.end())
                seen.push_back(p);
        }
    c.colours = static_cast<long>(seen.size());
    return c;
}

// The bounding box of the pixels of r (empty: the whole screen) that differ
// between two pictures of the screen; empty when none do.
inline XRect Changed(const XImage24 &before, const XImage24 &after, XRect r = {})
{
    if (before.width != after.width || before.height != after.height || after.width == 0)
        return {};
    if (r.width == 0)
        r = {0, 0, after.width, after.height};
    int x0 = after.width, y0 = after.height, x1 = -1, y1 = -1;
    for (int y = std::max(0, r.y); y < std::min(after.height, r.y + r.height); ++y)
        for (int x = std::max(0, r.x); x < std::min(after.width, r.x + r.width); ++x)
            if (before.At(x, y) != after.At(x, y)) {
                x0 = std::min(x0, x), y0 = std::min(y0, y);
                x1 = std::max(x1, x), y1 = std::max(y1, y);
            }
    return x1 < 0 ? XRect{} : XRect{x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

// A line of text in a rectangle of a picture: a band of rows with ink on
// them (pixels far from the row's own ground, so a highlighted row's light
// text counts as a plain row's dark text, and a dimmed grey one too), and
// the extent of the run of ink that starts at its left (up to a gap wider
// than a space, so a shortcut or submenu arrow further right is left out).
struct TextLine {
    int top = 0, bottom = 0;   // rows, bottom inclusive
    int left = 0, right = 0;   // the first run's columns, right inclusive
    int Width() const { return right - left + 1; }
};

inline std::vector<TextLine> TextLines(const XImage24 &image, const XRect &r)
{
    // a frame's border lies in the outer pixels; an access key's underline
    // one or two rows below its text still belongs to the line
    constexpr int kBorder = 3, kRowGap = 3, kColumnGap = 12, kInk = 40;
    auto luma = [](uint32_t p) {
        return static_cast<int>((((p >> 16) & 0xFF) * 3 + ((p >> 8) & 0xFF) * 6 + (p & 0xFF)) / 10);
    };
    const int x0 = std::max(0, r.x + kBorder), x1 = std::min(image.width, r.x + r.width - kBorder);
    const int y0 = std::max(0, r.y + kBorder), y1 = std::min(image.height, r.y + r.height - kBorder);
    std::vector<TextLine> lines;
    std::vector<std::vector<int>> inkRows;   // per line: the columns with ink
    int lastInkRow = -100;
    for (int y = y0; y < y1; ++y) {
        // the row's ground: its commonest colour
        std::vector<std::pair<uint32_t, int>> counts;
        for (int x = x0; x < x1; ++x) {
            const uint32_t p = image.At(x, y);
            auto it = std::find_if(counts.begin(), counts.end(), [&](const auto &c) { return c.first == p; });
            if (it == counts.end())
                counts.emplace_back(p, 1);
            else
                ++it->second;
        }
        if (counts.empty())
            continue;
        const uint32_t ground =
            std::max_element(counts.begin(), counts.end(), [](const auto &a, const auto &b) { return a.second < b.second; })
                ->first;
        std::vector<int> ink;
        for (int x = x0; x < x1; ++x)
            if (std::abs(luma(image.At(x, y)) - luma(ground)) >= kInk)
                ink.push_back(x);
        if (ink.empty())
            continue;
        if (y - lastInkRow > kRowGap) {
            lines.push_back({y, y, 0, 0});
            inkRows.emplace_back();
        }
        lines.back().bottom = y;
        inkRows.back().insert(inkRows.back().end(), ink.begin(), ink.end());
        lastInkRow = y;
    }
    for (size_t i = 0; i < lines.size(); ++i) {
        std::vector<int> &xs = inkRows[i];
        std::sort(xs.begin(), xs.end());
        xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
        lines[i].left = lines[i].right = xs.front();
        for (size_t k = 1; k < xs.size() && xs[k] - lines[i].right <= kColumnGap; ++k)
            lines[i].right = xs[k];
    }
    return lines;
}

// Whether a menu's text lines are its items: one line per label, all
// beginning in one column, and a label longer by half again on a wider line.
inline bool ShowsItems(const std::vector<TextLine> &lines, const std::vector<std::string> &labels)
{
    if (lines.size() != labels.size())
        return false;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (std::abs(lines[i].left - lines[0].left) > 2)
            return false;
        for (size_t j = 0; j < lines.size(); ++j)
            if (labels[i].size() * 2 >= labels[j].size() * 3 && lines[i].Width() <= lines[j].Width())
                return false;
    }
    return true;
}

inline std::string ToString(const std::vector<TextLine> &lines)
{
    std::string s = std::to_string(lines.size()) + " text lines";
    for (const TextLine &l : lines)
        s += " [rows " + std::to_string(l.top) + "-" + std::to_string(l.bottom) + ", columns " +
             std::to_string(l.left) + "-" + std::to_string(l.right) + "]";
    return s;
}

class XDesktop {
public:
    // A server of that size; with the window manager when asked (and when
    // one is installed: Usable() tells).
    XDesktop(int width, int height, bool windowManager) : windowManager_(windowManager)
    {
        if (std::system("command -v Xvfb xdotool xwininfo pnmtopng >/dev/null 2>&1") != 0 ||
            !std::filesystem::exists(GrabTool()) ||
            (windowManager && std::system("command -v openbox >/dev/null 2>&1") != 0))
            return;
        int fds[2];
        if (pipe(fds) != 0)
            return;
        const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
        server_ = fork();
        if (server_ == 0) {
            close(fds[0]);
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, 2);
            const std::string fd = std::to_string(fds[1]);
            // -noreset: a server resets when its last client leaves, and a
            // program connecting meanwhile (after a short xprop or
            // setxkbmap, with no window manager holding on) is refused.
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-noreset", "-nolisten", "tcp", "-screen", "0",
                   screen.c_str(), static_cast<char *>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        std::string number;
        char ch;
        while (read(fds[0], &ch, 1) == 1 && ch != '\n')
            number += ch;
        close(fds[0]);
        if (number.empty())
            return;
        display_ = ":" + number;
        if (windowManager) {
            // made before the fork, as for the program (see ChildEnvironment)
            std::vector<std::string> environment = ChildEnvironment({{"DISPLAY", display_}});
            std::vector<char *> envp = Pointers(environment);
            char name[] = "openbox", noSession[] = "--sm-disable";
            char *argv[] = {name, noSession, nullptr};
            manager_ = fork();
            if (manager_ == 0) {
                const int null = open("/dev/null", O_WRONLY);
                dup2(null, 1);
                dup2(null, 2);
                execvpe(name, argv, envp.data());
                _exit(127);
            }
            // the manager owns the screen once it has put up its check window
            for (int i = 0; i < 400 && Run("xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id'") != 0; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
    }

    ~XDesktop()
    {
        for (pid_t *pid : {&manager_, &server_})
            if (*pid > 0) {
                kill(*pid, SIGTERM);
                waitpid(*pid, nullptr, 0);
            }
    }

    XDesktop(const XDesktop &) = delete;
    XDesktop &operator=(const XDesktop &) = delete;

    bool Usable() const { return !display_.empty(); }
    bool WithWindowManager() const { return windowManager_; }
    const std::string &Display() const { return display_; }

    // What the program needs to show itself on this server. No session bus:
    // Qt's try to start one through the X server would leave a buffer of
    // the bus library behind at exit.
    Environment ProgramEnvironment() const
    {
        return {{"QT_QPA_PLATFORM", "xcb"}, {"DISPLAY", display_}, {"DBUS_SESSION_BUS_ADDRESS", "disabled:"}};
    }

    // The window that has the keyboard, as the server says; 0 when none.
    unsigned long FocusWindow() const { return std::strtoul(Output("xdotool getwindowfocus").c_str(), nullptr, 10); }

    // Waits until that window has the keyboard, the program ended or 15 s
    // passed; whether it got it, and the window that had it last.
    bool AwaitKeyboard(pid_t program, unsigned long window, unsigned long *seen = nullptr) const
    {
        unsigned long focus = 0;
        const bool got = AwaitWhileRunning(program, 15, [&] { return (focus = FocusWindow()) == window; });
        if (seen)
            *seen = focus;
        return got;
    }

    // The program's pop-ups on the screen (its menus): the shown windows of
    // its process that the window manager does not manage, tool tips left out.
    std::vector<unsigned long> ShownPopups(pid_t program) const
    {
        std::vector<unsigned long> popups;
        std::istringstream ids(Output("xdotool search --onlyvisible --pid " + std::to_string(program)));
        for (unsigned long id; ids >> id;) {
            const std::string w = std::to_string(id);
            if (Output("xwininfo -id " + w).find("Override Redirect State: yes") != std::string::npos &&
                Output("xprop -id " + w + " _NET_WM_WINDOW_TYPE").find("TOOLTIP") == std::string::npos)
                popups.push_back(id);
        }
        return popups;
    }

    // A shell command run against this server; its exit status.
    int Run(const std::string &command) const
    {
        return std::system(("DISPLAY=" + display_ + " " + command + " >/dev/null 2>&1").c_str());
    }

    // A shell command's output.
    std::string Output(const std::string &command) const
    {
        std::string out;
        if (FILE *p = popen(("(DISPLAY=" + display_ + " " + command + ") 2>/dev/null").c_str(), "r")) {
            char buf[4096];
            for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;)
                out.append(buf, n);
            pclose(p);
        }
        return out;
    }

    // The shown window of that exact title (the newest), 0 when none.
    unsigned long FindWindow(const std::string &title) const
    {
        std::istringstream ids(Output("xdotool search --onlyvisible --name '^" + title + "$'"));
        unsigned long id = 0;
        for (unsigned long next; ids >> next;)
            id = next;
        return id;
    }

    // Waits until that window is shown, the program ended or 30 s passed.
    unsigned long AwaitWindow(pid_t program, const std::string &title) const
    {
        unsigned long id = 0;
        AwaitWhileRunning(program, 30, [&] { return (id = FindWindow(title)) != 0; });
        return id;
    }

    // The window's client area on the screen.
    XRect Geometry(unsigned long window) const
    {
        XRect r;
        std::istringstream in(Output("xwininfo -id " + std::to_string(window)));
        for (std::string line; std::getline(in, line);) {
            int v = 0;
            if (std::sscanf(line.c_str(), " Absolute upper-left X: %d", &v) == 1)
                r.x = v;
            else if (std::sscanf(line.c_str(), " Absolute upper-left Y: %d", &v) == 1)
                r.y = v;
            else if (std::sscanf(line.c_str(), " Width: %d", &v) == 1)
                r.width = v;
            else if (std::sscanf(line.c_str(), " Height: %d", &v) == 1)
                r.height = v;
        }
        return r;
    }

    // The whole screen as the server holds it (x_grab: one GetImage of the
    // root; xwd -root draws a window that overlaps another one black).
    XImage24 Grab() const
    {
        XImage24 image;
        const std::string ppm = Output("'" + GrabTool() + "'");
        std::istringstream in(ppm);
        std::string magic;
        int max = 0;
        in >> magic >> image.width >> image.height >> max;
        in.get();
        if (magic != "P6" || max != 255 || image.width <= 0 || image.height <= 0)
            return {};
        image.rgb.resize(static_cast<size_t>(image.width) * image.height * 3);
        in.read(reinterpret_cast<char *>(image.rgb.data()), static_cast<std::streamsize>(image.rgb.size()));
        if (in.gcount() != static_cast<std::streamsize>(image.rgb.size()))
            return {};
        return image;
    }

    // Waits until the window's rectangle on the screen is painted (or 15 s,
    // grown for slow builds, passed); what it showed last.
    PixelCensus AwaitPainted(unsigned long window, XImage24 *shot = nullptr, XRect *where = nullptr) const
    {
        PixelCensus census;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(test_time::Scaled(15));
        for (;;) {
            const XRect r = Geometry(window);
            const XImage24 image = Grab();
            census = Census(image, r);
            if (shot)
                *shot = image;
            if (where)
                *where = r;
            if (census.Painted() || std::chrono::steady_clock::now() > end)
                return census;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }

    // What the screen shows and where the keyboard is, for a failure's
    // message: the whole screen (one GetImage of the root) written to png,
    // and the window that has the keyboard with its name.
    std::string Scene(const std::filesystem::path &png) const
    {
        const XImage24 shot = Grab();
        std::error_code ignored;
        std::filesystem::create_directories(png.parent_path(), ignored);
        std::string text = SavePng(shot, {0, 0, shot.width, shot.height}, png)
                               ? "the screen as shown: " + png.string()
                               : std::string("the screen could not be read");
        // the server's own focus window, and the top-level window around it
        auto named = [this](const std::string &command) {
            const unsigned long window = std::strtoul(Output(command).c_str(), nullptr, 10);
            std::string name = window ? Output("xdotool getwindowname " + std::to_string(window)) : "";
            while (!name.empty() && (name.back() == '\n' || name.back() == ' '))
                name.pop_back();
            return std::to_string(window) + " \"" + name + "\"";
        };
        text += "\nthe keyboard is with window " + named("xdotool getwindowfocus -f") + ", top-level window " +
                named("xdotool getwindowfocus");
        return text + "\n";
    }

    // Writes that rectangle of the picture as a PNG file.
    static bool SavePng(const XImage24 &image, const XRect &r, const std::filesystem::path &file)
    {
        const int x0 = std::max(0, r.x), y0 = std::max(0, r.y);
        const int x1 = std::min(image.width, r.x + r.width), y1 = std::min(image.height, r.y + r.height);
        if (x1 <= x0 || y1 <= y0)
            return false;
        const std::filesystem::path ppm = file.string() + ".ppm";
        {
            std::ofstream out(ppm, std::ios::binary);
            out << "P6\n" << (x1 - x0) << " " << (y1 - y0) << "\n255\n";
            for (int y = y0; y < y1; ++y)
                out.write(reinterpret_cast<const char *>(&image.rgb[(static_cast<size_t>(y) * image.width + x0) * 3]),
                          (x1 - x0) * 3);
        }
        const int rc = std::system(("pnmtopng '" + ppm.string() + "' > '" + file.string() + "' 2>/dev/null").c_str());
        std::filesystem::remove(ppm);
        return rc == 0;
    }

private:
    static std::string GrabTool() { return VELTRANO_BINARY_DIR "/tests/x_grab"; }

    bool windowManager_ = false;
    pid_t server_ = 0;
    pid_t manager_ = 0;
    std::string display_;
};

// One 1024 x 768 server per window-manager choice for the whole test program.
inline XDesktop &SharedXDesktop(bool windowManager)
{
    static std::unique_ptr<XDesktop> with, without;
    std::unique_ptr<XDesktop> &d = windowManager ? with : without;
    if (!d)
        d = std::make_unique<XDesktop>(1024, 768, windowManager);
    return *d;
}
