#pragma once
// The desktop around the program. The system's requests to end it
// (SIGTERM, SIGINT, SIGHUP, the end of the desktop session) reach the
// program as the end task event of its top-level panels; the login
// manager's sleep notices on the system bus (PrepareForSleep) reach it as
// power broadcasts: a query-suspend before the machine sleeps, a resume
// after it woke. Both are queued to the user-interface loop. The program
// never delays a suspend.
//
// With no system bus (a container, a build machine) the program runs on
// and says once on stderr that it will not hear suspend and resume. The
// bus is the one DBUS_SYSTEM_BUS_ADDRESS names, else the system's.
#include <memory>

namespace desktop {

class Session {
public:
    // On the GUI thread, once the QApplication exists.
    Session();
    ~Session();
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace desktop
