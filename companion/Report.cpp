/*
 * Turns a set of results files into three tables and a page. Every input is parsed into one
 * ResultsData, which is analysed once, and the four writers draw on those same two values. Reading
 * comes before anything is made on disk, so an unreadable input leaves the output folder
 * untouched. The outputs are then written one after another: the first failure stops the rest, and
 * those already written stay.
 */
#include "Report.h"

#include "Analysis.h"
#include "HtmlReport.h"
#include "ResultsReader.h"
#include "TableFiles.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <system_error>

namespace companion {
namespace {

bool ReadWholeFile(const std::string &path, std::string &contents)
{
    std::error_code error;
    // Some systems let a directory be opened as a stream, so it is turned away first. With the
    // error_code overload a failing query does not throw.
    if (std::filesystem::is_directory(path, error))
        return false;
    // Binary mode keeps the byte count equal to the size measured below; text mode on Windows
    // would turn each CR LF into one character and the final comparison would fail.
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    in.seekg(0);
    contents.assign(size > 0 ? static_cast<std::size_t>(size) : 0, '\0');
    in.read(contents.data(), static_cast<std::streamsize>(contents.size()));
    return static_cast<std::size_t>(in.gcount()) == contents.size() && !in.bad();
}

bool WriteOutput(const std::filesystem::path &path,
                 const std::function<void(std::ostream &)> &write, std::ostream &log)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (out) {
        write(out);
        // Closing flushes what is still buffered, so a disk that fills up at the very end shows in
        // the test below, before success is logged.
        out.close();
    }
    if (!out) {
        log << "Cannot write " << path.string() << ".\n";
        return false;
    }
    log << "Wrote " << path.string() << "\n";
    return true;
}

std::string Counted(std::size_t n, const char *one, const char *many)
{
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

} // namespace

bool RunReport(const std::vector<std::string> &resultsFiles, const std::string &outputFolder,
               std::ostream &log, bool includeBrokenOff)
{
    // The files add up in this one value in the order given; the same path given twice counts as
    // two files with separate subjects.
    ResultsData data;
    for (const std::string &file : resultsFiles) {
        std::string contents;
        if (!ReadWholeFile(file, contents)) {
            log << "Cannot read " << file << ": no report written.\n";
            return false;
        }
        ReadResults(contents, file, data);
    }
    const Analysis analysis = Analyse(data, includeBrokenOff);

    const auto count
        = [&](LineKind kind) { return data.lineCounts[static_cast<std::size_t>(kind)]; };
    log << "Read " << Counted(resultsFiles.size(), "file", "files") << ": "
        << Counted(data.subjects.size(), "subject", "subjects") << "; "
        << count(LineKind::CalibrationLineToNumber) + count(LineKind::CalibrationNumberToLine)
        << " calibration, " << count(LineKind::Practice) << " practice and "
        << Counted(count(LineKind::Trial), "trial record", "trial records") << "; skipped "
        << Counted(count(LineKind::Error), "error record", "error records") << ", "
        << Counted(count(LineKind::NotARecord), "line that is not a record",
                   "lines that are not records")
        << " and " << Counted(count(LineKind::TornLastLine), "torn last line", "torn last lines")
        << ".\n";
    if (data.negativeLatencies > 0)
        log << Counted(data.negativeLatencies, "record has", "records have")
            << " a negative latency: the press came before the word's sound had left the "
               "browser's output (read and analysed as the others; docs/online.md says more).\n";
    log << Counted(analysis.completeSubjects, "subject", "subjects") << " complete, "
        << data.subjects.size() - analysis.completeSubjects << " broken off; item means over "
        << (includeBrokenOff ? "all of them" : "the complete ones") << ".\n";
    for (const SkippedLine &line : data.skipped)
        log << "  skipped " << data.files[line.file] << ":" << line.line
            << (line.kind == LineKind::TornLastLine ? " (torn last line)" : " (not a record)")
            << "\n";
    // The total goes on counting after the list is full: with 73 skipped lines, 50 are listed and
    // this says 23 more.
    if (data.skippedTotal > data.skipped.size())
        log << "  ... and " << data.skippedTotal - data.skipped.size() << " more\n";

    std::error_code error;
    const std::filesystem::path folder(outputFolder);
    std::filesystem::create_directories(folder, error);
    // create_directories also returns false when the folder already exists, so its result is
    // ignored and the presence of the folder decides.
    if (!std::filesystem::is_directory(folder, error)) {
        log << "Cannot make the folder " << outputFolder << ".\n";
        return false;
    }
    return WriteOutput(
               folder / TrialsFileName,
               [&](std::ostream &out) { WriteTrialsTable(out, data, analysis); }, log)
        && WriteOutput(
               folder / SubjectsFileName,
               [&](std::ostream &out) { WriteSubjectsTable(out, data, analysis); }, log)
        && WriteOutput(
               folder / ItemsFileName, [&](std::ostream &out) { WriteItemsTable(out, analysis); },
               log)
        && WriteOutput(
               folder / HtmlFileName,
               [&](std::ostream &out) { WriteHtmlReport(out, data, analysis); }, log);
}

} // namespace companion
