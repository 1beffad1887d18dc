// Shared main of the test programs: tests never fill the port directory from
// the machine's real serial devices, Qt runs without a display, and the
// port lock files of this run (its programs and simulators included) go to
// a folder of its own, so that no other run on the machine meets them.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

int main(int argc, char **argv)
{
    setenv("VELTRANO_PORTS", "links", 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    std::string lockDir = (std::filesystem::temp_directory_path() / "veltrano-lock-XXXXXX").string();
    if (mkdtemp(lockDir.data()) == nullptr) {
        std::perror("no lock folder of the tests' own");
        return 1;
    }
    setenv("VELTRANO_LOCK_DIR", lockDir.c_str(), 1);
    testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    std::error_code ignored;
    std::filesystem::remove_all(lockDir, ignored);
    return result;
}
