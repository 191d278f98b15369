#pragma once

#include "control/ProcessStarter.h"
#include "control/SoundOutput.h"

#include <string>

// The player program mplay32.exe in the program folder, started through the station's process
// start: once with no file at start-up, waited for, to ready the sound output (it fails when
// neither the sound server nor ALSA's default device opens), then once per word with the options
// "/play" and "/close" and the word's sound file, which it plays and then ends; a player that
// fails is told as soon as it has ended. The onset is the moment of the request.
class PlayerProcess : public SoundOutput
{
public:
    std::string Ready(Form1 &run) override;
    bool Play(Form1 &run, const std::string &word, double &onset) override;
};

// What the program says about the player, whichever way a station runs it.
namespace PlayerMessages {
// What the player said, as lines of a message; what it did when it said nothing.
std::string Said(const ProcessStarter::Ending &ending);
// The player could not be started at all.
std::string NotStarted(const Form1 &run, const std::string &player);
// The player found no sound output at start-up.
std::string NoSoundOutput(const ProcessStarter::Ending &ending);
// The word's sound was not heard: the player failed, or ended before it had played it.
std::string NotHeard(const std::string &word, const ProcessStarter::Ending &ending);
} // namespace PlayerMessages
