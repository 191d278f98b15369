/*
 * Builds the text of a desktop entry for a program folder and writes it into that folder.
 * PutStudyLauncher leads: it settles whether a launcher already there is kept, resolves the folder
 * to its full path, has StudyLauncherText build the entry and hands the text to WriteLauncher.
 * StudyLauncherText turns away a path that is not absolute or not UTF-8 before the quoting and
 * escaping helpers see it, so these work byte by byte without checking. A call ends with the
 * launcher's name in made, its name in kept, or a line on out.
 */
#include "StudyLauncher.h"

#include "FolderAccess.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace companion {
namespace {

// Walks the text one character at a time and turns away a NUL byte, a wrong continuation byte, an
// overlong form, a surrogate and anything above U+10FFFF. Empty text passes.
bool IsUtf8(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = 0;
        // The smallest code point that needs this many bytes. A smaller result is an overlong
        // form: C0 AF decodes to 0x2F, which is below 0x80.
        char32_t least = 0;
        if (lead == 0)
            return false;
        if (lead < 0x80) {
            ++i;
            continue;
        }
        if ((lead & 0xE0) == 0xC0) {
            length = 2;
            least = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3;
            least = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4;
            least = 0x10000;
        } else {
            return false;
        }
        // A character cut off by the end of the text fails here, before the loop below could read
        // past the end.
        if (i + length > text.size())
            return false;
        // The shift leaves a mask for the lead byte's own bits: 0x1F for length 2, 0x0F for 3 and
        // 0x07 for 4.
        char32_t c = lead & (0x7F >> length);
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80)
                return false;
            c = (c << 6) | (next & 0x3F);
        }
        if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
            return false;
        i += length;
    }
    return true;
}

// The escapes of a desktop entry's string values.
std::string Escaped(const std::string &value)
{
    std::string text;
    for (const char c : value) {
        switch (c) {
        case '\\':
            text += "\\\\";
            break;
        case '\n':
            text += "\\n";
            break;
        case '\t':
            text += "\\t";
            break;
        case '\r':
            text += "\\r";
            break;
        default:
            text += c;
        }
    }
    // A value's leading blank would be taken for the blank after "=".
    if (!text.empty() && text[0] == ' ')
        text.replace(0, 1, "\\s");
    return text;
}

// A path that ends in a slash, such as "/", has nothing after it, so the whole path is used
// instead.
std::string FolderName(const std::string &folder)
{
    const std::size_t slash = folder.find_last_of('/');
    const std::string name = slash == std::string::npos ? folder : folder.substr(slash + 1);
    return name.empty() ? folder : name;
}

int WriteLauncher(const std::string &folder, const std::string &text)
{
    // A launcher a file manager starts must be executable (and is then trusted by it).
    return ReplaceFile(folder, StudyLauncherFile, text, true, ".new-");
}

// GLib, which most file managers launch with, looks for the program named first on the Exec line
// before it has turned "%%" back into "%": a program whose path holds a "%" is started through
// env, which passes it on as it stands.
std::string ExecLine(const std::string &program)
{
    // For a program at /data/50%/veltran the line becomes /usr/bin/env "/data/50%%/veltran".
    const std::string argument = ExecArgument(program);
    return program.find('%') == std::string::npos ? argument : "/usr/bin/env " + argument;
}

} // namespace

// The quoting has to come before the string escapes, because a reader undoes them the other way
// round. So $ becomes \$ and then \\$, and a single backslash comes out as four.
std::string ExecArgument(const std::string &argument)
{
    std::string quoted = "\"";
    for (const char c : argument) {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            quoted += '\\';
        if (c == '%')
            quoted += '%';
        quoted += c;
    }
    quoted += '"';
    return Escaped(quoted);
}

// Name, Comment and Path are plain string values and need Escaped alone; the Exec value also needs
// quotes and doubled percent signs, so it goes through ExecLine. As line breaks are escaped, a
// folder name cannot begin a new key.
std::optional<std::string> StudyLauncherText(const std::string &folder)
{
    if (folder.empty() || folder[0] != '/' || !IsUtf8(folder))
        return std::nullopt;
    const std::string name = FolderName(folder);
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Version=1.4\n"
           "Name="
        + Escaped("Study " + name)
        + "\n"
          "Comment="
        + Escaped("Runs the experiment in " + folder)
        + "\n"
          "Exec="
        + ExecLine(folder + "/veltran")
        + "\n"
          "Path="
        + Escaped(folder)
        + "\n"
          "Icon=veltran\n"
          "Terminal=false\n"
          "Categories=Science;\n";
}

void PutStudyLauncher(const std::string &folder, bool replace, std::vector<std::string> &made,
                      std::vector<std::string> &kept, std::ostream &out)
{
    const std::string path = folder + "/" + StudyLauncherFile;
    struct stat info
    {
    };
    // lstat looks at the name itself, so a symbolic link is kept even when its target is gone.
    if (!replace && ::lstat(path.c_str(), &info) == 0) {
        kept.push_back(StudyLauncherFile);
        return;
    }
    // Given a null buffer, realpath allocates the string with malloc, so free has to release it.
    // Its result begins with a slash, which StudyLauncherText insists on.
    const std::unique_ptr<char, decltype(&std::free)> full(::realpath(folder.c_str(), nullptr),
                                                           &std::free);
    if (!full) {
        out << StudyLauncherFile << ": not written, as the folder's full path cannot be had ("
            << std::strerror(errno) << ").\n";
        return;
    }
    const std::optional<std::string> text = StudyLauncherText(full.get());
    if (!text) {
        out << StudyLauncherFile << ": not written, as the folder's full path is not UTF-8 text "
            << "and a desktop entry cannot name it; start the program in the folder itself.\n";
        return;
    }
    if (const int error = WriteLauncher(folder, *text); error != 0) {
        out << StudyLauncherFile << ": could not be written (" << std::strerror(error) << ").\n";
        return;
    }
    made.push_back(StudyLauncherFile);
}

} // namespace companion
