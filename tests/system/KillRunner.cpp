// One whole run of the experiment in a real program folder, for the kill test: the station's
// controls, clock and player are fakes, its files the real ones. Reports on standard output, one
// line each, as soon as it is so:
//   S <n>        start-up is done and the subject is number n
//   R <hex>      this record is in Results.txt, whole and synced (the bytes in hexadecimal)
//   F <hex>      start-up failed with this message
//   E <status>   the program ended with this status
//   X            the subject ran out of presses before the end
//   kill_runner FOLDER SEED

#include "KillScript.h"

#include "platform/PosixFiles.h"

#include <cstdio>
#include <cstdlib>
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

    FakeStation station;
    station.random.state = seed;
    PosixFiles real;
    WatchedFiles files(real);
    files.onRecord = [](const std::string &record) { Report("R " + Hex(record)); };
    UseFolder(station, files, folder);

    station.form->OnLoad();
    if (station.form->HasEnded()) {
        Report("F " + Hex(station.messageBox.shown.empty() ? "" : station.messageBox.shown.back()));
        return 1;
    }
    Report("S " + std::to_string(station.form->SubjectNumber));
    ScriptedSubject subject(station, seed);
    if (!subject.runToTheEnd()) {
        Report("X");
        return 1;
    }
    Report("E " + std::to_string(station.window.exitStatus));
    return station.window.exitStatus;
}
