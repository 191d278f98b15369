#pragma once

#include <cstdint>
#include <istream>
#include <string>

namespace companion {

// What the header of a .wav file says about it. A sound the player can play is a RIFF/WAVE file
// with a format chunk of PCM or floating-point samples and a data chunk holding at least one
// sample frame.
struct WaveInfo
{
    bool playable = false;
    std::string problem; // why not, in a few words, when not playable
    std::uint16_t format = 0;
    std::uint16_t channels = 0;
    std::uint32_t sampleRate = 0;
    std::uint16_t bitsPerSample = 0;
    std::uint64_t dataBytes = 0; // the data present in the file, at most what the chunk declares
};

// Reads only the chunk headers and the format chunk; the samples themselves are skipped.
WaveInfo InspectWave(std::istream &in);

} // namespace companion
