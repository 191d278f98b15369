#pragma once

#include "control/SoundOutput.h"

// The page's Web Audio: every sound of the run was fetched and decoded before the run began, and
// a word's sound starts at once. Its onset is the moment its first sample leaves the output, on
// the page's clock.
class PageSound : public SoundOutput
{
public:
    std::string Ready(Form1 &run) override;
    bool Play(Form1 &run, const std::string &word, double &onset) override;
};
