#pragma once

#include <cstdint>
#include <string>
#include <string_view>

class Files;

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

// Reads the chunk headers and the format chunk of a whole .wav file's bytes.
WaveInfo InspectWave(std::string_view bytes);

// Why the sound file at path cannot be played, in words that follow its name ("is missing",
// "is not a sound: ..."), or empty when the player can play it. This is the test the program
// makes of every word's sound at start-up and the companion's check makes of a folder.
std::string SoundFileProblem(Files &files, const std::string &path);

// A word whose sound path would name something outside the program folder (a separator of either
// kind, a folder step of its own, a NUL that cuts the path short): the program never plays it.
bool SoundPathLeavesFolder(const std::string &word);
