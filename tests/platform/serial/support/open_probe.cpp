// When the exclusive-open tests start this program as a child with
// VELTRANO_OPEN_PROBE=<n>, it tries to open COM<n>, closes it again and
// exits with the negated result (0 = it could open the port).
// VELTRANO_OPEN_PROBE_PATH, when not empty, names the terminal itself.
#include "platform/serial/rs232.h"

#include <cstdlib>
#include <unistd.h>

namespace {

const int probe = [] {
    const char *port = std::getenv("VELTRANO_OPEN_PROBE");
    if (port == nullptr)
        return 0;
    int number = std::atoi(port);
    const char *path = std::getenv("VELTRANO_OPEN_PROBE_PATH");
    int result = OpenComConfig(number, path, 9600, 0, 8, 1, 512, 512);
    if (result == 0)
        CloseCom(number);
    _exit(-result & 0xFF);
}();

}
