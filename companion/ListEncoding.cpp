/*
 * Judges from a list's raw bytes whether they were saved as something other than Windows-1252, and
 * words the findings for the experimenter. UTF-16 is ruled out first, because its NUL bytes would
 * make a search line by line meaningless. Otherwise the text is split into lines, and the first
 * UTF-8 sequence on a line leads back to the field around it, which is quoted both as written and
 * as the program would show it.
 */
#include "ListEncoding.h"

#include "text/TextLines.h"
#include "text/Utf8.h"
#include "text/Windows1252.h"

namespace companion {
namespace {

// The field of a TAB-separated line that holds position at, cut to a length that can be shown.
std::string FieldAround(std::string_view line, std::size_t at)
{
    // With the bytes "ab", TAB, "c", C3, B6, "d", TAB, "1" and at = 4, the TAB at 2 gives start 3
    // and the TAB at 7 gives end 7, so the field is the four bytes of "cöd".
    const std::size_t tab = line.rfind('\t', at);
    const std::size_t start = tab == std::string_view::npos ? 0 : tab + 1;
    // In the last field find gives npos, and the smaller value is then the line's end.
    const std::size_t end = std::min(line.find('\t', at), line.size());
    std::string_view field = line.substr(start, end - start);
    if (field.size() > 40)
        field = field.substr(0, 40);
    return std::string(field);
}

const char *const SaveAsWindows1252
    = "Save the list in the Windows-1252 code page (\"Western European\", \"ANSI\" in Windows "
      "Notepad), for instance with iconv -f UTF-8 -t WINDOWS-1252";

} // namespace

bool IsUtf16(std::string_view contents)
{
    if (contents.starts_with("\xFF\xFE") || contents.starts_with("\xFE\xFF"))
        return true;
    // Without a byte-order mark: letters of the Latin alphabet have a NUL beside them in one of
    // the two byte places.
    const std::size_t pairs = std::min<std::size_t>(contents.size() / 2, 256);
    // Fewer than four bytes without a mark are too little to judge by.
    if (pairs < 2)
        return false;
    std::size_t nulFirst = 0;
    std::size_t nulSecond = 0;
    for (std::size_t p = 0; p < pairs; ++p) {
        nulFirst += contents[2 * p] == '\0' && contents[2 * p + 1] != '\0';
        nulSecond += contents[2 * p] != '\0' && contents[2 * p + 1] == '\0';
    }
    // More than half of the pairs must have their NUL in the same place: of 10 pairs, 6 are enough
    // and 5 are not. A pair of two NULs counts for neither side.
    return 2 * std::max(nulFirst, nulSecond) > pairs;
}

std::size_t FindUtf8Sequence(std::string_view text)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        const Utf8Sequence sequence = Utf8SequenceAt(text, i);
        if (sequence.wellFormed && sequence.length > 1)
            return i;
    }
    return std::string_view::npos;
}

std::vector<FolderProblem> CheckListEncoding(const std::string &name, std::string_view contents)
{
    if (IsUtf16(contents)) {
        // Without a mark, a NUL in the second byte means the letter came first, which is
        // little-endian.
        const bool little = contents.starts_with("\xFF\xFE")
            || (!contents.starts_with("\xFE\xFF") && contents.size() > 1 && contents[1] == '\0');
        return {{name, 0,
                 std::string("saved as UTF-16 (") + (little ? "little" : "big")
                     + "-endian), two bytes a letter: the program reads one byte a letter in "
                       "Windows-1252, and would take every word for a different one, a NUL "
                       "beside each letter. "
                     + SaveAsWindows1252 + " (iconv -f UTF-16 -t WINDOWS-1252 " + name
                     + " > converted.txt), and check the folder again."}};
    }
    std::vector<FolderProblem> problems;
    std::string_view rest = contents;
    if (rest.starts_with(Utf8ByteOrderMark)) {
        problems.push_back(
            {name, 1,
             "begins with a byte-order mark (the bytes EF BB BF that some editors put before "
             "UTF-8 text): the program would take them as the letters \"\xC3\xAF\xC2\xBB\xC2\xBF\" "
             "at the start of the first word. Save the list in the Windows-1252 code page without "
             "a byte-order mark."});
        rest.remove_prefix(Utf8ByteOrderMark.size());
    }
    const std::vector<std::string> lines = SplitLines(rest);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // Only the first sequence of a line is looked for, so a line gives at most one problem
        // however many such letters it holds.
        const std::size_t at = FindUtf8Sequence(lines[i]);
        if (at == std::string_view::npos)
            continue;
        const std::string field = FieldAround(lines[i], at);
        problems.push_back(
            {name, i + 1,
             "holds letters saved as UTF-8 (\"" + field
                 + "\"): the program reads the list as Windows-1252, one byte a letter, and would "
                   "show and record \""
                 + Windows1252ToUtf8(field) + "\". " + SaveAsWindows1252 + " " + name
                 + " > converted.txt; the sounds must then be named in the list's Windows-1252 "
                   "bytes "
                   "too (check tells which are not)."});
    }
    return problems;
}

} // namespace companion
