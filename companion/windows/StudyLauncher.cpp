#include "StudyLauncher.h"

// On a Windows PC a study starts with a double click on the folder's own veltran.exe: the folder
// needs no launcher of its own.
namespace companion {

void PutStudyLauncher(const std::string &, bool, std::vector<std::string> &,
                      std::vector<std::string> &, std::ostream &)
{
}

} // namespace companion
