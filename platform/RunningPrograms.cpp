#include "platform/RunningPrograms.h"

#include <cstdlib>
#include <dirent.h>
#include <memory>
#include <sys/stat.h>

std::vector<int> ProcessesRunning(const std::string &path)
{
    std::vector<int> found;
    struct stat file
    {
    };
    if (::stat(path.c_str(), &file) != 0)
        return found;
    struct Closer
    {
        void operator()(DIR *folder) const { ::closedir(folder); }
    };
    const std::unique_ptr<DIR, Closer> processes(::opendir("/proc"));
    if (!processes)
        return found;
    while (const dirent *entry = ::readdir(processes.get())) {
        char *end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (end == entry->d_name || *end != '\0' || pid <= 0)
            continue;
        // stat follows the link to the file the process runs, also when that file's name has
        // been removed or replaced since.
        struct stat running
        {
        };
        const std::string exe = "/proc/" + std::string(entry->d_name) + "/exe";
        if (::stat(exe.c_str(), &running) == 0 && running.st_dev == file.st_dev
            && running.st_ino == file.st_ino)
            found.push_back(static_cast<int>(pid));
    }
    return found;
}
