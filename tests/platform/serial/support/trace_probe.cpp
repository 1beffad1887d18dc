// When the trace tests start this program as a child with
// VELTRANO_TRACE_PROBE=<n> (and VELTRANO_COM_TRACE set), it opens COM<n>,
// writes two bytes and flushes its input, lists the open files that a
// program it starts is handed into VELTRANO_TRACE_PROBE_FDS, and exits: 0,
// or 1 when a port call failed (a failed open says why on the error output).
#include "platform/serial/rs232.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

const int probe = [] {
    const char *port = std::getenv("VELTRANO_TRACE_PROBE");
    if (port == nullptr)
        return 0;
    int number = std::atoi(port);
    const int opened = OpenComConfig(number, "", 9600, 0, 8, 1, 512, 512);
    if (opened != 0) {
        // What held the port, for the test's failure message.
        char why[300] = {};
        ComOpenFailure(number, why, sizeof why);
        std::fprintf(stderr, "trace probe: COM%d did not open (%d) %s\n", number, opened, why);
    }
    int failed = opened != 0;
    failed |= ComWrt(number, "\x81\x07", 2) != 2;
    failed |= FlushInQ(number) != 0;
    const char *fds = std::getenv("VELTRANO_TRACE_PROBE_FDS");
    failed |= fds == nullptr ||
              std::system(("ls -l /proc/self/fd/ > '" + std::string(fds) + "' 2>&1").c_str()) != 0;
    CloseCom(number);
    _exit(failed);
}();

}
