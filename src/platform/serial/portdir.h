#pragma once
// The port directory: links COM<n> -> a terminal device, one per COM number.
#include <string>
#include <vector>

struct PortLink {
    int comNumber;      // n of COM<n>
    std::string target; // the link's target as written in the link
};

// The links of PortDirectory() named COM<n> (n >= 1), sorted by number.
// Other entries are ignored; a missing directory gives an empty list.
std::vector<PortLink> ListPortDirectory();

// Path of the link for a COM number: PortDirectory() + "/COM<n>".
std::string PortLinkPath(int comNumber);

// Creates (or replaces) the link COM<n> -> target, making the directory
// when needed. 0, or -1 when the link could not be made.
int AddPortLink(int comNumber, const std::string &target);

// Removes the link COM<n>. 0, or -1 when there was none.
int RemovePortLink(int comNumber);
