#pragma once

#include "control/SoundOutput.h"

// The player program mplay32.exe in the program folder, started through the station's process
// start: once with no file at start-up to ready the sound device, then once per word with the
// options "/play" and "/close" and the word's sound file, which it plays and then ends. The onset
// is the moment of the request.
class PlayerProcess : public SoundOutput
{
public:
    std::string ready(Form1 &run) override;
    bool play(Form1 &run, const std::string &word, double &onset) override;
};
