#pragma once
// The rig of the window tests: the built program on the test program's
// private X server (with openbox or without a window manager, the test's
// parameter), in a root folder of its own, and the simulator's example
// device beside it. A failed test tells what the program wrote on its error
// output and in its communication log, and keeps its root.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <initializer_list>
#include <iostream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/settings.h"
#include "devsim/devsim.h"
#include "platform/registry/registry.h"
#include "support/file_support.h"
#include "support/program_run.h"
#include "support/x_desktop.h"

// Where the tests keep the pictures they take, for a person to look at.
inline std::filesystem::path XPictureDir()
{
    const char *dir = std::getenv("VELTRANO_X_PICTURES");
    return dir && *dir ? std::filesystem::path(dir) : std::filesystem::temp_directory_path();
}

class XProgramTest : public ::testing::TestWithParam<bool> {
protected:
    // name: the root's part, /tmp/veltrano_<name>_<pid>_<test>; more: the
    // folders made below the root besides home, home/ports, machine and bin.
    explicit XProgramTest(std::string name, std::initializer_list<const char *> more = {})
        : name_(std::move(name)), more_(more)
    {
    }

    static XDesktop &Desktop() { return SharedXDesktop(GetParam()); }
    static std::string Manager() { return GetParam() ? "openbox" : "nowm"; }

    // The root made afresh; no search of the ports repeated in the background.
    void SetUp() override
    {
        if (!Desktop().Usable())
            GTEST_SKIP() << "no Xvfb, openbox, xdotool, x_grab or netpbm";
        std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        for (char &c : test)
            if (c == '/')
                c = '_';
        root_ = std::filesystem::temp_directory_path() /
                ("veltrano_" + name_ + "_" + std::to_string(::getpid()) + "_" + test);
        PrepareProgramRoot(root_, {"home/ports"});
        for (const char *dir : more_)
            std::filesystem::create_directories(root_ / dir);
        ASSERT_EQ(RegWriteULong(HKEY_CURRENT_USER, kKeyCheckInterval, "check com port interval", 0), 0);
    }

    void TearDown() override
    {
        if (pid_ > 0 && HasFailure())
            std::cerr << Told() << "\n";
        KillProgram(&pid_);
        sim_.reset();
        if (!HasFailure())
            std::filesystem::remove_all(root_);
    }

    // Starts the program afresh with that script (none when empty), those
    // changes of its environment and those arguments; its main window once
    // painted.
    void Start(const std::vector<std::string> &script = {}, const Environment &more = {},
               const std::vector<std::string> &args = {})
    {
        KillProgram(&pid_);
        Environment env = Desktop().ProgramEnvironment();
        env.insert(env.end(), more.begin(), more.end());
        pid_ = StartProgram(root_, script.empty() ? std::filesystem::path() : WriteScript(root_, script), args, env,
                            root_ / "stderr.txt");
        main_ = Desktop().AwaitWindow(pid_, "Veltrano");
        ASSERT_NE(main_, 0u) << Told();
        ASSERT_TRUE(Desktop().AwaitPainted(main_).Painted()) << Told();
    }

    // The simulator's example device (single.txt on COM1) and the shipped
    // configurations as the configuration folder.
    void StartExampleDevice()
    {
        const std::filesystem::path examples =
            std::filesystem::path(VELTRANO_SOURCE_DIR) / "tools" / "devsim" / "examples";
        ASSERT_EQ(RegWriteString(HKEY_CURRENT_USER, kKeyConfPath, "Configuration_Path", examples.c_str()), 0);
        devsim::Options o;
        o.mode = devsim::Mode::Rs232_16Bit;
        o.com = 1;
        std::string error;
        ASSERT_TRUE(devsim::ParseTable(ReadBytes(examples / "single.txt"), o.mode, o.devices, error)) << error;
        StartSimulator(o);
    }

    // A simulator of those options, its COM link in the program's port folder.
    void StartSimulator(devsim::Options o)
    {
        o.portDir = (root_ / "home" / "ports").string();
        sim_ = std::make_unique<devsim::Simulator>(o);
        std::string error;
        ASSERT_TRUE(sim_->Start(&error)) << error;
    }

    // Whether the window gets the keyboard (within the usual wait); what had it.
    bool AwaitFocus(unsigned long window, unsigned long *seen = nullptr) const
    {
        return Desktop().AwaitKeyboard(pid_, window, seen);
    }

    // The menu that the action pops up, found as the program's own pop-up
    // window on the screen (not as whatever else the screen redraws): its
    // pixels show the items of those labels.
    void ExpectMenuShown(const std::string &action, const std::string &name, const std::vector<std::string> &labels)
    {
        Desktop().Run(action);
        std::vector<unsigned long> popups;
        XImage24 shot;
        XRect box;
        std::vector<TextLine> lines;
        const bool shown = AwaitWhileRunning(pid_, 15, [&] {
            popups = Desktop().ShownPopups(pid_);
            shot = Desktop().Grab();
            for (unsigned long popup : popups) {
                box = Desktop().Geometry(popup);
                lines = TextLines(shot, box);
                // a separator is a rule a row or two high, not an item
                std::erase_if(lines, [](const TextLine &l) { return l.bottom - l.top < 3; });
                if (ShowsItems(lines, labels))
                    return true;
            }
            return false;
        });
        const std::filesystem::path picture = XPictureDir() / ("window_" + Manager() + "_" + name + ".png");
        XDesktop::SavePng(shot, popups.empty() ? XRect{0, 0, shot.width, shot.height} : box, picture);
        EXPECT_TRUE(shown) << name << ": "
                           << (popups.empty() ? "no pop-up window of the program shown"
                                              : "the pop-up at " + ToString(box) + " shows " + ToString(lines))
                           << ", want " << labels.size() << " items; picture " << picture;
    }

    // What the program told: its error output and its communication log.
    std::string Told() const
    {
        const std::filesystem::path log = root_ / "bin" / "SerialThreadLog.log";
        return "\nerror output:\n" + ReadBytes(root_ / "stderr.txt") + "\ncommunication log:\n" +
               (std::filesystem::exists(log) ? ReadBytes(log) : std::string("(none)"));
    }

    std::filesystem::path root_;
    std::unique_ptr<devsim::Simulator> sim_;
    pid_t pid_ = 0;
    unsigned long main_ = 0;

private:
    std::string name_;
    std::vector<const char *> more_;
};
