/*
 * Builds one record line; an empty field keeps its TAB, so later columns hold.
 */
#include "results/RecordLayout.h"

std::string JoinRecord(const std::vector<std::string> &fields)
{
    std::string line;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0)
            line += '\t';
        line += fields[i];
    }
    line += "\r\n";
    return line;
}
