#pragma once

#include "control/SoundOutput.h"
#include "platform/windows/StayingPlayer.h"

#include <memory>

class WindowsProcessStarter;

// How the Windows station sounds the words: through one player, mplay32.exe in the program folder,
// started when the sound is readied at start-up and kept running with the audio device open
// (StayingPlayer); each word is sent to it as the request comes. What the program says about the
// player is what it says about one started for every word (PlayerProcess): a start that finds no
// output ends the start; a word the player could not play, or did not play because it ended, is
// told between two events (announced through the process start, as a watched program's ending
// is). A player that ended between two words is told too, and started anew for the next one. The
// onset is the moment of the request.
class StationSound : public SoundOutput
{
public:
    explicit StationSound(WindowsProcessStarter &processes);
    ~StationSound() override;
    std::string Ready(Form1 &run) override;
    bool Play(Form1 &run, const std::string &word, double &onset) override;

private:
    void Answered(Form1 &run, const StayingPlayer::Answer &answer);
    StayingPlayer &PlayerOf(Form1 &run);

    WindowsProcessStarter &processes;
    std::unique_ptr<StayingPlayer> player;
};
