#pragma once

#include <cstdint>
#include <string>

// A short sound the player can play: 16-bit mono PCM, a hundred frames of silence.
inline std::string ShortSound()
{
    const auto u32 = [](std::uint32_t v) {
        return std::string {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8 & 0xFF),
                            static_cast<char>(v >> 16 & 0xFF), static_cast<char>(v >> 24 & 0xFF)};
    };
    const std::string format = std::string("\x01\x00\x01\x00", 4) + u32(22050) + u32(44100)
        + std::string("\x02\x00\x10\x00", 4);
    const std::string chunks
        = "fmt " + u32(16) + format + "data" + u32(200) + std::string(200, '\0');
    return "RIFF" + u32(static_cast<std::uint32_t>(4 + chunks.size())) + "WAVE" + chunks;
}

// True for the path of a word's sound.
inline bool IsSoundPath(const std::string &path)
{
    return path.size() >= 4 && path.compare(path.size() - 4, 4, ".wav") == 0;
}
