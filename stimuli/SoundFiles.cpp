#include "stimuli/SoundFiles.h"

#include "control/Files.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

constexpr std::uint16_t FormatPcm = 1;
constexpr std::uint16_t FormatFloat = 3;
constexpr std::uint16_t FormatExtensible = 0xFFFE;

std::uint32_t Little32(const unsigned char *p)
{
    // Each byte is widened before its shift, so a top byte of 0x80 or more does not run into the
    // sign bit of an int. The bytes 44 AC 00 00 give 44100.
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8
        | static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

std::uint16_t Little16(const unsigned char *p)
{
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

bool ReadAt(std::string_view bytes, std::uint64_t offset, unsigned char *into, std::size_t count)
{
    // Testing offset first keeps the subtraction from wrapping. In 44 bytes, offset 40 leaves 4,
    // so a request for 8 is refused and into stays untouched.
    if (offset > bytes.size() || bytes.size() - offset < count)
        return false;
    std::memcpy(into, bytes.data() + offset, count);
    return true;
}

bool Is(const unsigned char *p, const char (&id)[5])
{
    return p[0] == id[0] && p[1] == id[1] && p[2] == id[2] && p[3] == id[3];
}

// Works on a copy, so the caller still gets the header values read before the problem was found.
WaveInfo Fail(WaveInfo info, const char *problem)
{
    info.playable = false;
    info.problem = problem;
    return info;
}

} // namespace

WaveInfo InspectWave(std::string_view in)
{
    WaveInfo info;
    const std::uint64_t fileSize = in.size();

    std::array<unsigned char, 12> riff {};
    if (!ReadAt(in, 0, riff.data(), riff.size()) || !Is(riff.data(), "RIFF")
        || !Is(riff.data() + 8, "WAVE"))
        return Fail(info, "not a RIFF/WAVE sound file");

    bool haveFormat = false;
    bool haveData = false;
    std::uint16_t blockAlign = 0;
    std::uint64_t offset = 12;
    // The walk ends at the first pair of format and data chunks, in either order; later chunks are
    // not looked at.
    while (offset + 8 <= fileSize && !(haveFormat && haveData)) {
        std::array<unsigned char, 8> header {};
        if (!ReadAt(in, offset, header.data(), header.size()))
            break;
        const std::uint64_t size = Little32(header.data() + 4);
        // Cannot wrap, because the loop condition has made sure that the 8 header bytes are there.
        const std::uint64_t present = fileSize - offset - 8;
        if (Is(header.data(), "fmt ") && !haveFormat) {
            if (size < 16 || present < 16)
                return Fail(info, "its format chunk is too short");
            std::array<unsigned char, 40> fmt {};
            // The longer form is read only when it is both declared and present. An extensible
            // header cut to 16 bytes keeps the code 0xFFFE and is refused below as neither PCM nor
            // floating point.
            const std::size_t wanted = size >= 40 && present >= 40 ? 40 : 16;
            if (!ReadAt(in, offset + 8, fmt.data(), wanted))
                return Fail(info, "its format chunk is too short");
            info.format = Little16(fmt.data());
            info.channels = Little16(fmt.data() + 2);
            info.sampleRate = Little32(fmt.data() + 4);
            blockAlign = Little16(fmt.data() + 12);
            info.bitsPerSample = Little16(fmt.data() + 14);
            // The extensible format names its true sample format in the first two bytes of
            // its sub-format identifier.
            if (info.format == FormatExtensible && wanted == 40)
                info.format = Little16(fmt.data() + 24);
            haveFormat = true;
        } else if (Is(header.data(), "data") && !haveData) {
            // A file written as a stream may declare no size or the largest one: what is there
            // is what plays.
            info.dataBytes = size == 0xFFFFFFFF ? present : std::min(size, present);
            haveData = true;
        }
        // Chunks are padded to an even length that their size does not count: a size of 5 at
        // offset 12 puts the next header at 12 + 8 + 5 + 1 = 26. The sum is 64 bits wide, so a
        // huge size ends the loop instead of wrapping back.
        offset += 8 + size + (size & 1);
    }

    if (!haveFormat)
        return Fail(info, "it has no format chunk");
    if (info.format == FormatPcm) {
        if (info.bitsPerSample != 8 && info.bitsPerSample != 16 && info.bitsPerSample != 24
            && info.bitsPerSample != 32)
            return Fail(info, "its PCM samples have an unusual number of bits");
    } else if (info.format == FormatFloat) {
        if (info.bitsPerSample != 32 && info.bitsPerSample != 64)
            return Fail(info, "its floating-point samples have an unusual number of bits");
    } else {
        return Fail(info, "its samples are neither PCM nor floating point (compressed?)");
    }
    if (info.channels == 0)
        return Fail(info, "its format chunk gives no channels");
    if (info.sampleRate == 0)
        return Fail(info, "its format chunk gives no sample rate");
    // Must come before the data test: with a frame size of 0, no amount of data would be less than
    // one frame.
    if (blockAlign == 0)
        return Fail(info, "its format chunk gives no frame size");
    if (!haveData)
        return Fail(info, "it has no data chunk");
    // With 16-bit stereo a frame is 4 bytes, so 3 bytes of data count as no sound.
    if (info.dataBytes < blockAlign)
        return Fail(info, "its data chunk is empty (no sound)");
    info.playable = true;
    return info;
}

std::string SoundFileProblem(Files &files, const std::string &path)
{
    std::string contents;
    switch (const int error = files.ReadAll(path, contents)) {
    case FileError::None:
        break;
    case FileError::FileNotFound:
    case FileError::PathNotFound:
        return "is missing";
    case FileError::PermissionDenied:
        return "cannot be read (permissions?)";
    case FileError::PathFileAccess:
        return "is not a file that can be read (error number 75: a folder, or a name too long)";
    default:
        return "cannot be read (error number " + std::to_string(error) + ")";
    }
    const WaveInfo info = InspectWave(contents);
    if (!info.playable)
        return "is not a sound: " + info.problem;
    return {};
}

bool SoundPathLeavesFolder(const std::string &word)
{
    // The length 3 is given so that the NUL belongs to the set; without it the string would end
    // before the NUL.
    return word == "." || word == ".."
        || word.find_first_of(std::string("/\\\0", 3)) != std::string::npos;
}
