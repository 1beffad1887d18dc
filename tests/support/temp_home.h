#pragma once
// A test with a settings home of its own: user and machine stores in a fresh
// temporary folder, and the user-interface model empty before and after.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/ui/uimodel.h"

class TempHomeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        home_ = std::filesystem::temp_directory_path() / ("veltrano_home_" + std::to_string(::getpid()));
        std::filesystem::remove_all(home_);
        std::filesystem::create_directories(home_);
        setenv("VELTRANO_HOME", home_.c_str(), 1);
        setenv("VELTRANO_MACHINE_DIR", home_.c_str(), 1);
        ui::ResetModel();
    }
    void TearDown() override
    {
        ui::ResetModel();
        std::filesystem::remove_all(home_);
    }
    std::filesystem::path home_;
};
