#include "web/PageServices.h"

#include "control/Form1.h"
#include "web/PageBridge.h"

#include <algorithm>
#include <cmath>
#include <emscripten.h>

double PageClock::monotonicSeconds()
{
    return PageBridge::moment() / 1000.0;
}

void PageClock::sleep(double seconds)
{
    emscripten_sleep(static_cast<unsigned>(std::max(0.0, std::round(seconds * 1000.0))));
}

void PageFiles::setResults(const std::string &path, int subjectNumber)
{
    resultsPath = path;
    subject = subjectNumber;
}

int PageFiles::readAll(const std::string &path, std::string &contents)
{
    if (path == resultsPath) {
        if (subject <= 1)
            return FileError::FileNotFound;
        contents = " " + std::to_string(subject - 1) + "\r\n";
        return FileError::None;
    }
    const auto found = files.find(path);
    if (found == files.end())
        return FileError::FileNotFound;
    contents = found->second;
    return FileError::None;
}

int PageFiles::copy(const std::string &, const std::string &)
{
    return FileError::FileNotFound;
}

int PageFiles::openForAppend(int fileNumber, const std::string &path, bool)
{
    if (path != resultsPath)
        return FileError::PermissionDenied;
    resultsNumber = fileNumber;
    return FileError::None;
}

int PageFiles::write(int fileNumber, const std::string &bytes)
{
    if (fileNumber != resultsNumber || resultsNumber == 0)
        return FileError::DeviceIO;
    // A record travels without the line end the file puts after it.
    std::string record = bytes;
    if (record.size() >= 2 && record.compare(record.size() - 2, 2, "\r\n") == 0)
        record.resize(record.size() - 2);
    if (record.empty())
        return FileError::None;
    return PageBridge::keepRecord(record);
}

void PageFiles::close(int fileNumber)
{
    if (fileNumber == resultsNumber)
        resultsNumber = 0;
}

bool PagePlayer::startDetached(const std::string &, const std::vector<std::string> &arguments)
{
    // Started without a sound at start-up: the page's sound is ready once its files are decoded.
    if (arguments.empty())
        return true;
    const std::string &path = arguments.back();
    const std::string name = path.substr(path.find_last_of('/') + 1);
    const double onset = PageBridge::play(name);
    if (onset < 0)
        return false;
    if (form)
        form->OnsetTime = onset / 1000.0;
    return true;
}
