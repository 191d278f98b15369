#include "web/PageSound.h"

#include "web/PageBridge.h"

std::string PageSound::Ready(Form1 &)
{
    // The page readied its sounds before the run: each was decoded, or the start stopped on it.
    return {};
}

bool PageSound::Play(Form1 &, const std::string &word, double &onset)
{
    const double moment = PageBridge::Play(word + ".wav");
    if (moment < 0)
        return false;
    onset = moment / 1000.0;
    return true;
}
