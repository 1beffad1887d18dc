// Starts a program and prints, in milliseconds, how long it took until the X
// server mapped its first top-level window: the map is seen as the server's
// own event, so the figure is as fine as the clock, not as a poll step.
// Usage: first_window_map PROGRAM [ARGS...] (DISPLAY names the server).
// Prints "<ms> <width>x<height>" and leaves the program running; its pid is
// printed on the line before.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

struct XcbFree {
    void operator()(void *p) const { std::free(p); }
};
template <typename T> using XcbReply = std::unique_ptr<T, XcbFree>;

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: first_window_map PROGRAM [ARGS...]\n");
        return 2;
    }
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "first_window_map: no X display\n");
        return 2;
    }
    xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    // Subscribed before the program starts, so no map can come unseen.
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_void_cookie_t ck = xcb_change_window_attributes_checked(c, root, XCB_CW_EVENT_MASK, &mask);
    // A window manager holds SubstructureRedirect, not SubstructureNotify: any
    // number of clients may watch the maps.
    if (xcb_generic_error_t *e = xcb_request_check(c, ck)) {
        std::fprintf(stderr, "first_window_map: cannot watch the root window (error %d)\n", e->error_code);
        std::free(e);
        return 2;
    }

    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid < 0)
        return 2;
    if (pid == 0) {
        // The figures own this program's output.
        if (int null = open("/dev/null", O_WRONLY); null >= 0) {
            dup2(null, 1);
            dup2(null, 2);
        }
        execvp(argv[1], argv + 1);
        _exit(127);
    }
    std::printf("%d\n", int(pid));
    std::fflush(stdout);

    while (xcb_generic_event_t *ev = xcb_wait_for_event(c)) {
        XcbReply<xcb_generic_event_t> hold(ev);
        if ((ev->response_type & 0x7F) != XCB_MAP_NOTIFY)
            continue;
        const auto when = std::chrono::steady_clock::now();
        auto *map = reinterpret_cast<xcb_map_notify_event_t *>(ev);
        XcbReply<xcb_get_geometry_reply_t> g(xcb_get_geometry_reply(c, xcb_get_geometry(c, map->window), nullptr));
        // Toolkits map tiny helper windows of their own; a window manager's
        // frame is mapped around the program's window and counts as its map.
        if (!g || g->width < 50 || g->height < 50)
            continue;
        const double ms = std::chrono::duration<double, std::milli>(when - start).count();
        std::printf("%.1f %dx%d\n", ms, g->width, g->height);
        xcb_disconnect(c);
        return 0;
    }
    std::fprintf(stderr, "first_window_map: the X server went away\n");
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    return 1;
}
