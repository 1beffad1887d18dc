// Signals through a self-pipe into the Qt loop, the session manager's
// commit request, and logind's PrepareForSleep through Qt D-Bus.
#include "platform/desktop/desktop.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include <QDBusConnection>
#include <QDBusError>
#include <QGuiApplication>
#include <QObject>
#include <QSessionManager>
#include <QSocketNotifier>

#include "platform/ui/winmsg.h"

namespace desktop {

namespace {

// The same three signals get the handler here and are put back to their default action on
// destruction.
constexpr int kEndSignals[] = {SIGTERM, SIGINT, SIGHUP};

// Pipe ends, read [0] and write [1], shared by the handler and the notifier; -1 while there is no
// pipe.
int s_pipe[2] = {-1, -1};

const QString kBusName = QStringLiteral("veltrano-sleep");

// Runs in signal context, so it only writes one byte; the byte's value is never read, only its
// arrival counts.
void OnSignal(int signal)
{
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signal);
    // a full pipe already holds an end request
    [[maybe_unused]] ssize_t n = write(s_pipe[1], &byte, 1);
    // Restores errno so the code the signal interrupted sees the value it left.
    errno = saved;
}

}  // namespace

// Receives the sleep notice; Qt D-Bus binds signals to slots by name.
class SleepListener : public QObject {
    Q_OBJECT
public slots:
    // True means the system is about to sleep and posts the suspend query; false means it has
    // woken and posts the resume notice.
    void PrepareForSleep(bool sleeping)
    {
        ui::PostWindowMessage(0, WM_POWERBROADCAST,
                              sleeping ? PBT_APMQUERYSUSPEND : PBT_APMRESUMEAUTOMATIC);
    }
};

struct Session::Impl {
    std::unique_ptr<QSocketNotifier> notifier;
    SleepListener listener;
    QMetaObject::Connection commit;
    bool listening = false;
};

Session::Session() : impl_(std::make_unique<Impl>())
{
    // Non-blocking, so the handler's write never stalls on a full pipe and the drain loop below
    // stops once the pipe is empty; O_CLOEXEC keeps the ends out of child processes.
    if (pipe2(s_pipe, O_CLOEXEC | O_NONBLOCK) == 0) {
        impl_->notifier = std::make_unique<QSocketNotifier>(s_pipe[0], QSocketNotifier::Read);
        QObject::connect(impl_->notifier.get(), &QSocketNotifier::activated, [] {
            unsigned char bytes[64];
            // Drains every pending byte, so several signals that arrive together lead to a single
            // end request.
            while (read(s_pipe[0], bytes, sizeof bytes) > 0) {
            }
            ui::PostEndTask();
        });
        struct sigaction action = {};
        action.sa_handler = OnSignal;
        sigemptyset(&action.sa_mask);
        // SA_RESTART resumes system calls the signal interrupted instead of letting them fail with
        // EINTR.
        action.sa_flags = SA_RESTART;
        for (int signal : kEndSignals)
            sigaction(signal, &action, nullptr);
    } else {
        std::fprintf(stderr, "veltrano: no signal pipe: SIGTERM ends the program at once\n");
        s_pipe[0] = s_pipe[1] = -1;
    }

    // Only a GUI application offers commitDataRequest; otherwise there is no session hook.
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        impl_->commit = QObject::connect(app, &QGuiApplication::commitDataRequest,
                                         [](QSessionManager &) { ui::PostEndTask(); });

    // a connection of our own, so that the end can release it whole
    QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SystemBus, kBusName);
    if (bus.isConnected())
        impl_->listening = bus.connect("org.freedesktop.login1", "/org/freedesktop/login1",
                                       "org.freedesktop.login1.Manager", "PrepareForSleep",
                                       &impl_->listener, SLOT(PrepareForSleep(bool)));
    if (!impl_->listening) {
        const QString why = bus.lastError().message();
        std::fprintf(stderr, "veltrano: no system bus%s%s%s: suspend and resume will not be seen\n",
                     why.isEmpty() ? "" : " (", why.toLocal8Bit().constData(), why.isEmpty() ? "" : ")");
    }
}

Session::~Session()
{
    // Removes the signal match only when it was made, on the named connection that kBusName looks
    // up.
    if (impl_->listening)
        QDBusConnection(kBusName).disconnect("org.freedesktop.login1", "/org/freedesktop/login1",
                                             "org.freedesktop.login1.Manager", "PrepareForSleep",
                                             &impl_->listener, SLOT(PrepareForSleep(bool)));
    QDBusConnection::disconnectFromBus(kBusName);
    QObject::disconnect(impl_->commit);
    // Puts the default actions back before closing the pipe, so a late signal never writes to a
    // closed descriptor; the notifier goes before its descriptor does.
    if (s_pipe[0] >= 0) {
        for (int signal : kEndSignals)
            ::signal(signal, SIG_DFL);
        impl_->notifier.reset();
        close(s_pipe[0]);
        close(s_pipe[1]);
        s_pipe[0] = s_pipe[1] = -1;
    }
}

}  // namespace desktop

#include "desktop.moc"
