// mplay32.exe: plays one sound file through the default audio device and ends by itself.
//
//   mplay32.exe /play /close PATH   plays PATH at once, then ends when it has been heard
//   mplay32.exe                     opens and readies the default audio device, then ends
//
// The options "/play" and "/close" may come in any order, either side of the path, in any case;
// every other argument is the path (which may itself begin with "/"). The file is read with
// libsndfile (.wav and whatever else it reads) and streamed in small blocks, so neither a long
// sound nor a slow disk costs memory or delays the first samples.
//
// A missing or unplayable file, or an audio device that cannot be opened, is told on standard
// error and ends the player with a non-zero status.
//
// Timing report, off unless asked for: when MPLAY32_REPORT_FILE names a file, a player given a
// file appends one line to it as it ends, whether it played or not:
//   first-samples-ns=N peak-rss-kb=K frames=F status=S
// N is the CLOCK_MONOTONIC time, in nanoseconds, at which the audio device first accepted samples
// (-1 when none were taken), K the player's peak resident memory, F the frames played and S the
// exit status.

#include <alsa/asoundlib.h>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sndfile.h>
#include <strings.h>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {
const char *const Me = "mplay32.exe";
const char *const Device = "default";
// The device's buffer: long enough not to run dry on a busy machine, short enough to follow.
constexpr unsigned BufferMicroseconds = 100000;
// Frames read and written at a time.
constexpr sf_count_t BlockFrames = 1024;

std::int64_t MonotonicNanoseconds()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

struct Command
{
    const char *path = nullptr;
    bool valid = true;
};

Command ReadCommand(int argc, char **argv)
{
    Command command;
    for (int i = 1; i < argc; ++i) {
        if (strcasecmp(argv[i], "/play") == 0 || strcasecmp(argv[i], "/close") == 0)
            continue;
        if (command.path) {
            std::fprintf(stderr, "%s: give one sound file; \"%s\" and \"%s\" were both given\n", Me,
                         command.path, argv[i]);
            command.valid = false;
            return command;
        }
        command.path = argv[i];
    }
    return command;
}

// Samples go to the device as 16-bit integers when the file holds no more than that, as floats
// otherwise, so nothing of the file is lost on the way.
bool FitsSixteenBits(int format)
{
    switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_PCM_16:
    case SF_FORMAT_ULAW:
    case SF_FORMAT_ALAW:
    case SF_FORMAT_IMA_ADPCM:
    case SF_FORMAT_MS_ADPCM:
    case SF_FORMAT_GSM610:
        return true;
    default:
        return false;
    }
}

snd_pcm_t *OpenDevice(snd_pcm_format_t format, unsigned channels, unsigned rate)
{
    snd_pcm_t *pcm = nullptr;
    int error = snd_pcm_open(&pcm, Device, SND_PCM_STREAM_PLAYBACK, 0);
    if (error < 0) {
        std::fprintf(stderr, "%s: cannot open the audio device \"%s\": %s\n", Me, Device,
                     snd_strerror(error));
        return nullptr;
    }
    error = snd_pcm_set_params(pcm, format, SND_PCM_ACCESS_RW_INTERLEAVED, channels, rate, 1,
                               BufferMicroseconds);
    if (error < 0) {
        std::fprintf(stderr, "%s: the audio device \"%s\" cannot play %u channels at %u Hz: %s\n",
                     Me, Device, channels, rate, snd_strerror(error));
        snd_pcm_close(pcm);
        return nullptr;
    }
    return pcm;
}

struct Report
{
    std::int64_t firstSamples = -1;
    sf_count_t frames = 0;
};

void WriteReport(const Report &report, int status)
{
    const char *path = std::getenv("MPLAY32_REPORT_FILE");
    if (!path || !*path)
        return;
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    char line[128];
    const int length = std::snprintf(
        line, sizeof line, "first-samples-ns=%lld peak-rss-kb=%ld frames=%lld status=%d\n",
        static_cast<long long>(report.firstSamples), usage.ru_maxrss,
        static_cast<long long>(report.frames), status);
    const int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    // One write, so that players ending together never mix their lines.
    if (write(fd, line, static_cast<size_t>(length)) != length)
        std::fprintf(stderr, "%s: the timing report to %s was cut short\n", Me, path);
    close(fd);
}

// Hands frames to the device until it has taken them all; an underrun is recovered from.
bool WriteFrames(snd_pcm_t *pcm, const char *data, snd_pcm_uframes_t frames, size_t frameBytes,
                 Report &report)
{
    while (frames > 0) {
        snd_pcm_sframes_t written = snd_pcm_writei(pcm, data, frames);
        if (written < 0) {
            const int error = snd_pcm_recover(pcm, static_cast<int>(written), 1);
            if (error < 0) {
                std::fprintf(stderr, "%s: the audio device stopped taking samples: %s\n", Me,
                             snd_strerror(error));
                return false;
            }
            continue;
        }
        if (report.firstSamples < 0 && written > 0)
            report.firstSamples = MonotonicNanoseconds();
        const auto taken = static_cast<snd_pcm_uframes_t>(written);
        data += taken * frameBytes;
        frames -= taken;
        report.frames += static_cast<sf_count_t>(taken);
    }
    return true;
}

template<typename Sample>
bool Stream(SNDFILE *file, snd_pcm_t *pcm, unsigned channels, Report &report,
            sf_count_t (*read)(SNDFILE *, Sample *, sf_count_t))
{
    std::vector<Sample> block(static_cast<size_t>(BlockFrames) * channels);
    const size_t frameBytes = sizeof(Sample) * channels;
    for (;;) {
        const sf_count_t got = read(file, block.data(), BlockFrames);
        if (got <= 0)
            break;
        if (!WriteFrames(pcm, reinterpret_cast<const char *>(block.data()),
                         static_cast<snd_pcm_uframes_t>(got), frameBytes, report))
            return false;
    }
    return sf_error(file) == SF_ERR_NO_ERROR;
}

int ReadyTheDevice()
{
    snd_pcm_t *pcm = OpenDevice(SND_PCM_FORMAT_S16, 2, 44100);
    if (!pcm)
        return 1;
    const int error = snd_pcm_prepare(pcm);
    snd_pcm_close(pcm);
    if (error < 0) {
        std::fprintf(stderr, "%s: the audio device \"%s\" cannot be readied: %s\n", Me, Device,
                     snd_strerror(error));
        return 1;
    }
    return 0;
}

int Play(const char *path, Report &report)
{
    SF_INFO info {};
    SNDFILE *file = sf_open(path, SFM_READ, &info);
    if (!file) {
        std::fprintf(stderr, "%s: cannot play %s: %s\n", Me, path, sf_strerror(nullptr));
        return 1;
    }
    if (info.channels < 1 || info.samplerate < 1) {
        std::fprintf(stderr, "%s: cannot play %s: it has no channels or no sample rate\n", Me,
                     path);
        sf_close(file);
        return 1;
    }
    const auto channels = static_cast<unsigned>(info.channels);
    const bool sixteen = FitsSixteenBits(info.format);
    snd_pcm_t *pcm = OpenDevice(sixteen ? SND_PCM_FORMAT_S16 : SND_PCM_FORMAT_FLOAT, channels,
                                static_cast<unsigned>(info.samplerate));
    if (!pcm) {
        sf_close(file);
        return 1;
    }

    const bool played = sixteen ? Stream<short>(file, pcm, channels, report, sf_readf_short)
                                : Stream<float>(file, pcm, channels, report, sf_readf_float);
    int status = 0;
    if (!played) {
        if (sf_error(file) != SF_ERR_NO_ERROR)
            std::fprintf(stderr, "%s: cannot read all of %s: %s\n", Me, path, sf_strerror(file));
        snd_pcm_drop(pcm);
        status = 1;
    } else {
        // Ends only once the last sample has been heard.
        snd_pcm_drain(pcm);
    }
    snd_pcm_close(pcm);
    sf_close(file);
    return status;
}
} // namespace

int main(int argc, char **argv)
{
    const Command command = ReadCommand(argc, argv);
    if (!command.valid)
        return 2;
    if (!command.path)
        return ReadyTheDevice();
    Report report;
    const int status = Play(command.path, report);
    WriteReport(report, status);
    return status;
}
