#include "control/Clock.h"
#include "control/Files.h"
#include "control/Form1.h"
#include "results/SubjectNumbering.h"

#include <algorithm>
#include <functional>
#include <limits>

namespace {
const std::string FileHeldOpen
    = "It looks like the file Results.txt, which the program edits, is already open in some "
      "other program.  Please close this file, then click OK to continue.";

// True when the file's last line has no line end after it, as an editor may leave it (or as a
// record cut off by a crash would): the next record written would be joined to that line.
bool LastLineIsOpen(const std::string &contents)
{
    return !contents.empty() && contents.back() != '\r' && contents.back() != '\n';
}
} // namespace

void Form1::BackupOldOutputFile()
{
    std::string date = station.clock.dateText();
    std::replace(date.begin(), date.end(), '/', '-');
    std::string time = station.clock.timeOfDayText();
    std::replace(time.begin(), time.end(), ':', '-');
    // Any failure, above all no Results.txt yet, leaves it at that: there is nothing to keep.
    station.files.copy(ProgramPath("/Results.txt"),
                       ProgramPath("\\BackupOfResults_" + date + "_" + time + ".txt"));
}

void Form1::OpenOutputFile()
{
    const std::string path = ProgramPath("/Results.txt");
    auto fail = [this](int error) {
        FailAndEnd("Program failed.  Location is 86502, error number is "
                   + std::string(error < 0 ? "" : " ") + std::to_string(error) + ".");
    };
    // Runs one step again for as long as another program holds the file.
    auto retrying = [this](const std::function<int()> &step) {
        int error;
        while ((error = step()) == FileError::PermissionDenied)
            MsgBox(FileHeldOpen);
        return error;
    };
    auto setModes = [this] {
        FirstTaskMode = ResponseMode::Number;
        SecondTaskMode = ResponseMode::Line;
    };

    ResultsFile = station.files.freeFileNumber();
    std::string contents;
    const int readError = retrying([&] { return station.files.readAll(path, contents); });
    if (readError == FileError::FileNotFound) {
        SubjectNumber = 1;
        // No other program can hold a file that is not there yet: any failure here means the
        // folder does not take a new file, and a run whose responses cannot be kept must not start.
        const int createError = station.files.openForAppend(ResultsFile, path, true);
        if (createError != FileError::None)
            FailAndEnd("The file Results.txt could not be created in the program folder "
                       + ProgramFolder + " (error number " + std::to_string(createError)
                       + "), so no response could be kept.  The program will end.");
        setModes();
        return;
    }
    if (readError != FileError::None)
        fail(readError);

    std::int32_t last = SubjectNumber;
    if (!LastSubjectNumber(contents, last) || last == std::numeric_limits<std::int32_t>::max())
        fail(FileError::Overflow);
    SubjectNumber = last + 1;

    const int appendError
        = retrying([&] { return station.files.openForAppend(ResultsFile, path, false); });
    if (appendError != FileError::None)
        fail(appendError);
    if (LastLineIsOpen(contents)) {
        const int endError = retrying([&] { return station.files.write(ResultsFile, "\r\n"); });
        if (endError != FileError::None)
            fail(endError);
    }
    setModes();
}
