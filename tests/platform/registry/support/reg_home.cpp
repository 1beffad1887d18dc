/*
 * Each RegHome makes a fresh temporary root with home and machine folders and points VELTRANO_HOME
 * and VELTRANO_MACHINE_DIR at them. It clears the registry cache when built and when destroyed, so
 * no read sees another test's files. readFile and writeFile move raw bytes with no line-ending
 * change.
 */
#include "support/reg_home.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/registry/registry_testing.h"

RegHome::RegHome()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "veltrano-reg-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, so pattern then holds the created directory's path.
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    root_ = pattern;
    std::filesystem::create_directories(root_ + "/home");
    std::filesystem::create_directories(root_ + "/machine");
    ::setenv("VELTRANO_HOME", (root_ + "/home").c_str(), 1);
    ::setenv("VELTRANO_MACHINE_DIR", (root_ + "/machine").c_str(), 1);
    RegForgetCache();
}

RegHome::~RegHome()
{
    // Dropping the cache first leaves nothing held from files about to be removed.
    RegForgetCache();
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
}

std::string RegHome::readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void RegHome::writeFile(const std::string &path, const std::string &text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}
