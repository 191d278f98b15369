// veltran-server: the records server of the online experiment.
//   veltran-server [OPTIONS]                      serves the studies
//   veltran-server export STUDY [--out FILE]      the study's Results.txt
//   veltran-server sessions STUDY [--out FILE]    the study's sessions table
//   veltran-server import STUDY RESULTS.txt [--renumber]  seeds a study from a Results.txt
//   veltran-server new-secret                     replaces the experimenter's secret
//   veltran-server check STUDY                    whether the study can run, and why not
//   veltran-server withdraw STUDY SUBJECT|NAME=VALUE  deletes a subject's records
//   veltran-server withdrawals STUDY              the study's withdrawals

#include "Admin.h"
#include "RecordStore.h"
#include "RecordsServer.h"
#include "ResultsExport.h"
#include "Secrets.h"
#include "Study.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <pthread.h>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// The exit status for a command line that cannot be followed; 1 is for a command that was
// understood but failed, so a script can tell the two apart.
constexpr int UsageStatus = 2;

// Goes to standard output for --help and to standard error after a mistake. The defaults named in
// it are text only: whoever changes one in the code must change it here as well.
const char *const Usage
    = "Usage:\n"
      "  veltran-server --studies DIR [OPTIONS]\n"
      "      Serves every study folder under DIR (testitems.txt, fillers.txt, the .wav files,\n"
      "      an optional online.json) to subjects' browsers and keeps their records.\n"
      "  veltran-server export STUDY [--out FILE] [--pilot] [OPTIONS]\n"
      "      Writes the study's Results.txt to FILE (default: standard output); with --pilot\n"
      "      the pilot link's sessions (subjects -1, -2, ...) too, after the subjects'.\n"
      "  veltran-server sessions STUDY [--out FILE] [--pilot] [OPTIONS]\n"
      "      Writes the study's sessions table (TAB-separated).\n"
      "  veltran-server withdraw STUDY SUBJECT|NAME=VALUE [OPTIONS]\n"
      "      Withdraws a subject, named by number or by a recruiting parameter's value\n"
      "      (PROLIFIC_PID=...: every session that holds it): deletes the records and\n"
      "      recruiting parameters, keeps the number from being given again, logs when.\n"
      "  veltran-server withdrawals STUDY [OPTIONS]\n"
      "      Lists the study's withdrawals: when, which subject number, how it was named.\n"
      "  veltran-server import STUDY RESULTS.txt [--renumber] [OPTIONS]\n"
      "      Seeds a study that has no sessions yet with an existing Results.txt; later\n"
      "      subjects are numbered after its last. Every line must be a record as a station\n"
      "      writes it, and each subject's records must stand together; --renumber makes each\n"
      "      later block of a number that comes again a subject of its own.\n"
      "  veltran-server new-secret [--if-none] [OPTIONS]\n"
      "      Replaces the experimenter's secret and prints the new one once; with --if-none\n"
      "      only makes one when there is none yet (and prints nothing otherwise).\n"
      "  veltran-server check STUDY --studies DIR\n"
      "      Says whether the study can run: its lists, online.json, and every sound a run\n"
      "      plays; and if not, why.\n"
      "Options:\n"
      "  --studies DIR          the studies folder\n"
      "  --database DB          postgresql://... or an SQLite file (default:\n"
      "                         DATA/veltran-server.sqlite)\n"
      "  --data DIR             the folder of the SQLite file (default: the studies folder)\n"
      "  --page DIR             the browser station's page folder (index.html, ...; default:\n"
      "                         the installed one, PREFIX/share/veltran-server/page)\n"
      "  --admin DIR            the experimenter's page folder, served at /admin/ (default:\n"
      "                         the installed one, PREFIX/share/veltran-server/admin)\n"
      "  --host ADDRESS         the address to listen on (default 127.0.0.1)\n"
      "  --port N               the port (default 8080; 0: any free port, printed)\n"
      "  --threads N            connections served at once (default 128)\n"
      "  --sessions-per-minute N  sessions one address may start a minute (default 30; 0: no "
      "limit)\n"
      "  --timeout SECONDS      drop a client silent for this long (default 10)\n"
      "  --connections-per-address N  connections one address may hold open at once (default\n"
      "                         32; 0: no limit; not applied with --behind-proxy)\n"
      "  --access-log FILE      one line a request (time, address, method, path, status,\n"
      "                         duration) appended to FILE; - for the standard error\n"
      "  --behind-proxy         take the subject's address from X-Forwarded-For (set it only\n"
      "                         when a proxy on this machine sets that header)\n";

// What the command line said, whichever command it is for: an option the command does not use is
// accepted and has no effect, such as --pilot with check.
struct Arguments
{
    // words[0] is the command and words[1] the study, for the commands that take one; with no
    // words at all the program serves.
    std::vector<std::string> words; // the command and its operands
    // Handed whole to RecordsServer. Its studies folder is also read by check, by sessions and by
    // DatabaseOf.
    server::ServerOptions server;
    std::string database;
    std::string data;
    // Empty means standard output.
    std::string out;
    bool renumber = false;
    bool ifNone = false; // new-secret: only when there is no secret yet
    bool pilot = false; // export, sessions: the pilots' sessions too
};

// "-3": a pilot's subject number, an operand rather than an option.
bool IsNegativeNumber(const std::string &arg)
{
    // "-3" passes, while "-", "-3a" and "--3" do not. Without this test a pilot's number given to
    // withdraw would be refused as an unknown option.
    return arg.size() > 1 && arg[0] == '-'
        && arg.find_first_not_of("0123456789", 1) == std::string::npos;
}

// Reads a whole decimal number within the two limits, both included. number keeps its old value
// when the answer is false.
bool ParseNumber(const std::string &text, int lowest, int highest, int &number)
{
    char *end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    // An empty text must be refused by itself, since strtol reads it as 0 and stops at its end.
    // "80x" fails because strtol stops at the x. A number too large for a long comes back as the
    // largest long, which is above the limits used here.
    if (text.empty() || *end != '\0' || value < lowest || value > highest)
        return false;
    number = static_cast<int>(value);
    return true;
}

bool ParseArguments(int argc, char **argv, Arguments &a)
{
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Takes the next argument and moves i past it, so the loop does not see it again. It is
        // taken whatever it looks like, which lets --access-log have "-" as its value.
        const auto value = [&](std::string &into) {
            if (i + 1 >= argc) {
                std::cerr << arg << " needs a value.\n";
                return false;
            }
            into = argv[++i];
            return true;
        };
        std::string text;
        if (arg == "--studies") {
            if (!value(a.server.studies))
                return false;
        } else if (arg == "--database") {
            if (!value(a.database))
                return false;
        } else if (arg == "--data") {
            if (!value(a.data))
                return false;
        } else if (arg == "--page") {
            if (!value(a.server.page))
                return false;
        } else if (arg == "--admin") {
            if (!value(a.server.admin))
                return false;
        } else if (arg == "--host") {
            if (!value(a.server.host))
                return false;
        } else if (arg == "--access-log") {
            if (!value(a.server.accessLog))
                return false;
        } else if (arg == "--out") {
            if (!value(a.out))
                return false;
        } else if (arg == "--port" || arg == "--threads" || arg == "--sessions-per-minute"
                   || arg == "--timeout" || arg == "--connections-per-address") {
            if (!value(text))
                return false;
            // --sessions-per-minute is what remains when no other name fits. A new numeric option
            // must be added both to the condition above and to this choice, or its number would
            // land in sessionsPerMinute.
            int &into = arg == "--port"              ? a.server.port
                : arg == "--threads"                 ? a.server.threads
                : arg == "--timeout"                 ? a.server.timeoutSeconds
                : arg == "--connections-per-address" ? a.server.connectionsPerAddress
                                                     : a.server.sessionsPerMinute;
            // 0 threads could serve nobody and a timeout of 0 would leave a client no time. For
            // the other options 0 has a meaning: any free port, or no limit.
            const int lowest = arg == "--threads" || arg == "--timeout" ? 1 : 0;
            if (!ParseNumber(text, lowest, arg == "--port" ? 65535 : 100000, into)) {
                std::cerr << arg << " needs a whole number, not " << text << ".\n";
                return false;
            }
        } else if (arg == "--renumber") {
            a.renumber = true;
        } else if (arg == "--if-none") {
            a.ifNone = true;
        } else if (arg == "--pilot") {
            a.pilot = true;
        } else if (arg == "--behind-proxy") {
            a.server.behindProxy = true;
        } else if (arg == "--help" || arg == "-h") {
            std::cout << Usage;
            // Leaves at once, before the secrets are started or a database is opened. Arguments
            // are read from left to right, so a mistake that stands before --help is reported
            // instead.
            std::exit(0);
        } else if (arg.size() > 1 && arg[0] == '-' && !IsNegativeNumber(arg)) {
            std::cerr << "Unknown option " << arg << ".\n";
            return false;
        } else {
            // Negative numbers come here too, so that "withdraw STUDY -2" names a pilot.
            a.words.push_back(arg);
        }
    }
    return true;
}

std::string DatabaseOf(const Arguments &a)
{
    // --database goes before --data, and --data before --studies. With --studies /srv/studies
    // alone the file is /srv/studies/veltran-server.sqlite. The answer is empty when none of the
    // three is given, which Run refuses.
    if (!a.database.empty())
        return a.database;
    const std::string folder = !a.data.empty() ? a.data : a.server.studies;
    if (folder.empty())
        return {};
    return folder + "/veltran-server.sqlite";
}

void PrintSecret(const std::string &secret)
{
    // The store is given only the hash, so a secret that was not written down cannot be shown
    // again, only replaced with new-secret.
    std::cout << "The experimenter's secret, shown only now (keep it; it opens every study's "
                 "results):\n  "
              << secret << "\n"
              << std::flush;
}

// Creates the experimenter's secret on the first start: printed once, kept only as a hash.
void EnsureSecret(server::RecordStore &store)
{
    // A start with a secret already in place changes nothing and prints nothing.
    if (store.SecretHash())
        return;
    const std::string secret = server::RandomHex(32);
    // Printed only when the store says it took the hash. Otherwise the text would show a secret
    // that opens nothing.
    if (store.SetSecretHash(server::SecretHashOf(secret), false))
        PrintSecret(secret);
}

// Writes the text byte for byte, to standard output when out is empty. The answer is false when it
// could not all be written, and the callers turn that into exit status 1.
bool WriteOut(const std::string &text, const std::string &out)
{
    if (out.empty()) {
        std::cout.write(text.data(), static_cast<std::streamsize>(text.size()));
        std::cout.flush();
        return static_cast<bool>(std::cout);
    }
    // An existing file is emptied and written anew. If it cannot be opened, the stream stays in
    // its failed state through the next two calls, and one test at the end covers all three.
    std::ofstream file(out, std::ios::binary | std::ios::trunc);
    file.write(text.data(), static_cast<std::streamsize>(text.size()));
    // Closed before the test, because the last bytes may leave the buffer only now: a full disk
    // can show itself here for the first time.
    file.close();
    if (!file)
        std::cerr << "veltran-server: cannot write " << out << ".\n";
    return static_cast<bool>(file);
}

// SIGINT and SIGTERM end the server between requests. They are blocked before any thread
// starts, the store's included, and taken by one thread only, which stops the server.
sigset_t StopSignals()
{
    // Run blocks this set and Serve waits for it. Both take it from here, because sigwait needs
    // the signals it waits for to be blocked.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    return signals;
}

// Every open connection is a file: a thousand subjects' stations holding theirs open need more
// than the 1,024 a service is often started with, so the server takes what the system allows.
void RaiseOpenFileLimit()
{
    rlimit limit {};
    // Raises the soft limit to the hard one, which a process may do without special rights: with
    // 1,024 and 524,288 it gets 524,288. If the call fails, the server goes on with the limit it
    // has.
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}

// Whether the study can run, told as the experimenter needs it; 0 when it can.
int CheckStudy(const std::string &studies, const std::string &study)
{
    // Goes through the same load that the server uses, so its answer is the one a subject's
    // session would meet.
    const server::StudyLoad load = server::LoadStudy(studies, study);
    if (!load.found) {
        std::cerr << "veltran-server: there is no study " << study << " in " << studies
                  << " (a folder with testitems.txt and fillers.txt).\n";
        return 1;
    }
    if (!load.settings) {
        std::cout << study << " cannot run: " << load.problem << "\n";
        // With one bad sound the problem has already told all of it. With more it names just the
        // first few, so the full list follows.
        if (load.unplayable.size() > 1)
            for (const std::string &sound : load.unplayable)
                std::cout << "  " << sound << "\n";
        return 1;
    }
    const server::StudyLists &lists = load.settings->lists;
    std::cout << study << " can run: " << lists.testItems.size() << " test items and "
              << lists.fillers.size() << " fillers, " << load.settings->trialCount
              << " trials in each judgement phase; every sound a run plays can be played.\n";
    return 0;
}

bool IsPageFolder(const std::string &folder)
{
    // The error code makes a folder that cannot be looked into count as none, where the other form
    // of the call would throw.
    std::error_code error;
    return !folder.empty() && std::filesystem::is_regular_file(folder + "/index.html", error);
}

// The page served when --page names none: the one installed with the program
// (PREFIX/share/veltran-server/page beside PREFIX/bin/veltran-server, so also in a package
// unpacked anywhere), else the one of the build tree this program was built in (build-web/page).
std::string DefaultPage()
{
    // For /usr/bin/veltran-server the two parent_path calls give /usr, so the first place tried is
    // /usr/share/veltran-server/page.
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    std::vector<std::string> places;
    // If the program's own path cannot be read, the build tree's page is the only place left to
    // try. The order of the list decides: the first folder with an index.html is taken.
    if (!error)
        places.push_back((self.parent_path().parent_path() / "share/veltran-server/page").string());
    places.push_back(VELTRAN_BUILD_TREE_PAGE);
    for (const std::string &place : places)
        if (IsPageFolder(place))
            return place;
    // Empty is no error here: the server still starts, and TellWhatIsMissing says that there is no
    // page.
    return {};
}

// The experimenter's page when --admin names none: the installed one beside the program, else the
// source tree's (web/admin), which needs no build.
std::string DefaultAdmin()
{
    // Searches as DefaultPage does, the installed folder first and the tree's second, and is also
    // empty when neither holds an index.html.
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    std::vector<std::string> places;
    if (!error)
        places.push_back(
            (self.parent_path().parent_path() / "share/veltran-server/admin").string());
    places.push_back(VELTRAN_BUILD_TREE_ADMIN);
    for (const std::string &place : places)
        if (IsPageFolder(place))
            return place;
    return {};
}

// What a subject would miss, told before the first one comes: the page, and studies to serve.
void TellWhatIsMissing(const Arguments &a, int port)
{
    // These are messages and stop nothing: the records can be served without a page. An empty
    // folder means that none was named or found; the other case is a folder that was named but has
    // no index.html.
    if (a.server.page.empty())
        std::cerr << "veltran-server: no page to serve: the browser station's page was found "
                     "neither installed (PREFIX/share/veltran-server/page) nor in this build tree, "
                     "so subjects' browsers get 404 at /s/STUDY/. Give its folder with --page DIR "
                     "(tools/run-online builds it into build-web/page).\n";
    else if (!IsPageFolder(a.server.page))
        std::cerr << "veltran-server: " << a.server.page
                  << " holds no index.html: it is not the browser station's page folder, so "
                     "subjects' browsers get 404 at /s/STUDY/. Give the page folder with --page "
                     "DIR.\n";
    std::error_code error;
    std::vector<std::string> studies;
    // Walks the folder itself instead of asking StudiesIn, as it also has to tell of folders whose
    // names StudiesIn leaves out.
    for (const auto &entry : std::filesystem::directory_iterator(a.server.studies, error)) {
        const std::string name = entry.path().filename().string();
        if (server::IsStudyName(name)) {
            // A study that is found but cannot run is listed too, and its reason is printed in the
            // loop below. The load stays in memory, so a first request need not wait for all the
            // sounds to be read.
            if (server::LoadStudy(a.server.studies, name).found)
                studies.push_back(name);
            else if (entry.is_directory(error) && ::access(entry.path().c_str(), R_OK | X_OK) != 0)
                std::cerr << "veltran-server: " << entry.path().string()
                          << " is not served: this server's user cannot open it (permissions?); "
                             "let every user read the study (chmod -R a+rX "
                          << entry.path().string() << ").\n";
        } else if (std::filesystem::exists(entry.path() / "testitems.txt", error)) {
            // Told only when testitems.txt is inside, so that other things lying there, such as
            // veltran-server.sqlite with the dot in its name, are passed over in silence.
            std::cerr << "veltran-server: " << entry.path().string()
                      << " is not served: a study's folder is named from letters, digits, _ and - "
                         "(at most 64), which also make its link.\n";
        }
    }
    // The system lists a folder in no fixed order.
    std::sort(studies.begin(), studies.end());
    if (IsPageFolder(a.server.admin))
        std::cout << "veltran-server: the experimenter's page at http://" << a.server.host << ":"
                  << port << "/admin/\n";
    else
        std::cerr << "veltran-server: no experimenter's page to serve at /admin/ (give its folder "
                     "with --admin DIR); the downloads work without it.\n";
    // With no study there is nothing to list, so the way to make one is shown and the function
    // ends here. The server runs on, and a study added later is found by its requests.
    if (studies.empty()) {
        std::cerr << "veltran-server: no study in " << a.server.studies
                  << (error ? " (" + error.message() + ")" : std::string())
                  << ": a study is a folder in it, named from letters, digits, _ and -, with "
                     "testitems.txt, fillers.txt and the sounds. Make one with\n"
                     "  veltran-companion new --online "
                  << a.server.studies
                  << "/NAME --items FILE --fillers FILE\n"
                     "and its subjects' link is http://"
                  << a.server.host << ":" << port << "/s/NAME/\n";
        return;
    }
    for (const std::string &name : studies) {
        // The second load of each study comes from memory as long as its files have not changed.
        const server::StudyLoad load = server::LoadStudy(a.server.studies, name);
        std::cout << "veltran-server: study " << name << " at http://" << a.server.host << ":"
                  << port << "/s/" << name << "/";
        if (!load.settings)
            std::cout << ", which cannot start sessions: " << load.problem;
        std::cout << "\n";
    }
    std::cout << std::flush;
}

int Serve(server::RecordStore &store, const Arguments &a)
{
    // The same signals that Run blocked before it opened the store. Serve counts on that:
    // unblocked, they would end the process instead of reaching sigwait.
    const sigset_t stopSignals = StopSignals();
    if (a.server.studies.empty()) {
        std::cerr << "veltran-server needs --studies DIR.\n" << Usage;
        return UsageStatus;
    }
    // Done before the port is opened, so the experimenter's secret exists by the time the first
    // request can come.
    EnsureSecret(store);
    // Writing to a connection that the browser has closed raises SIGPIPE, which by default ends
    // the whole process. Ignored, it leaves the write with an error for that connection alone.
    std::signal(SIGPIPE, SIG_IGN);
    RaiseOpenFileLimit();

    // Holds the store by the reference Run passes, and must be destroyed before it: Run owns the
    // store and outlasts this call.
    server::RecordsServer http(store, a.server);
    if (!http.LogOpen()) {
        std::cerr << "veltran-server: cannot write the access log " << a.server.accessLog << ".\n";
        return 1;
    }
    // The port really bound, which the messages below must use: with --port 0 the system picks it.
    // A negative number means that listening failed.
    const int port = http.Bind();
    if (port < 0) {
        std::cerr << "veltran-server: cannot listen on " << a.server.host << " port "
                  << a.server.port << ".\n";
        return 1;
    }
    // What subjects would miss is told before the line that says the server is ready, so that
    // whoever waits for that line has read it.
    TellWhatIsMissing(a, port);
    std::cout << "veltran-server: listening on http://" << a.server.host << ":" << port << "/\n"
              << std::flush;
    // This thread takes the signal as an ordinary return from sigwait, so Stop is called from
    // normal code and not from a signal handler, where few functions may be used.
    std::thread stopper([&] {
        int signal = 0;
        sigwait(&stopSignals, &signal);
        http.Stop();
    });
    // Returns after Stop, or by itself when serving fails; the answer decides the exit status.
    const bool served = http.Run();
    // The server may have ended without a signal: send one to the waiting thread.
    pthread_kill(stopper.native_handle(), SIGTERM);
    // The thread inherited the blocked signals, so the SIGTERM sent to it wakes its sigwait and
    // does not end the process. It must be joined before http and stopSignals go out of scope, as
    // it uses both by reference; a std::thread destroyed unjoined would also end the program.
    stopper.join();
    return served ? 0 : 1;
}

// Withdraws the subject the text names and says what was done: 0 when someone was withdrawn.
int Withdraw(server::RecordStore &store, const std::string &study, const std::string &whom)
{
    // Whether the text can name a subject is settled before the store is touched. One that cannot
    // is a mistake in the command, so the status is UsageStatus and not 1.
    const std::optional<server::WithdrawalRequest> request = server::WithdrawalFromText(whom);
    if (!request) {
        std::cerr << "veltran-server: withdraw names a subject by number (12, or -2 for a pilot) "
                     "or by a recruiting parameter (PROLIFIC_PID=VALUE), not "
                  << whom << ".\n";
        return UsageStatus;
    }
    // One call may withdraw several subjects, since a recruiting parameter's value can stand in
    // more than one session. The numbers that come back are those withdrawn now, so the same
    // command given twice ends with status 1 the second time.
    const std::vector<std::int32_t> withdrawn
        = server::WithdrawSubjects(store, study, *request, server::UtcNow());
    if (withdrawn.empty()) {
        std::cerr << "veltran-server: no subject of " << study
                  << " is named so (or they were withdrawn already); nothing was deleted.\n";
        return 1;
    }
    for (const std::int32_t subject : withdrawn)
        std::cout << "Withdrew subject " << subject << " of " << study
                  << ": their records and recruiting parameters are deleted, and the number is "
                     "not given again.\n";
    return 0;
}

// Checks the whole command line before the store is opened, then carries out one command. The
// answer is the program's exit status.
int Run(Arguments &a)
{
    const std::string command = a.words.empty() ? "serve" : a.words[0];
    const std::size_t operands = a.words.empty() ? 0 : a.words.size() - 1;
    // An unknown command gets 1 here, which does no harm as it is refused before the number is
    // compared. A new command has to be added to the list of known ones and, unless it takes one
    // operand, here too.
    const std::size_t wanted = command == "serve" || command == "new-secret" ? 0
        : command == "import" || command == "withdraw"                       ? 2
                                                                             : 1;
    if (command != "serve" && command != "export" && command != "sessions" && command != "import"
        && command != "new-secret" && command != "check" && command != "withdraw"
        && command != "withdrawals") {
        std::cerr << "Unknown command " << command << ".\n" << Usage;
        return UsageStatus;
    }
    if (operands != wanted) {
        std::cerr << command << " takes " << wanted << " operand(s).\n" << Usage;
        return UsageStatus;
    }
    // Each command that takes operands has the study as its first, so one test serves them all.
    // words[1] exists because the operands have just been counted.
    if (wanted > 0 && !server::IsStudyName(a.words[1])) {
        std::cerr << "A study is named from letters, digits, _ and - (at most 64).\n";
        return UsageStatus;
    }
    // Answered before the database is chosen, because it needs only the studies folder. It can be
    // run where there is no database.
    if (command == "check") {
        if (a.server.studies.empty()) {
            std::cerr << "check needs --studies DIR.\n" << Usage;
            return UsageStatus;
        }
        return CheckStudy(a.server.studies, a.words[1]);
    }
    const std::string database = DatabaseOf(a);
    if (database.empty()) {
        std::cerr << "veltran-server needs --studies DIR, --data DIR or --database DB.\n" << Usage;
        return UsageStatus;
    }
    if (command == "serve") {
        std::error_code error;
        // Tested before the store is opened, because by default the database file lies in this
        // very folder. The other commands do not ask for the folder to be there.
        if (!std::filesystem::is_directory(a.server.studies, error)) {
            std::cerr << "veltran-server: the studies folder " << a.server.studies
                      << " is not there: make it (mkdir -p " << a.server.studies
                      << ") and make a study in it with veltran-companion new --online.\n";
            return 1;
        }
        // Filled in for serve alone. A folder given with --page is kept even if it holds no page,
        // and TellWhatIsMissing then says so.
        if (a.server.page.empty())
            a.server.page = DefaultPage();
        if (a.server.admin.empty())
            a.server.admin = DefaultAdmin();
        const sigset_t stopSignals = StopSignals();
        // A new thread inherits the mask of the one that starts it, so this must come before
        // OpenStore: a thread of the store with the signals unblocked could take SIGTERM and end
        // the process in the middle of its work. The other commands leave the signals alone, so
        // Ctrl-C ends them as usual.
        pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    }
    // Owned here until the command is done; Serve, Withdraw and the export functions borrow it.
    std::unique_ptr<server::RecordStore> store = server::OpenStore(database);

    if (command == "serve")
        return Serve(*store, a);
    if (command == "new-secret") {
        // The status is 0 whether a secret was made or was there already, so a script that sets
        // the server up can run this each time.
        if (a.ifNone) {
            EnsureSecret(*store);
            return 0;
        }
        const std::string secret = server::RandomHex(32);
        // true, where EnsureSecret passes false: an existing secret is meant to be replaced. It is
        // stored before it is printed, so if storing throws, no useless secret is shown.
        store->SetSecretHash(server::SecretHashOf(secret), true);
        PrintSecret(secret);
        return 0;
    }
    const std::string &study = a.words[1];
    // The text is made in full before WriteOut opens the file, so an export that throws leaves an
    // earlier file as it was.
    if (command == "export")
        return WriteOut(server::ExportResults(*store, study, a.pilot), a.out) ? 0 : 1;
    if (command == "withdraw")
        return Withdraw(*store, study, a.words[2]);
    if (command == "withdrawals") {
        // A study without withdrawals gives this heading alone. The columns are parted by TABs, as
        // in the lines added below.
        std::string log = "withdrawn\tsubject\tnamed by\n";
        for (const server::Withdrawal &w : store->Withdrawals(study))
            log += w.when + "\t" + std::to_string(w.subject) + "\t" + w.how + "\n";
        return WriteOut(log, a.out) ? 0 : 1;
    }
    if (command == "sessions") {
        // Used when no studies folder is given or the study cannot be loaded with settings: the
        // table can still be written, with the three parameters that each study keeps.
        std::vector<std::string> names {"PROLIFIC_PID", "STUDY_ID", "SESSION_ID"};
        if (!a.server.studies.empty()) {
            const server::StudyLoad load = server::LoadStudy(a.server.studies, study);
            // The study's own list begins with the same three names, so its further parameters
            // come after them.
            if (load.settings)
                names = load.settings->recruitingParameters;
        }
        return WriteOut(server::SessionsTable(*store, study, names, server::UtcNow(), a.pilot),
                        a.out)
            ? 0
            : 1;
    }
    // import
    std::ifstream file(a.words[2], std::ios::binary);
    // The file is read whole and checked before the store is changed, so a file with a mistake in
    // it seeds nothing.
    if (!file) {
        std::cerr << "veltran-server: cannot read " << a.words[2] << ".\n";
        return 1;
    }
    const std::string contents {std::istreambuf_iterator<char>(file),
                                std::istreambuf_iterator<char>()};
    // renumber decides about a number that comes back after another subject's lines: without it
    // that is a problem, with it the later block becomes a subject of its own and is named in
    // renumbered.
    const server::ImportedResults imported = server::ReadResultsForImport(contents, a.renumber);
    if (!imported.problem.empty()) {
        std::cerr << "veltran-server: " << a.words[2] << ": " << imported.problem << ".\n";
        return 1;
    }
    // False means that the study holds sessions already. An import does not add to them, as the
    // numbers of the two sets could meet.
    if (!store->Import(study, imported.subjects, imported.nextAfter, server::UtcNow())) {
        std::cerr << "veltran-server: the study " << study
                  << " holds sessions already; only a study without any can be seeded.\n";
        return 1;
    }
    for (const std::string &block : imported.renumbered)
        std::cout << "Renumbered: " << block << ".\n";
    // nextAfter is the last number taken, so 12 is told as 13. It is widened before the 1 is
    // added, so that the sum cannot overflow a narrower type.
    std::cout << "Imported " << imported.lines << " lines of " << imported.subjects.size()
              << " subjects into " << study << "; the next subject is number "
              << static_cast<long long>(imported.nextAfter) + 1 << ".\n";
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    Arguments a;
    // ParseArguments has already said what was wrong; the usage text follows it.
    if (!ParseArguments(argc, argv, a)) {
        std::cerr << Usage;
        return UsageStatus;
    }
    // The database holds the subjects' records and the hashes that guard them, and an export
    // their results: files this program makes are for its own user only.
    ::umask(077);
    // Comes before Run because libsodium has to be initialised before its functions are used, and
    // making a secret and its hash are among the first things a start may do.
    if (!server::StartSecrets()) {
        std::cerr << "veltran-server: libsodium cannot start.\n";
        return 1;
    }
    // Whatever std::exception a command throws, from opening the database to writing an export,
    // becomes one line on standard error and status 1. Since it is caught here, the store's
    // destructor has run by then.
    try {
        return Run(a);
    } catch (const std::exception &e) {
        std::cerr << "veltran-server: " << e.what() << "\n";
        return 1;
    }
}
