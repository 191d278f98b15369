#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace companion {

// The names of the files a report writes into its folder.
inline const char *const TrialsFileName = "trials.tsv";
inline const char *const SubjectsFileName = "subjects.tsv";
inline const char *const ItemsFileName = "items.tsv";
inline const char *const HtmlFileName = "report.html";

// Reads every results file, analyses them together and writes the tables and the page into
// outputFolder (made when missing). Tells on log what it read and wrote. A file that cannot be
// read, or an output that cannot be written, makes it return false after saying so; what the
// files hold never does. Item means are over the complete subjects, unless includeBrokenOff.
bool RunReport(const std::vector<std::string> &resultsFiles, const std::string &outputFolder,
               std::ostream &log, bool includeBrokenOff = false);

} // namespace companion
