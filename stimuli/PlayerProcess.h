#pragma once

#include "control/SoundOutput.h"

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
