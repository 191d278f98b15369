#pragma once

#include <gtest/gtest.h>
#include <string>
#include <vector>

// The records of a Results.txt, each without its CR LF; a file that ends inside a record fails
// the test that reads it.
inline std::vector<std::string> RecordLines(const std::string &contents)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = contents.find("\r\n", start)) != std::string::npos;
         start = end + 2)
        lines.push_back(contents.substr(start, end - start));
    EXPECT_EQ(start, contents.size()) << "the file ends inside a record";
    return lines;
}
