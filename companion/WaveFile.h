#pragma once

// The companion reads sounds with the program's own test of them.

#include "stimuli/SoundFiles.h"

#include <istream>
#include <iterator>
#include <string>

namespace companion {

using ::WaveInfo;

// The whole stream's bytes, inspected as the program inspects a sound.
inline WaveInfo InspectWave(std::istream &in)
{
    const std::string bytes {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad())
        return {false, "cannot be read"};
    return ::InspectWave(bytes);
}

} // namespace companion
