// How long the companion's report takes on a large lab's data, and how much memory it needs:
// a Results.txt of 1,000 subjects, each with the full calibration, the practice words and 140
// trials in each judgement phase (50 test items in both forms and 40 fillers), about 300,000
// records. Prints the time of each stage in this process, then runs the real command on the file
// and prints its wall time and peak memory. The target is a report in under 2 s.
//
// Usage: report_bench [SUBJECTS [FOLDER]]; with FOLDER, the Results.txt made and the report
// written are left there.

#include "Analysis.h"
#include "HtmlReport.h"
#include "ResultsReader.h"
#include "TableFiles.h"

#include "results/RecordLayout.h"
#include "scripts/ScriptWords.h"
#include "text/NumberText.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Invents a results file from a fixed random seed, then puts it through the report twice: once as
// a child process running the real command, once as direct calls in this process. In the second
// pass the text read becomes parsed data, the data becomes an analysis, and the table and page
// writers take what those two hold. Each stage needs the result of the one before it, so their
// order is fixed. The stage times are only printed; the exit status follows the child alone.
extern char **environ;

namespace {

using Clock = std::chrono::steady_clock;

// Reads a steady clock, so a change of the system time during a run cannot distort a stage.
double Seconds(Clock::time_point since)
{
    return std::chrono::duration<double>(Clock::now() - since).count();
}

// Each test item gives two trials and each filler one, so a phase has 2 * 50 + 40 = 140 trials.
constexpr int TestItems = 50;
constexpr int Fillers = 40;

// Writes the file record by record, so that making it costs little memory of its own.
std::size_t WriteResults(const std::string &path, int subjects)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    // The fixed seed makes runs comparable: with the same library and subject count the same
    // values come out. An added or moved draw changes every value after it.
    std::mt19937 random(20041220);
    std::normal_distribution<double> noise(0, 0.08);
    std::uniform_real_distribution<double> latency(0.8, 6);
    const int shown[] = {200, 600, 400, 140, 340, 30, 10, 310};
    const std::string time = "2:05:07 PM";
    const std::string date = "12/20/2004";
    std::size_t records = 0;
    // Every record goes through here, so the count returned matches what was written.
    const auto write = [&](const std::vector<std::string> &fields) {
        out << JoinRecord(fields);
        ++records;
    };
    // Each call takes a draw from the shared generator. The braced field lists are evaluated left
    // to right, so the latency is drawn before any noise later in the same list.
    const auto lat = [&] { return DirectNumber(static_cast<float>(latency(random))); };

    for (int s = 1; s <= subjects; ++s) {
        const std::string subject = SignSlotText(static_cast<std::int32_t>(s));
        // The exponent is never below 0.7, so the division by it further down stays finite.
        const double exponent = 0.7 + 0.3 * std::abs(noise(random)) * 10;
        // Typed numbers follow a power law with noise in log units, rounded to whole numbers: with
        // exponent 0.8 and no noise, a length of 10 gives 6.31, written as 6.
        for (int i = 0; i < 8; ++i) {
            const double typed
                = std::round(std::pow(shown[i], exponent) * std::pow(10, noise(random)));
            write({subject, "calibration line to no.", time, date, lat(),
                   SignSlotText(static_cast<std::int32_t>(i + 1)),
                   "real length:", DirectNumber(static_cast<std::int32_t>(shown[i])),
                   "subj. length:", SignSlotText(static_cast<float>(typed))});
        }
        write({subject, "Error", time, date, lat(), "null line length"});
        for (int i = 0; i < 8; ++i) {
            // The inverse of the law above, so both calibrations agree on the subject's exponent.
            // Rounding is to steps of 0.05: with exponent 0.8 and no noise, 10 gives 17.78, times
            // 20 is 355.66, rounded 356, written as 17.8.
            const double drawn = std::pow(shown[i], 1 / exponent) * std::pow(10, noise(random));
            write({subject, "calibration no. to line", time, date, lat(),
                   SignSlotText(static_cast<std::int32_t>(i + 1)),
                   "real length:", DirectNumber(static_cast<std::int32_t>(shown[i])),
                   "subj. length:", DirectNumber(static_cast<float>(std::round(drawn * 20) / 20))});
        }
        for (int phase = 1; phase <= 2; ++phase) {
            const std::string mode = phase == 1 ? "number" : "line";
            const std::string training = "training phase " + std::to_string(phase);
            const std::string testing = "testing phase " + std::to_string(phase);
            for (const ScriptWord &practice : phase == 1 ? FirstPracticeWords : SecondPracticeWords)
                write({subject, training, time, date, lat(), "", practice.word, "", "", "", mode,
                       DirectNumber(
                           static_cast<float>(std::round(100 * std::pow(10, noise(random)))))});
            for (int t = 0; t < 2 * TestItems + Fillers; ++t) {
                // Trials 0 to 99 alternate control and violating forms of one item, and 100 to 139
                // are fillers: t = 0 is ctrl1, t = 1 viol1, t = 99 viol50, t = 100 filler1.
                const bool filler = t >= 2 * TestItems;
                const bool violating = !filler && t % 2 == 1;
                const int item = filler ? t - 2 * TestItems + 1 : t / 2 + 1;
                // Before noise the responses centre on 160 for controls, 60 for violations and 120
                // for fillers, so the analysis has a real difference to find.
                const double goodness = filler ? 1.2 : violating ? 0.6 : 1.6;
                const double response
                    = std::round(100 * goodness * std::pow(10, 3 * noise(random)));
                const std::string word = (filler          ? "filler"
                                              : violating ? "viol"
                                                          : "ctrl")
                    + std::to_string(item);
                write({subject, testing, time, date, lat(),
                       SignSlotText(static_cast<std::int32_t>(item)), word,
                       filler          ? "filler"
                           : violating ? "violating stimulus"
                                       : "control stimulus",
                       "note",
                       filler ? DirectNumber(static_cast<float>(item))
                              : PlainNumber(static_cast<float>(item)),
                       mode, DirectNumber(static_cast<float>(response))});
                // True at t = 0 and t = 70, so each phase gets two error records among its trials.
                if (t % 70 == 0)
                    write({subject, "Error", time, date, lat(),
                           phase == 1 ? "blank" : "null line length"});
            }
        }
    }
    // The stream closes as the function returns, so the caller sees the full file size.
    return records;
}

std::string ReadAll(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Linux gives this figure in kilobytes, hence the division by 1024 where it is printed.
long PeakKilobytes(int who)
{
    rusage usage {};
    getrusage(who, &usage);
    return usage.ru_maxrss;
}

} // namespace

int main(int argc, char **argv)
{
    const int subjects = argc > 1 ? std::atoi(argv[1]) : 1000;
    const bool keep = argc > 2;
    const std::filesystem::path folder = keep ? std::filesystem::path(argv[2])
                                              : std::filesystem::temp_directory_path()
            / ("veltran-report-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const std::string results = (folder / "Results.txt").string();

    auto start = Clock::now();
    const std::size_t records = WriteResults(results, subjects);
    std::printf("made Results.txt: %d subjects, %zu records, %.1f MB in %.2f s\n", subjects,
                records, static_cast<double>(std::filesystem::file_size(results)) / 1e6,
                Seconds(start));
    // The command itself, from start to exit, files written; run first, while this process is
    // still small, because a child's peak memory counts from what it was forked from.
    const std::string out = (folder / "out").string();
    std::vector<std::string> args = {VELTRAN_COMPANION, "report", "--out", out, results};
    // These pointers lead into the strings of args, which must stay unchanged until the spawn; the
    // list must end with a null pointer.
    std::vector<char *> argvChild;
    for (std::string &a : args)
        argvChild.push_back(a.data());
    argvChild.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Drops only the command's standard output; its error messages still reach the terminal.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    start = Clock::now();
    pid_t child = 0;
    // Stays 1 if the spawn fails. Linux reads that as ended by a signal, not as an exit, so -1 is
    // printed and the benchmark returns 1.
    int status = 1;
    rusage usage {};
    if (posix_spawn(&child, argvChild[0], &actions, nullptr, argvChild.data(), environ) == 0)
        wait4(child, &status, 0, &usage);
    const double whole = Seconds(start);
    posix_spawn_file_actions_destroy(&actions);
    std::printf("veltran-companion report: %.3f s wall, peak memory %.1f MB, exit status %d "
                "(target: under 2 s)\n",
                whole, static_cast<double>(usage.ru_maxrss) / 1024,
                WIFEXITED(status) ? WEXITSTATUS(status) : -1);

    // A peak never falls, so this already includes making the file; the later figure rises only if
    // the stages need more.
    const long before = PeakKilobytes(RUSAGE_SELF);

    // Stage by stage in this process.
    start = Clock::now();
    const std::string contents = ReadAll(results);
    const double read = Seconds(start);
    start = Clock::now();
    companion::ResultsData data;
    companion::ReadResults(contents, results, data);
    const double parse = Seconds(start);
    start = Clock::now();
    const companion::Analysis analysis = companion::Analyse(data);
    const double analyse = Seconds(start);
    start = Clock::now();
    // The output is kept in memory, so the stage times leave out disk writes, but the texts count
    // towards the peak.
    std::ostringstream trials, subjectsTable, items, html;
    companion::WriteTrialsTable(trials, data, analysis);
    companion::WriteSubjectsTable(subjectsTable, data, analysis);
    companion::WriteItemsTable(items, analysis);
    const double tables = Seconds(start);
    start = Clock::now();
    companion::WriteHtmlReport(html, data, analysis);
    const double page = Seconds(start);
    // Taking each size copies the whole text, and those copies can raise the peak printed next.
    std::printf(
        "stages: read %.3f s, parse %.3f s, analyse %.3f s, tables %.3f s (%.1f MB), "
        "page %.3f s (%.1f MB)\n",
        read, parse, analyse, tables,
        static_cast<double>(trials.str().size() + subjectsTable.str().size() + items.str().size())
            / 1e6,
        page, static_cast<double>(html.str().size()) / 1e6);
    std::printf("peak memory of this process: %.1f MB before the stages, %.1f MB after\n",
                static_cast<double>(before) / 1024,
                static_cast<double>(PeakKilobytes(RUSAGE_SELF)) / 1024);

    if (!keep)
        std::filesystem::remove_all(folder);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1;
}
