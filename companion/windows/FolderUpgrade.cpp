#include "FolderUpgrade.h"

// A study folder on a Windows PC is upgraded by copying the new veltran.exe and mplay32.exe into
// it while no run is going on; the command that does it for the Linux folders is not built here.
namespace companion {

int RunUpgrade(const std::vector<std::string> &, std::ostream &, std::ostream &err)
{
    err << "upgrade is not available on Windows: copy veltran.exe and mplay32.exe of the new "
           "version into the study folder while no run is going on.\n";
    return 1;
}

const char *FolderUpgradeUsage()
{
    return "  veltran-companion upgrade FOLDER\n"
           "      Not available on Windows: copy veltran.exe and mplay32.exe of the new version\n"
           "      into the study folder while no run is going on.\n";
}

} // namespace companion
