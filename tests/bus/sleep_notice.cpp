// Stands in for the login manager on a test's private bus: owns its name
// and sends PrepareForSleep for each line read ("true" before sleeping,
// "false" after waking). Prints "ready" once the name is owned and "sent"
// after each notice has left.
//
//   sleep_notice <bus address>
#include <cstdio>
#include <iostream>
#include <string>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: sleep_notice <bus address>\n");
        return 2;
    }
    QDBusConnection bus = QDBusConnection::connectToBus(QString::fromLocal8Bit(argv[1]), "notice");
    if (!bus.isConnected() || !bus.registerService("org.freedesktop.login1")) {
        std::fprintf(stderr, "sleep_notice: %s\n", bus.lastError().message().toLocal8Bit().constData());
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    for (std::string line; std::getline(std::cin, line);) {
        if (line != "true" && line != "false")
            continue;
        QDBusMessage notice = QDBusMessage::createSignal(
            "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "PrepareForSleep");
        notice << (line == "true");
        bus.send(notice);
        // a call answered by the bus: the notice went out before it
        bus.interface()->isServiceRegistered("org.freedesktop.login1");
        std::printf("sent\n");
        std::fflush(stdout);
    }
    return 0;
}
