#include "web/PageSound.h"

#include "web/PageBridge.h"

std::string PageSound::ready(Form1 &)
{
    // The page readied its sounds before the run: each was decoded, or the start stopped on it.
    return {};
}

bool PageSound::play(Form1 &, const std::string &word, double &onset)
{
    const double moment = PageBridge::play(word + ".wav");
    if (moment < 0)
        return false;
    onset = moment / 1000.0;
    return true;
}
