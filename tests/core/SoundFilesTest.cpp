/*
 * Builds small WAVE files in memory, byte by byte, and checks what InspectWave and
 * SoundFileProblem say of them. The builders nest: Format or Extensible makes the body of a format
 * chunk, Chunk puts an identifier and a size before a body, and Riff closes the chunks into a
 * file. The InspectWave tests hand those bytes over directly, while the SoundFileProblem test
 * places them, or a read error, in a FakeFiles first.
 */
#include "stimuli/SoundFiles.h"

#include "FakeFiles.h"

#include <cstdint>
#include <functional>
#include <gtest/gtest.h>
#include <string>

namespace {

// Low byte first, as RIFF stores numbers, whatever the byte order of the machine: 22050 is 0x5622
// and gives 22 56 00 00. The braced list of chars keeps zero bytes, so the result has four bytes
// for any value.
std::string U32(std::uint32_t v)
{
    return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8 & 0xFF),
            static_cast<char>(v >> 16 & 0xFF), static_cast<char>(v >> 24 & 0xFF)};
}
std::string U16(std::uint16_t v)
{
    return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)};
}

// A declared size of 0 stands for the real size of the body; another value writes a size field
// that disagrees with what follows.
std::string Chunk(const std::string &id, const std::string &body, std::uint32_t declared = 0)
{
    std::string chunk
        = id + U32(declared ? declared : static_cast<std::uint32_t>(body.size())) + body;
    // Chunks start at even offsets, and the filling byte is not counted in the size: "INFOabc"
    // declares 7 but takes 8 bytes. Without it the next chunk would start one byte late.
    if (body.size() % 2 == 1)
        chunk += '\0';
    return chunk;
}

std::string Format(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate,
                   std::uint16_t bits)
{
    // Bytes in one frame, with whole-number division: 24-bit stereo gives 2 x 3 = 6, 12-bit mono
    // gives 1 and 4-bit mono gives 0.
    const auto align = static_cast<std::uint16_t>(channels * (bits / 8));
    return U16(tag) + U16(channels) + U32(rate) + U32(rate * align) + U16(align) + U16(bits);
}

// WAVE_FORMAT_EXTENSIBLE with the sub-format's tag in front of its identifier.
std::string Extensible(std::uint16_t subformat, std::uint16_t bits)
{
    // The 22 counts the bytes after it: 2 + 4 + 2 + 14. The length 14 must be given because the
    // literal starts with a zero byte, at which a plain conversion would stop and give an empty
    // string.
    return Format(0xFFFE, 2, 48000, bits) + U16(22) + U16(bits) + U32(3) + U16(subformat)
        + std::string("\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 14);
}

std::string Riff(const std::string &chunks, const std::string &form = "WAVE")
{
    // The size covers the four letters of the form and the chunks, but not the eight bytes before
    // them.
    return "RIFF" + U32(static_cast<std::uint32_t>(4 + chunks.size())) + form + chunks;
}

const std::string Samples(400, '\x01');

TEST(InspectWave, SoundsThePlayerPlays)
{
    struct Case
    {
        const char *what;
        std::string bytes;
    };
    const Case cases[] = {
        {"16-bit PCM mono", Riff(Chunk("fmt ", Format(1, 1, 22050, 16)) + Chunk("data", Samples))},
        {"8-bit PCM", Riff(Chunk("fmt ", Format(1, 1, 8000, 8)) + Chunk("data", Samples))},
        {"24-bit PCM stereo",
         Riff(Chunk("fmt ", Format(1, 2, 44100, 24)) + Chunk("data", Samples))},
        {"32-bit float", Riff(Chunk("fmt ", Format(3, 1, 48000, 32)) + Chunk("data", Samples))},
        {"64-bit float", Riff(Chunk("fmt ", Format(3, 1, 48000, 64)) + Chunk("data", Samples))},
        {"extensible PCM", Riff(Chunk("fmt ", Extensible(1, 16)) + Chunk("data", Samples))},
        {"extensible float", Riff(Chunk("fmt ", Extensible(3, 32)) + Chunk("data", Samples))},
        {"other chunks first, one of odd size",
         Riff(Chunk("LIST", "INFOabc") + Chunk("fmt ", Format(1, 1, 22050, 16))
              + Chunk("fact", U32(200)) + Chunk("data", Samples))},
        {"data before format",
         Riff(Chunk("data", Samples) + Chunk("fmt ", Format(1, 1, 22050, 16)))},
        {"a stream that never filled in its data size",
         Riff(Chunk("fmt ", Format(1, 1, 22050, 16)) + "data" + U32(0xFFFFFFFF) + Samples)},
        {"a data chunk cut short: what is there plays",
         Riff(Chunk("fmt ", Format(1, 1, 22050, 16)) + Chunk("data", Samples, 100000))},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const WaveInfo info = InspectWave(c.bytes);
        EXPECT_TRUE(info.playable) << info.problem;
        EXPECT_GT(info.dataBytes, 0u);
    }
}

TEST(InspectWave, FilesThatAreNoSound)
{
    struct Case
    {
        const char *what;
        std::string bytes;
        const char *problem; // a part of the reason given
    };
    // Where a file has more than one fault, the expected reason fixes which is told: the other
    // RIFF form and the short format chunk lack data too. In the last case a frame takes 2 x 2 = 4
    // bytes and "ab" has 2, so the data counts as empty.
    const Case cases[] = {
        {"an empty file", "", "RIFF/WAVE"},
        {"a text file", "poik\r\n", "RIFF/WAVE"},
        {"another RIFF form", Riff(Chunk("fmt ", Format(1, 1, 22050, 16)), "AVI "), "RIFF/WAVE"},
        {"no format chunk", Riff(Chunk("data", Samples)), "no format chunk"},
        {"a format chunk too short", Riff(Chunk("fmt ", U16(1) + U16(1))), "too short"},
        {"compressed (ADPCM)", Riff(Chunk("fmt ", Format(2, 1, 22050, 4)) + Chunk("data", Samples)),
         "neither PCM nor floating point"},
        {"extensible but compressed",
         Riff(Chunk("fmt ", Extensible(0x55, 16)) + Chunk("data", Samples)), "neither PCM"},
        {"12-bit PCM", Riff(Chunk("fmt ", Format(1, 1, 22050, 12)) + Chunk("data", Samples)),
         "bits"},
        {"16-bit float", Riff(Chunk("fmt ", Format(3, 1, 22050, 16)) + Chunk("data", Samples)),
         "bits"},
        {"no channels", Riff(Chunk("fmt ", Format(1, 0, 22050, 16)) + Chunk("data", Samples)),
         "channels"},
        {"no sample rate", Riff(Chunk("fmt ", Format(1, 1, 0, 16)) + Chunk("data", Samples)),
         "sample rate"},
        {"no data chunk", Riff(Chunk("fmt ", Format(1, 1, 22050, 16))), "no data chunk"},
        {"an empty data chunk", Riff(Chunk("fmt ", Format(1, 1, 22050, 16)) + Chunk("data", "")),
         "empty"},
        {"less than one frame of data",
         Riff(Chunk("fmt ", Format(1, 2, 22050, 16)) + Chunk("data", "ab")), "empty"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const WaveInfo info = InspectWave(c.bytes);
        EXPECT_FALSE(info.playable);
        // A refusal without a reason fails here too, since no part can be found in an empty text.
        EXPECT_NE(info.problem.find(c.problem), std::string::npos) << info.problem;
    }
}

TEST(InspectWave, ReadsTheFormat)
{
    const WaveInfo info
        = InspectWave(Riff(Chunk("fmt ", Extensible(3, 32)) + Chunk("data", Samples)));
    // The sub-format's tag is reported, not the 0xFFFE that stands first in the chunk.
    EXPECT_EQ(info.format, 3);
    EXPECT_EQ(info.channels, 2);
    EXPECT_EQ(info.sampleRate, 48000u);
    EXPECT_EQ(info.bitsPerSample, 32);
    EXPECT_EQ(info.dataBytes, Samples.size());
}

// The test the program makes of every word's sound at start-up, and the companion of a folder.
TEST(SoundFileProblem, TellsWhyASoundCannotBePlayed)
{
    struct Case
    {
        const char *what;
        std::function<void(FakeFiles &)> arrange;
        const char *problem; // empty: the sound plays
    };
    const std::string path = "/lab/poik.wav";
    const std::string sound = Riff(Chunk("fmt ", Format(1, 1, 22050, 16)) + Chunk("data", Samples));
    const Case cases[] = {
        {"a sound", [&](FakeFiles &f) { f.disk[path] = sound; }, ""},
        {"no file", [](FakeFiles &f) { f.soundsPresent = false; }, "is missing"},
        {"a file that may not be read", [&](FakeFiles &f) { f.errors[path] = {70}; },
         "cannot be read (permissions?)"},
        {"a folder of that name", [&](FakeFiles &f) { f.errors[path] = {75}; },
         "is not a file that can be read (error number 75: a folder, or a name too long)"},
        {"a device error", [&](FakeFiles &f) { f.errors[path] = {57}; },
         "cannot be read (error number 57)"},
        {"a text file", [&](FakeFiles &f) { f.disk[path] = "poik\r\n"; },
         "is not a sound: not a RIFF/WAVE sound file"},
        {"a sound without samples",
         [&](FakeFiles &f) { f.disk[path] = Riff(Chunk("fmt ", Format(1, 1, 22050, 16))); },
         "is not a sound: it has no data chunk"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // New for each case, so that an error or file set up by one does not reach the next.
        FakeFiles files;
        c.arrange(files);
        // The whole text must match here, not just a part of it.
        EXPECT_EQ(SoundFileProblem(files, path), c.problem);
    }
}

} // namespace
