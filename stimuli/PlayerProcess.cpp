#include "stimuli/PlayerProcess.h"

#include "control/Form1.h"
#include "control/ProcessStarter.h"

std::string PlayerProcess::ready(Form1 &run)
{
    const std::string player = run.ProgramPath("/mplay32.exe");
    if (!run.station.processes.startDetached(player, {}))
        return "The sound player mplay32.exe could not be started from the program folder "
            + run.ProgramFolder + " (" + player
            + " is missing or cannot be run). The program will end.";
    return {};
}

bool PlayerProcess::play(Form1 &run, const std::string &word, double &)
{
    const std::string soundPath = run.ProgramPath("\\" + word + ".wav");
    return run.station.processes.startDetached(run.ProgramPath("\\mplay32.exe"),
                                               {"/play", "/close", soundPath});
}
