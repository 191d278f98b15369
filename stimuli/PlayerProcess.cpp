#include "stimuli/PlayerProcess.h"

#include "control/Form1.h"
#include "control/ProcessStarter.h"

namespace {
// What the player said, as lines of a message; what it did when it said nothing.
std::string PlayerSaid(const ProcessStarter::Ending &ending)
{
    std::string said;
    for (char c : ending.said) {
        if (c == '\n')
            said += "\r\n";
        else if (c != '\r')
            said += c;
    }
    while (said.size() >= 2 && said.compare(said.size() - 2, 2, "\r\n") == 0)
        said.resize(said.size() - 2);
    if (said.empty())
        return "mplay32.exe ended with the status " + std::to_string(ending.status)
            + " and said nothing.";
    return said;
}
} // namespace

std::string PlayerProcess::Ready(Form1 &run)
{
    const std::string player = run.ProgramPath("/mplay32.exe");
    const auto ending = run.station.processes.Run(player, {});
    if (!ending)
        return "The sound player mplay32.exe could not be started from the program folder "
            + run.ProgramFolder + " (" + player
            + " is missing or cannot be run). The program will end.";
    if (ending->status == 0)
        return {};
    return "No sound can be played on this computer, so every word would be shown but not "
           "heard.  The sound player mplay32.exe tried the sound server and then ALSA's default "
           "audio device, and could open neither:\r\n\r\n"
        + PlayerSaid(*ending)
        + "\r\n\r\nStart the sound server or connect the sound card, then start the program "
          "again (veltran-companion check tries the sound as the program does).  The program "
          "will end.";
}

bool PlayerProcess::Play(Form1 &run, const std::string &word, double &)
{
    const std::string soundPath = run.ProgramPath("\\" + word + ".wav");
    // A player that fails once it runs (the sound server went away, the device was taken) is told
    // as soon as it has ended, so that nobody goes on as if the word had been heard.
    return run.station.processes.StartWatched(
        run.ProgramPath("\\mplay32.exe"), {"/play", "/close", soundPath},
        [&run, word](const ProcessStarter::Ending &ending) {
            if (ending.status != 0)
                run.OnSoundFailure("The sound " + word
                                   + ".wav could not be played, so the word was shown but not "
                                     "heard:\r\n\r\n"
                                   + PlayerSaid(ending)
                                   + "\r\n\r\nThe program will continue running.");
        });
}
