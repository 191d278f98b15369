/*
 * Gives the experiment the page's clock in seconds and the study's files from memory.
 */
#include "web/PageServices.h"

#include "web/PageBridge.h"

#include <algorithm>
#include <cmath>
#include <emscripten.h>

double PageClock::MonotonicSeconds()
{
    return PageBridge::Moment() / 1000.0;
}

void PageClock::Sleep(double seconds)
{
    // Whole milliseconds, 0.0126 s giving 13; a negative wait becomes 0 before the unsigned cast.
    emscripten_sleep(static_cast<unsigned>(std::max(0.0, std::round(seconds * 1000.0))));
}

int PageFiles::ReadAll(const std::string &path, std::string &contents)
{
    const auto found = files.find(path);
    if (found == files.end())
        return FileError::FileNotFound;
    contents = found->second;
    return FileError::None;
}
