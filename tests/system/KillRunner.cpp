// One whole run of the experiment in a real program folder, for the kill test: the station's
// controls, clock and player are fakes, its files the real ones. Reports on standard output, one
// line each, as soon as it is so:
//   S <n>        start-up is done and the subject is number n
//   R <hex>      this record is in Results.txt, whole and synced (the bytes in hexadecimal)
//   F <hex>      start-up failed with this message
//   E <status>   the program ended with this status
//   X            the subject ran out of presses before the end
//   W            the subject has stopped answering, as KILL_RUNNER_WAIT_AFTER asked
//   kill_runner FOLDER SEED
// SIGTERM, SIGINT and SIGHUP are taken between two presses, as the program's window takes them
// between two events, and end the run as Exit does. With KILL_RUNNER_WAIT_AFTER=N in the
// environment the subject stops answering once N records are written, and the run waits for a
// signal (at most a minute).

#include "KillScript.h"

#include "platform/PosixFiles.h"
#include "platform/StopSignals.h"

#include <cstdio>
#include <cstdlib>
#include <poll.h>
#include <string>
#include <unistd.h>

namespace {
std::string Hex(const std::string &bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// One write a report, so that a kill never leaves half a line.
void Report(const std::string &line)
{
    const std::string text = line + "\n";
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(1, text.data() + done, text.size() - done);
        if (n <= 0)
            std::_Exit(3);
        done += static_cast<std::size_t>(n);
    }
}
} // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: kill_runner FOLDER SEED\n");
        return 2;
    }
    const std::string folder = argv[1];
    const std::uint64_t seed = std::strtoull(argv[2], nullptr, 10);

    StopSignals stopSignals;
    std::size_t waitAfter = 0;
    if (const char *given = std::getenv("KILL_RUNNER_WAIT_AFTER"))
        waitAfter = std::strtoull(given, nullptr, 10);

    FakeStation station;
    station.random.state = seed;
    PosixFiles real;
    WatchedFiles files(real);
    files.onRecord = [](const std::string &record) { Report("R " + Hex(record)); };
    UseFolder(station, files, folder);

    const auto takeSignal = [&] {
        if (const int signal = stopSignals.Take())
            station.form->OnStopSignal(signal);
        return station.form->HasEnded();
    };
    const auto ended = [&] {
        Report("E " + std::to_string(station.window.exitStatus));
        return station.window.exitStatus;
    };

    station.form->OnLoad();
    if (station.form->HasEnded()) {
        Report("F " + Hex(station.messageBox.shown.empty() ? "" : station.messageBox.shown.back()));
        return 1;
    }
    Report("S " + std::to_string(station.form->SubjectNumber));
    ScriptedSubject subject(station, seed);
    for (int press = 0; press < 20000 && !station.form->HasEnded(); ++press) {
        if (takeSignal())
            return ended();
        if (waitAfter > 0 && files.records.size() >= waitAfter) {
            Report("W");
            pollfd readable {stopSignals.Descriptor(), POLLIN, 0};
            ::poll(&readable, 1, 60000);
            takeSignal();
            return ended();
        }
        subject.answerOnce();
    }
    if (!station.form->HasEnded()) {
        Report("X");
        return 1;
    }
    return ended();
}
