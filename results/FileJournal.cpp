#include "results/FileJournal.h"

#include "control/Clock.h"
#include "control/Files.h"
#include "control/Form1.h"
#include "results/RecordLayout.h"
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

std::int32_t FileJournal::Open(Form1 &run)
{
    BackupOldOutputFile(run);
    return OpenOutputFile(run);
}

void FileJournal::BackupOldOutputFile(Form1 &run)
{
    std::string date = run.station.clock.DateText();
    std::replace(date.begin(), date.end(), '/', '-');
    std::string time = run.station.clock.TimeOfDayText();
    std::replace(time.begin(), time.end(), ':', '-');
    // Any failure, above all no Results.txt yet, leaves it at that: there is nothing to keep.
    run.station.files.Copy(run.ProgramPath("/Results.txt"),
                           run.ProgramPath("\\BackupOfResults_" + date + "_" + time + ".txt"));
}

std::int32_t FileJournal::OpenOutputFile(Form1 &run)
{
    Files &files = run.station.files;
    const std::string path = run.ProgramPath("/Results.txt");
    auto fail = [&run](int error) {
        run.FailAndEnd("Program failed.  Location is 86502, error number is "
                       + std::string(error < 0 ? "" : " ") + std::to_string(error) + ".");
    };
    // Runs one step again for as long as another program holds the file.
    auto retrying = [&run](const std::function<int()> &step) {
        int error;
        while ((error = step()) == FileError::PermissionDenied)
            run.MsgBox(FileHeldOpen);
        return error;
    };

    run.ResultsFile = files.FreeFileNumber();
    std::string contents;
    const int readError = retrying([&] { return files.ReadAll(path, contents); });
    if (readError == FileError::FileNotFound) {
        // No other program can hold a file that is not there yet: any failure here means the
        // folder does not take a new file, and a run whose responses cannot be kept must not start.
        const int createError = files.OpenForAppend(run.ResultsFile, path, true);
        if (createError != FileError::None)
            run.FailAndEnd("The file Results.txt could not be created in the program folder "
                           + run.ProgramFolder + " (error number " + std::to_string(createError)
                           + "), so no response could be kept.  The program will end.");
        return 1;
    }
    if (readError != FileError::None)
        fail(readError);

    std::int32_t last = 0;
    if (!LastSubjectNumber(contents, last) || last == std::numeric_limits<std::int32_t>::max())
        fail(FileError::Overflow);

    const int appendError
        = retrying([&] { return files.OpenForAppend(run.ResultsFile, path, false); });
    if (appendError != FileError::None)
        fail(appendError);
    if (LastLineIsOpen(contents)) {
        const int endError = retrying([&] { return files.Write(run.ResultsFile, "\r\n"); });
        if (endError != FileError::None)
            fail(endError);
    }
    return last + 1;
}

void FileJournal::Append(Form1 &run, const std::vector<std::string> &fields)
{
    const int error = run.station.files.Write(run.ResultsFile, JoinRecord(fields));
    if (error == FileError::None)
        return;
    if (error == FileError::FileNotFound)
        run.FailAndEnd(
            "A record could not be written to Results.txt (error number 53): the file is "
            "no longer in the program folder "
            + run.ProgramFolder
            + ", as it was removed, renamed or replaced while the run went on.  The records "
              "written before went to the file that was there.  The program will end now.");
    run.FailAndEnd(
        "A record could not be written to Results.txt (error number " + std::to_string(error)
        + (error == FileError::DiskFull ? ": the disk is full" : "")
        + ").  Every record written before it is kept in the file.  The program will end now.");
}
