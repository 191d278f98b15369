// veltran-companion: the experimenter's command beside the experiment program.
//   veltran-companion check [--online] FOLDER
//   veltran-companion report [--out DIR] [--include-broken-off] RESULTS.txt [MORE.txt ...]
//   veltran-companion new FOLDER --items FILE --fillers FILE [--voice NAME] [--quiet] [--online]
//   veltran-companion upgrade FOLDER [--from DIR]
//   veltran-companion --version

#include "Command.h"

#include "FolderCheck.h"
#include "FolderUpgrade.h"
#include "NewFolder.h"
#include "Report.h"
#include "Version.h"

#include <iostream>
#include <string>
#include <vector>

namespace {

// Kept apart from 1, which check and report return when the command line was understood but the
// work itself did not succeed.
constexpr int UsageStatus = 2;

const char *const Usage
    = "Usage:\n"
      "  veltran-companion check [--online] FOLDER\n"
      "      Checks a program folder before a subject sits down: word lists, sounds, the\n"
      "      player, Results.txt; prints every problem and the next subject number.\n"
      "      Exit status 0 only when a run can go through. A study folder of veltran-server\n"
      "      (one that holds online.json, or any with --online) is checked for its lists and\n"
      "      sounds alone.\n"
      "  veltran-companion report [--out DIR] [--include-broken-off] RESULTS.txt [MORE.txt ...]\n"
      "      Analyses one or more Results.txt files (several stations: subjects are told\n"
      "      apart by file and number) into DIR (default: the current folder):\n"
      "      trials.tsv, subjects.tsv, items.tsv and report.html. Item means are over the\n"
      "      subjects whose runs are complete, unless --include-broken-off.\n"
      "  veltran-companion new FOLDER --items FILE --fillers FILE [--voice NAME] [--quiet]\n"
      "                       [--online]\n"
      "      Makes or completes a program folder ready for a subject, or with --online a\n"
      "      study folder for veltran-server (veltran-companion new --help tells more).\n"
      "  veltran-companion upgrade FOLDER [--from DIR]\n"
      "      Replaces a program folder's program and player by the installed ones, keeping\n"
      "      its lists, sounds and results (veltran-companion upgrade --help tells more).\n"
      "  veltran-companion --version\n"
      "      Tells the version of this command.\n";

// Takes the arguments after "report" in one pass, options and file names in any order. What
// matches no option is a results file, and a later --out replaces an earlier one.
int Report(const std::vector<std::string> &args)
{
    std::string out = ".";
    bool includeBrokenOff = false;
    std::vector<std::string> files;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--out") {
            // The folder is the argument after --out, so an --out at the very end has nothing to
            // take.
            if (i + 1 == args.size()) {
                std::cerr << "--out needs a folder.\n" << Usage;
                return UsageStatus;
            }
            // Stepping i here passes over the folder, which the next turn of the loop would
            // otherwise add to the results files.
            out = args[++i];
        } else if (args[i] == "--include-broken-off") {
            includeBrokenOff = true;
        } else if (args[i].rfind("--out=", 0) == 0) {
            // 6 is the length of "--out=", so "--out=tables" gives "tables".
            out = args[i].substr(6);
        } else {
            files.push_back(args[i]);
        }
    }
    // Asked only after the loop, because the files may stand before, between or after the options.
    if (files.empty()) {
        std::cerr << "report needs at least one results file.\n" << Usage;
        return UsageStatus;
    }
    return companion::RunReport(files, out, std::cout, includeBrokenOff) ? 0 : 1;
}

} // namespace

// The first argument chooses the command and the rest go to it. check and report give a bool that
// becomes 0 or 1 here, while RunNew and RunUpgrade return their exit status themselves.
int RunCompanion(const std::vector<std::string> &args, bool terminal)
{
    // args.empty() has to come first, since args[0] may not be read without it. Help that was
    // asked for goes to standard output with status 0; a bare command gets the same text on
    // standard error with status 2.
    if (args.empty() || args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
        (args.empty() ? std::cerr : std::cout) << Usage;
        return args.empty() ? UsageStatus : 0;
    }
    if (args[0] == "--version") {
        std::cout << "veltran-companion " << VeltranVersion << "\n";
        return 0;
    }
    const std::vector<std::string> rest(args.begin() + 1, args.end());
    if (args[0] == "check") {
        std::vector<std::string> folders = rest;
        // std::erase takes out every "--online" and returns how many there were, so the option may
        // stand before or after the folder. What remains must be the folder alone: an option
        // unknown here counts as a second folder and is refused.
        const bool online = std::erase(folders, "--online") > 0;
        if (folders.size() != 1) {
            std::cerr << "check needs exactly one folder.\n" << Usage;
            return UsageStatus;
        }
        return companion::RunCheck(folders[0], std::cout, online) ? 0 : 1;
    }
    if (args[0] == "report")
        return Report(rest);
    if (args[0] == "new") {
        // Help is answered here only when it is the sole argument; beside others it is left to
        // RunNew.
        if (rest.size() == 1 && (rest[0] == "--help" || rest[0] == "-h")) {
            std::cout << "Usage:\n" << companion::NewFolderUsage();
            return 0;
        }
        return companion::RunNew(rest, std::cout, std::cerr, terminal);
    }
    if (args[0] == "upgrade") {
        if (rest.size() == 1 && (rest[0] == "--help" || rest[0] == "-h")) {
            std::cout << "Usage:\n" << companion::FolderUpgradeUsage();
            return 0;
        }
        return companion::RunUpgrade(rest, std::cout, std::cerr);
    }
    std::cerr << "Unknown command " << args[0] << ".\n" << Usage;
    return UsageStatus;
}
