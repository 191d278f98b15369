/*
 * Sounds words through one player, created on first use and kept for later calls. Ready starts it
 * and returns a message if that fails, Play hands it a word's file, and failures reported later
 * reach the form through Answered.
 */
#include "windows/StationSound.h"

#include "control/Form1.h"
#include "platform/windows/WindowsProcessStarter.h"
#include "stimuli/PlayerProcess.h"

StationSound::StationSound(WindowsProcessStarter &processes)
    : processes(processes)
{
}

StationSound::~StationSound() = default;

StayingPlayer &StationSound::PlayerOf(Form1 &run)
{
    // The callback keeps a reference to the run of the first call, so that run must outlive the
    // player's answers.
    if (!player)
        player = std::make_unique<StayingPlayer>(
            run.ProgramPath("/mplay32.exe"),
            [this, &run](const StayingPlayer::Answer &answer) { Answered(run, answer); });
    return *player;
}

void StationSound::Answered(Form1 &run, const StayingPlayer::Answer &answer)
{
    // Status 0 alone is not enough: a player that ended is reported even then.
    if (answer.ending.status == 0 && !answer.playerEnded)
        return;
    // On the player's own thread: the message is shown on the station's, between two events.
    std::string message;
    if (answer.tag)
        message = PlayerMessages::NotHeard(*answer.tag, answer.ending);
    else
        message = "The sound player mplay32.exe ended during the run:\r\n\r\n"
            + PlayerMessages::Said(answer.ending)
            + "\r\n\r\nIt is started again for the next word.  The program will continue "
              "running.";
    // The text is captured by value because it is needed after this function has returned.
    processes.Announce(
        [&run, message](const ProcessStarter::Ending &) { run.OnSoundFailure(message); },
        answer.ending);
}

std::string StationSound::Ready(Form1 &run)
{
    const auto ending = PlayerOf(run).Start();
    if (!ending)
        return PlayerMessages::NotStarted(run, run.ProgramPath("/mplay32.exe"));
    // An empty text tells the caller that the sound is ready.
    if (ending->status == 0)
        return {};
    return PlayerMessages::NoSoundOutput(*ending);
}

bool StationSound::Play(Form1 &run, const std::string &word, double &)
{
    return PlayerOf(run).Play(run.ProgramPath("\\" + word + ".wav"), word);
}
