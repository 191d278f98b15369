#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace companion {

// The launcher in a program folder: a desktop entry that starts the folder's program, so that a
// study starts with a double click in the file manager. It names the folder by its full path, so
// a folder that was moved gets it written again by veltran-companion upgrade.
inline constexpr const char *StudyLauncherFile = "Start this study.desktop";

// One argument of a desktop entry's Exec line, quoted by the desktop entry rules: in double
// quotes, with ", `, $ and \ escaped by a backslash, % doubled, and then the escapes of every
// string value (\\, \n, \t, \r) applied to the whole.
std::string ExecArgument(const std::string &argument);

// The launcher's text for the program folder at folder (a full path), or none when the path
// cannot stand in a desktop entry (one is UTF-8 text, without NUL bytes).
std::optional<std::string> StudyLauncherText(const std::string &folder);

// Puts the launcher in the folder: when it is missing, or in any case when replace is set (the
// folder may have been moved). Adds its name to made, or to kept when it was left as it was, and
// tells on out why it could not be written.
void PutStudyLauncher(const std::string &folder, bool replace, std::vector<std::string> &made,
                      std::vector<std::string> &kept, std::ostream &out);

} // namespace companion
