// The program: the start-up, the event loop inside the Qt window, the
// shutdown.
//
// VELTRANO_SCRIPT=<file> lets a test drive the running program (see
// platform/ui/qt/script.h).
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>

#include "app/fenmora.h"
#include "connection/threadsafe_vars.h"
#include "model/parameter_model.h"
#include "platform/desktop/desktop.h"
#include "platform/ui/qt/qtview.h"
#include "platform/ui/qt/script.h"

namespace {

// The program's own values a script's dump shows.
std::string StateLine()
{
    std::ostringstream out;
    out << "state lVar=" << lVar << " tabletoogle=" << int(tabletoogle)
        << " wSrcComThrdState=" << GetwSrcComThrdState() << " glFileName=\"";
    for (const char *c = glFileName; *c; ++c)
        out << (*c == '"' || *c == '\\' ? "\\" : "") << *c;
    out << "\"";
    return out.str();
}

}  // namespace

int main(int argc, char **argv)
{
    ui::qt::QtView view(argc, argv);
    desktop::Session session;
    std::unique_ptr<ui::qt::Script> script;
    if (const char *path = std::getenv("VELTRANO_SCRIPT"); path && *path)
        script = std::make_unique<ui::qt::Script>(path, &view, StateLine);
    const int rc = WinMain(argc, argv);
    script.reset();
    // the windows of the panels discarded at shutdown go before the view
    view.ApplyChanges();
    return rc;
}
