// Stands in for espeak-ng in the tests of veltran-companion new. Every start is written down in
// the folder FAKE_SPEAKER_LOG as two files: N.args (each argument ended by a NUL) and N.Text (what
// came on standard input). With -w PATH it writes a short playable sound there; with -q nothing.
// A voice named in FAKE_SPEAKER_UNKNOWN_VOICE is refused as espeak-ng refuses a voice it lacks.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <iostream>
#include <iterator>
#include <string>
#include <unistd.h>

namespace {

std::string Wave()
{
    const auto u32 = [](std::uint32_t v) {
        return std::string {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8 & 0xFF),
                            static_cast<char>(v >> 16 & 0xFF), static_cast<char>(v >> 24)};
    };
    const std::string fmt = std::string("\x01\x00\x01\x00", 4) + u32(22050) + u32(44100)
        + std::string("\x02\x00\x10\x00", 4);
    const std::string chunks
        = "fmt " + u32(16) + fmt + "data" + u32(200) + std::string(200, '\x10');
    return "RIFF" + u32(static_cast<std::uint32_t>(4 + chunks.size())) + "WAVE" + chunks;
}

bool WriteFile(const std::string &path, const std::string &bytes, int flags)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | flags, 0644);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    return ::close(fd) == 0 && ok;
}

} // namespace

int main(int argc, char **argv)
{
    std::string args;
    std::string wave;
    std::string voice;
    for (int i = 0; i < argc; ++i) {
        args += argv[i];
        args += '\0';
        const std::string a = argv[i];
        if (a == "-w" && i + 1 < argc)
            wave = argv[i + 1];
        if (a == "-v" && i + 1 < argc)
            voice = argv[i + 1];
    }
    const std::string text((std::istreambuf_iterator<char>(std::cin)),
                           std::istreambuf_iterator<char>());
    if (const char *log = std::getenv("FAKE_SPEAKER_LOG")) {
        for (int n = 1;; ++n) {
            const std::string base = std::string(log) + "/" + std::to_string(n);
            if (WriteFile(base + ".args", args, O_EXCL)) {
                WriteFile(base + ".text", text, O_TRUNC);
                break;
            }
            if (n > 100000)
                return 3;
        }
    }
    const char *unknown = std::getenv("FAKE_SPEAKER_UNKNOWN_VOICE");
    if (unknown != nullptr && voice == unknown) {
        std::cerr << "Error: The specified espeak-ng voice does not exist.\n";
        return 1;
    }
    if (!wave.empty() && !WriteFile(wave, Wave(), O_TRUNC))
        return 1;
    return 0;
}
