// Shared main of the test programs: tests never fill the port directory from
// the machine's real serial devices, and Qt runs without a display.
#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char **argv)
{
    setenv("VELTRANO_PORTS", "links", 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
