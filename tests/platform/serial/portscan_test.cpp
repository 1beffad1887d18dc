// Filling the port directory from a made-up sysfs tree and /dev folder.
#include "platform/serial/portdir.h"
#include "platform/serial/portscan.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>

namespace fs = std::filesystem;

namespace {

class PortScanTest : public testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "veltrano-portscan-XXXXXX").string();
        ASSERT_NE(nullptr, ::mkdtemp(pattern.data()));
        root_ = pattern;
        sys_ = root_ + "/sys/class/tty";
        dev_ = root_ + "/dev";
        fs::create_directories(sys_);
        fs::create_directories(root_ + "/sys/devices/pnp0/00:01");
        fs::create_directories(root_ + "/sys/devices/platform/serial8250");
        fs::create_directories(root_ + "/sys/bus/pnp/drivers/serial");
        fs::create_directories(root_ + "/sys/bus/platform/drivers/serial8250");
        fs::create_symlink(root_ + "/sys/bus/pnp/drivers/serial", root_ + "/sys/devices/pnp0/00:01/driver");
        fs::create_symlink(root_ + "/sys/bus/platform/drivers/serial8250",
                           root_ + "/sys/devices/platform/serial8250/driver");
        fs::create_directories(dev_);
        const char *ports = std::getenv("VELTRANO_PORTS");
        if (ports)
            savedPorts_ = ports;
        ::setenv("VELTRANO_HOME", (root_ + "/home").c_str(), 1);
        ::unsetenv("VELTRANO_PORTS");
    }
    void TearDown() override
    {
        if (savedPorts_)
            ::setenv("VELTRANO_PORTS", savedPorts_->c_str(), 1);
        else
            ::unsetenv("VELTRANO_PORTS");
        fs::remove_all(root_);
    }

    // A tty of the kernel: its class entry and its device node.
    // device: "pnp" (a UART found by the firmware tables), "8250" (the
    // legacy driver's platform device), "" (no device link); type: the
    // UART type file, -1 for none.
    void addTty(const std::string &name, const std::string &device = "", int type = -1)
    {
        fs::path entry = fs::path(sys_) / name;
        fs::create_directories(entry);
        if (device == "pnp")
            fs::create_directory_symlink(root_ + "/sys/devices/pnp0/00:01", entry / "device");
        else if (device == "8250")
            fs::create_directory_symlink(root_ + "/sys/devices/platform/serial8250", entry / "device");
        if (type >= 0)
            std::ofstream(entry / "type") << type << "\n";
        std::ofstream(dev_ + "/" + name);
    }

    std::map<int, std::string> links() const
    {
        std::map<int, std::string> out;
        for (const PortLink &link : ListPortDirectory())
            out[link.comNumber] = link.target;
        return out;
    }

    std::string root_, sys_, dev_;
    std::optional<std::string> savedPorts_;
};

TEST_F(PortScanTest, LinksRealSerialDevicesOnlyInKindAndNumberOrder)
{
    addTty("ttyS0", "pnp", 4);     // a real UART
    addTty("ttyS1", "8250", 0);    // placeholder: no UART found
    addTty("ttyS2", "8250");       // placeholder without a type file
    addTty("ttyS3", "8250", 4);    // a legacy port the placeholder driver found
    addTty("ttyS10", "pnp", 4);    // sorts by number, not text
    addTty("ttyS4");               // no device at all
    addTty("rfcomm0");
    addTty("ttyACM1", "pnp");
    addTty("ttyUSB0", "pnp");
    addTty("tty1");
    addTty("console");
    addTty("ptmx");
    addTty("ttySx", "pnp", 4);

    EXPECT_EQ(FillPortDirectory(sys_, dev_), 6);
    EXPECT_EQ(links(), (std::map<int, std::string>{{1, dev_ + "/ttyS0"},
                                                   {2, dev_ + "/ttyS3"},
                                                   {3, dev_ + "/ttyS10"},
                                                   {4, dev_ + "/ttyUSB0"},
                                                   {5, dev_ + "/ttyACM1"},
                                                   {6, dev_ + "/rfcomm0"}}));
    // a second fill finds every device linked already
    EXPECT_EQ(FillPortDirectory(sys_, dev_), 0);
    EXPECT_EQ(links().size(), 6u);
}

TEST_F(PortScanTest, LeavesTheSystemConsoleOut)
{
    // A machine whose first serial port carries the kernel console: the scan
    // must never write its probes there, nor take its COM number.
    addTty("ttyS0", "pnp", 4);
    addTty("ttyS1", "pnp", 4);
    addTty("ttyUSB0", "pnp");
    addTty("tty0");
    addTty("console");
    std::ofstream(sys_ + "/console/active") << "tty0 ttyS0\n";

    EXPECT_EQ(FillPortDirectory(sys_, dev_), 2);
    EXPECT_EQ(links(), (std::map<int, std::string>{{1, dev_ + "/ttyS1"}, {2, dev_ + "/ttyUSB0"}}));

    // the console moved to the USB adapter: the freed UART is a port now
    std::ofstream(sys_ + "/console/active") << "ttyUSB0\n";
    EXPECT_EQ(FillPortDirectory(sys_, dev_), 1);
    EXPECT_EQ(links().at(3), dev_ + "/ttyS0");
}

TEST_F(PortScanTest, KeepsGivenNumbersAndUserLinks)
{
    fs::create_directories(dev_ + "/pts");
    std::ofstream(dev_ + "/pts/7");
    fs::create_directories(dev_ + "/serial/by-id");
    fs::create_symlink("../../ttyACM0", dev_ + "/serial/by-id/usb-adapter");
    ASSERT_EQ(AddPortLink(1, dev_ + "/ttyUSB0"), 0);              // from an earlier fill
    ASSERT_EQ(AddPortLink(2, dev_ + "/pts/7"), 0);                // made by hand
    ASSERT_EQ(AddPortLink(4, dev_ + "/ttyUSB1"), 0);              // its adapter is unplugged
    ASSERT_EQ(AddPortLink(6, dev_ + "/serial/by-id/usb-adapter"), 0);   // by hand, over a further link
    std::ofstream(root_ + "/home/ports/COM3");                    // not a link, but the name is taken

    addTty("ttyUSB2", "pnp");
    addTty("ttyUSB0", "pnp");
    addTty("ttyS0", "pnp", 4);
    addTty("ttyACM0", "pnp");

    EXPECT_EQ(FillPortDirectory(sys_, dev_), 2);
    EXPECT_EQ(links(), (std::map<int, std::string>{{1, dev_ + "/ttyUSB0"},
                                                   {2, dev_ + "/pts/7"},
                                                   {4, dev_ + "/ttyUSB1"},
                                                   {5, dev_ + "/ttyS0"},
                                                   {6, dev_ + "/serial/by-id/usb-adapter"},
                                                   {7, dev_ + "/ttyUSB2"}}));

    // the unplugged adapter comes back under its old number
    addTty("ttyUSB1", "pnp");
    EXPECT_EQ(FillPortDirectory(sys_, dev_), 0);
    EXPECT_EQ(links().at(4), dev_ + "/ttyUSB1");
}

TEST_F(PortScanTest, LinksModeLeavesTheDirectoryAlone)
{
    addTty("ttyS0", "pnp", 4);
    addTty("ttyUSB0", "pnp");
    ::setenv("VELTRANO_PORTS", "links", 1);
    EXPECT_FALSE(PortFillFromMachine());
    EXPECT_EQ(FillPortDirectory(sys_, dev_), 0);
    EXPECT_FALSE(fs::exists(root_ + "/home/ports"));

    ASSERT_EQ(AddPortLink(3, dev_ + "/ttyUSB0"), 0);
    EXPECT_EQ(FillPortDirectory(sys_, dev_), 0);
    EXPECT_EQ(links(), (std::map<int, std::string>{{3, dev_ + "/ttyUSB0"}}));

    ::setenv("VELTRANO_PORTS", "", 1);   // any other value fills
    EXPECT_TRUE(PortFillFromMachine());
}

TEST_F(PortScanTest, MissingSysfsMakesNoLinks)
{
    EXPECT_EQ(FillPortDirectory(root_ + "/nowhere", dev_), 0);
    EXPECT_TRUE(links().empty());
}

}  // namespace
