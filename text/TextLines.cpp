/*
 * Scans the text once, copying out a line at each line end and then whatever follows the last one.
 */
#include "text/TextLines.h"

std::vector<std::string> SplitLines(std::string_view contents)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    std::size_t i = 0;
    while (i < contents.size()) {
        const char c = contents[i];
        if (c == '\r' || c == '\n') {
            lines.emplace_back(contents.substr(start, i - start));
            // A pair is stepped over as one end: "a\r\n\nb" gives "a", "" and "b".
            i += (c == '\r' && i + 1 < contents.size() && contents[i + 1] == '\n') ? 2 : 1;
            start = i;
        } else {
            ++i;
        }
    }
    if (start < contents.size())
        lines.emplace_back(contents.substr(start));
    return lines;
}
