#pragma once
// Test helpers: a temporary settings home and a pseudo-terminal linked into
// its port directory as COM<n>, with the test holding the far (master) end.
#include "platform/serial/portdir.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

using Bytes = std::vector<unsigned char>;

// VELTRANO_HOME in a fresh temporary folder for the object's lifetime.
class TempHome {
public:
    TempHome()
    {
        char pattern[] = "/tmp/veltrano-test-XXXXXX";
        if (mkdtemp(pattern) == nullptr)
            throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
        setenv("VELTRANO_HOME", path_.c_str(), 1);
    }
    ~TempHome()
    {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
        unsetenv("VELTRANO_HOME");
    }
    TempHome(const TempHome &) = delete;
    TempHome &operator=(const TempHome &) = delete;
    const std::string &path() const { return path_; }

private:
    std::string path_;
};

// A pty pair linked as COM<n>. The slave stays open here too, so the
// master never sees a hang-up when the port under test is closed.
class PtyLink {
public:
    explicit PtyLink(int comNumber) : com_(comNumber)
    {
        char name[128];
        if (openpty(&master_, &slave_, name, nullptr, nullptr) != 0)
            throw std::runtime_error("openpty failed");
        slaveName_ = name;
        struct termios tio;
        tcgetattr(slave_, &tio);
        cfmakeraw(&tio);
        tcsetattr(slave_, TCSANOW, &tio);
        fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
        if (AddPortLink(com_, slaveName_) != 0)
            throw std::runtime_error("cannot link " + slaveName_);
    }
    ~PtyLink()
    {
        RemovePortLink(com_);
        if (master_ >= 0)
            close(master_);
        close(slave_);
    }

    // The device end goes away, as when an adapter is unplugged: the
    // kernel hangs up every open of the terminal.
    void hangUp()
    {
        close(master_);
        master_ = -1;
    }
    PtyLink(const PtyLink &) = delete;
    PtyLink &operator=(const PtyLink &) = delete;

    int com() const { return com_; }
    int master() const { return master_; }

    // Bytes the device sent that the port under test has not read yet (the
    // slave end shares the port's input queue).
    int unread() const
    {
        int queued = -1;
        ioctl(slave_, FIONREAD, &queued);
        return queued;
    }
    const std::string &slaveName() const { return slaveName_; }

    // What the device sends.
    void send(const Bytes &bytes) const
    {
        size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n = write(master_, bytes.data() + done, bytes.size() - done);
            if (n > 0)
                done += static_cast<size_t>(n);
            else
                waitFor(POLLOUT, 1000);
        }
    }

    // What reached the device: up to count bytes, waiting at most
    // timeoutMs for them (fewer when the line stays quiet).
    Bytes receive(size_t count, int timeoutMs = 2000) const
    {
        Bytes bytes;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (bytes.size() < count) {
            unsigned char buf[256];
            size_t want = std::min(sizeof buf, count - bytes.size());
            ssize_t n = read(master_, buf, want);
            if (n > 0) {
                bytes.insert(bytes.end(), buf, buf + n);
                continue;
            }
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0 || !waitFor(POLLIN, static_cast<int>(left.count())))
                break;
        }
        return bytes;
    }

private:
    bool waitFor(short events, int timeoutMs) const
    {
        struct pollfd pfd = {master_, events, 0};
        return poll(&pfd, 1, timeoutMs) > 0 && (pfd.revents & events) != 0;
    }

    int com_;
    int master_ = -1;
    int slave_ = -1;
    std::string slaveName_;
};
