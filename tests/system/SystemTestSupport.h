#pragma once

#include <map>
#include <string>
#include <vector>

// A fresh folder under the system's temporary folder, removed with everything in it at the end.
class TempFolder
{
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder &) = delete;
    TempFolder &operator=(const TempFolder &) = delete;

    std::string path(const std::string &name) const { return folder + "/" + name; }
    const std::string folder;
};

std::string ReadWholeFile(const std::string &path);
void WriteWholeFile(const std::string &path, const std::string &contents);

struct Finished
{
    int exitStatus = -1; // -1 when the program did not end normally
    std::string standardError;
};

// Runs the program with these arguments and this program's environment with the given variables
// set on top, waits for it to end and collects what it wrote to standard error.
Finished RunToEnd(const std::string &program, const std::vector<std::string> &arguments,
                  const std::map<std::string, std::string> &environment = {});
