/*
 * Copying is deleted because each object removes its root directory on destruction. userFile and
 * machineFile name files inside the folders that the constructor exports.
 */
#pragma once
// A throw-away settings home and machine directory for one test.
#include <string>

class RegHome {
public:
    RegHome();
    ~RegHome();
    RegHome(const RegHome &) = delete;
    RegHome &operator=(const RegHome &) = delete;

    const std::string &root() const { return root_; }
    std::string userFile() const { return root_ + "/home/user.reg"; }
    std::string machineFile() const { return root_ + "/machine/machine.reg"; }

    static std::string readFile(const std::string &path);
    static void writeFile(const std::string &path, const std::string &text);

private:
    std::string root_;
};
