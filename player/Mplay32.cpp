// mplay32.exe: plays one sound file through the default audio device and ends by itself.
//
//   mplay32.exe /play /close PATH   plays PATH at once, then ends when it has been heard
//   mplay32.exe                     readies the sound output, then ends: a stream to the sound
//                                   server, or else ALSA's default device; it says on standard
//                                   output which one will play, and fails when neither opens
//
// The options "/play" and "/close" may come in any order, either side of the path, in any case;
// every other argument is the path (which may itself begin with "/"). The file is read with
// libsndfile (.wav and whatever else it reads) and streamed in small blocks, so neither a long
// sound nor a slow disk costs memory or delays the first samples.
//
// Where a sound server for PulseAudio's clients answers (PulseAudio itself, or PipeWire's
// pipewire-pulse), the file is played to it directly, as a stream of its own with a short buffer.
// The way round through ALSA's default device and its pulse plug-in would reach the same server,
// but reading ALSA's configuration and loading the plug-in cost more time before the first sound
// than all the rest of a play. Where none answers (PULSE_SERVER may name the server, or a socket
// that is not there to keep the player off every server), the file goes to ALSA's default device.
//
// A missing or unplayable file, or an audio device that cannot be opened, is told on standard
// error and ends the player with a non-zero status.
//
// Timing report, off unless asked for: when MPLAY32_REPORT_FILE names a file, a player given a
// file appends one line to it as it ends, whether it played or not:
//   first-samples-ns=N peak-rss-kb=K frames=F status=S
// N is the CLOCK_MONOTONIC time, in nanoseconds, at which the audio device or the sound server
// first accepted samples (-1 when none were taken), K the player's peak resident memory, F the
// frames played and S the exit status.

#include "Libraries.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sndfile.h>
#include <string>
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
// The sound server's buffer for the stream. The whole file is at hand, so the buffer is full from
// the first moment and the server starts the stream as soon as its first block is in. The
// server's own latency is left to it (it keeps it below this buffer); asking it to fit its
// latency to the stream makes it set the latency anew before it starts.
constexpr pa_usec_t ServerBufferMicroseconds = 60000;
constexpr pa_usec_t ServerStartMicroseconds = 5000;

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

AlsaLibrary alsa;

// ALSA's library writes its own lines on standard error as it reads its configuration ("ALSA lib
// confmisc.c:855:(parse_card) cannot find card '0'"); the player says once, in its own words,
// what could not be opened, and those lines are left out.
void QuietAlsaLine(const char *, int, const char *, int, const char *, ...) { }

// Opens ALSA's default device for the form. What fails is told on standard error, or kept in
// failure when it is given.
snd_pcm_t *OpenDevice(snd_pcm_format_t format, unsigned channels, unsigned rate,
                      std::string *failure = nullptr)
{
    const auto fail = [failure](const std::string &why) {
        if (failure)
            *failure = why;
        else
            std::fprintf(stderr, "%s: %s\n", Me, why.c_str());
    };
    if (!alsa.load()) {
        fail(std::string("cannot open the audio device \"") + Device
             + "\": ALSA's library libasound.so.2 cannot be loaded");
        return nullptr;
    }
    alsa.snd_lib_error_set_handler(QuietAlsaLine);
    snd_pcm_t *pcm = nullptr;
    int error = alsa.snd_pcm_open(&pcm, Device, SND_PCM_STREAM_PLAYBACK, 0);
    if (error < 0) {
        fail(std::string("cannot open ALSA's default audio device \"") + Device
             + "\": " + alsa.snd_strerror(error));
        return nullptr;
    }
    error = alsa.snd_pcm_set_params(pcm, format, SND_PCM_ACCESS_RW_INTERLEAVED, channels, rate, 1,
                                    BufferMicroseconds);
    if (error < 0) {
        fail(std::string("the audio device \"") + Device + "\" cannot play "
             + std::to_string(channels) + " channels at " + std::to_string(rate)
             + " Hz: " + alsa.snd_strerror(error));
        alsa.snd_pcm_close(pcm);
        return nullptr;
    }
    // The device starts with the first block rather than with a full buffer: the file is at hand,
    // so the rest follows at once. A buffer shorter than a block (a low rate) starts full.
    snd_pcm_uframes_t bufferFrames = 0, periodFrames = 0;
    snd_pcm_sw_params_t *software = nullptr;
    if (alsa.snd_pcm_get_params(pcm, &bufferFrames, &periodFrames) == 0
        && alsa.snd_pcm_sw_params_malloc(&software) == 0) {
        const snd_pcm_uframes_t start
            = std::min(static_cast<snd_pcm_uframes_t>(BlockFrames), bufferFrames);
        if (alsa.snd_pcm_sw_params_current(pcm, software) == 0
            && alsa.snd_pcm_sw_params_set_start_threshold(pcm, software, start) == 0)
            alsa.snd_pcm_sw_params(pcm, software);
        alsa.snd_pcm_sw_params_free(software);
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
        snd_pcm_sframes_t written = alsa.snd_pcm_writei(pcm, data, frames);
        if (written < 0) {
            const int error = alsa.snd_pcm_recover(pcm, static_cast<int>(written), 1);
            if (error < 0) {
                std::fprintf(stderr, "%s: the audio device stopped taking samples: %s\n", Me,
                             alsa.snd_strerror(error));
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

// A server for PulseAudio's clients is reached through a socket that PULSE_SERVER names or that
// lies in the user's runtime folder, or in /run/pulse for a server of the whole system. Where none
// of them is there, no time is spent on loading the client library to find that out.
bool SoundServerMayRun()
{
    const char *named = std::getenv("PULSE_SERVER");
    if (named && *named)
        return true;
    const char *runtime = std::getenv("XDG_RUNTIME_DIR");
    const std::string folder = runtime && *runtime
        ? std::string(runtime)
        : "/run/user/" + std::to_string(static_cast<unsigned long>(getuid()));
    return access((folder + "/pulse/native").c_str(), F_OK) == 0
        || access("/run/pulse/native", F_OK) == 0;
}

// One play to a sound server over its own protocol. When it finds no server, or one that will not
// take the file, it has played nothing and the file is played through ALSA.
class ServerPlay
{
public:
    enum Outcome { NoServer, Played, Failed };

    ServerPlay() = default;
    ~ServerPlay()
    {
        if (stream) {
            pa.pa_stream_disconnect(stream);
            pa.pa_stream_unref(stream);
        }
        if (context) {
            pa.pa_context_disconnect(context);
            pa.pa_context_unref(context);
        }
        if (loop)
            pa.pa_mainloop_free(loop);
    }
    ServerPlay(const ServerPlay &) = delete;
    ServerPlay &operator=(const ServerPlay &) = delete;

    // Begins to connect to the server, if one runs; the greeting goes out at once, and the file
    // can be opened while the server answers.
    void connect()
    {
        if (!SoundServerMayRun()) {
            whyNot = "no sound server runs here: PULSE_SERVER names none, and no server's socket "
                     "is in the user's runtime folder or in /run/pulse";
            return;
        }
        if (!pa.load() || !(loop = pa.pa_mainloop_new())) {
            whyNot = "the sound server cannot be asked: its client library libpulse.so.0 cannot "
                     "be loaded or set up";
            return;
        }
        context = pa.pa_context_new(pa.pa_mainloop_get_api(loop), Me);
        // No server is started for the player: one that does not run is not there.
        if (!context
            || pa.pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
            noServer("the sound server cannot be reached");
            return;
        }
        connecting = true;
        pa.pa_mainloop_iterate(loop, 0, nullptr);
    }

    // Whether the server takes a stream from the player at all.
    bool ready()
    {
        connect();
        if (!connecting)
            return false;
        if (!runUntil([this] { return pa.pa_context_get_state(context) == PA_CONTEXT_READY; }))
            return noServer("the sound server cannot be reached");
        pa_sample_spec spec {PA_SAMPLE_S16NE, 44100, 2};
        pa_channel_map map;
        pa.pa_channel_map_init_extend(&map, spec.channels, PA_CHANNEL_MAP_DEFAULT);
        stream = pa.pa_stream_new(context, "readying the sound output", &spec, &map);
        if (!stream
            || pa.pa_stream_connect_playback(stream, nullptr, nullptr, PA_STREAM_NOFLAGS, nullptr,
                                             nullptr)
                < 0
            || !runUntil([this] { return pa.pa_stream_get_state(stream) == PA_STREAM_READY; }))
            return noServer("the sound server takes no sound");
        return true;
    }

    // Why the server played nothing, once it has not: what ALSA is tried after.
    const std::string &whyNotPlayed() const { return whyNot; }

    Outcome play(SNDFILE *file, const SF_INFO &info, bool sixteen, const char *path, Report &report)
    {
        if (!connecting
            || !runUntil([this] { return pa.pa_context_get_state(context) == PA_CONTEXT_READY; })) {
            if (connecting)
                noServer("the sound server cannot be reached");
            return NoServer;
        }
        pa_sample_spec spec {sixteen ? PA_SAMPLE_S16NE : PA_SAMPLE_FLOAT32NE,
                             static_cast<uint32_t>(info.samplerate),
                             static_cast<uint8_t>(info.channels)};
        // A form the server does not take is left to ALSA, which says what it cannot play.
        if (info.channels > static_cast<int>(PA_CHANNELS_MAX) || !pa.pa_sample_spec_valid(&spec))
            return NoServer;
        pa_channel_map map;
        pa.pa_channel_map_init_extend(&map, spec.channels, PA_CHANNEL_MAP_DEFAULT);
        stream = pa.pa_stream_new(context, path, &spec, &map);
        if (!stream)
            return NoServer;
        pa_buffer_attr buffer {};
        buffer.maxlength = static_cast<uint32_t>(-1);
        buffer.tlength
            = static_cast<uint32_t>(pa.pa_usec_to_bytes(ServerBufferMicroseconds, &spec));
        buffer.prebuf = static_cast<uint32_t>(pa.pa_usec_to_bytes(ServerStartMicroseconds, &spec));
        buffer.minreq = static_cast<uint32_t>(-1);
        buffer.fragsize = static_cast<uint32_t>(-1);
        if (pa.pa_stream_connect_playback(stream, nullptr, &buffer, PA_STREAM_NOFLAGS, nullptr,
                                          nullptr)
                < 0
            || !runUntil([this] { return pa.pa_stream_get_state(stream) == PA_STREAM_READY; })) {
            noServer("the sound server takes no sound");
            return NoServer;
        }

        const bool streamed = sixteen ? send<short>(file, spec, report, sf_readf_short)
                                      : send<float>(file, spec, report, sf_readf_float);
        if (!streamed) {
            if (sf_error(file) != SF_ERR_NO_ERROR)
                std::fprintf(stderr, "%s: cannot read all of %s: %s\n", Me, path,
                             sf_strerror(file));
            else
                std::fprintf(stderr, "%s: the sound server stopped taking samples: %s\n", Me,
                             pa.pa_strerror(pa.pa_context_errno(context)));
            return Failed;
        }
        // Ends only once the last sample has been heard.
        bool drained = false;
        pa_operation *drain = pa.pa_stream_drain(
            stream, [](pa_stream *, int, void *done) { *static_cast<bool *>(done) = true; },
            &drained);
        const bool heard = drain && runUntil([&drained] { return drained; });
        if (drain)
            pa.pa_operation_unref(drain);
        if (!heard) {
            std::fprintf(stderr,
                         "%s: the sound server stopped before it had played all of %s: %s\n", Me,
                         path, pa.pa_strerror(pa.pa_context_errno(context)));
            return Failed;
        }
        return Played;
    }

private:
    bool noServer(const char *what)
    {
        whyNot = std::string(what) + ": "
            + pa.pa_strerror(context ? pa.pa_context_errno(context) : PA_ERR_UNKNOWN);
        return false;
    }

    // Runs the server's events until done holds; false once the connection or the stream fails.
    template<typename Done> bool runUntil(Done done)
    {
        while (!done()) {
            if (!PA_CONTEXT_IS_GOOD(pa.pa_context_get_state(context)))
                return false;
            if (stream && !PA_STREAM_IS_GOOD(pa.pa_stream_get_state(stream)))
                return false;
            if (pa.pa_mainloop_iterate(loop, 1, nullptr) < 0)
                return false;
        }
        return true;
    }

    template<typename Sample>
    bool send(SNDFILE *file, const pa_sample_spec &spec, Report &report,
              sf_count_t (*read)(SNDFILE *, Sample *, sf_count_t))
    {
        const size_t frameBytes = pa.pa_frame_size(&spec);
        std::vector<Sample> block;
        for (;;) {
            size_t writable = 0;
            if (!runUntil([&] {
                    writable = pa.pa_stream_writable_size(stream);
                    return writable != static_cast<size_t>(-1) && writable >= frameBytes;
                }))
                return false;
            block.resize(writable / sizeof(Sample));
            const sf_count_t got
                = read(file, block.data(), static_cast<sf_count_t>(writable / frameBytes));
            if (got <= 0)
                return sf_error(file) == SF_ERR_NO_ERROR;
            const size_t bytes = static_cast<size_t>(got) * frameBytes;
            if (pa.pa_stream_write(stream, block.data(), bytes, nullptr, 0, PA_SEEK_RELATIVE) < 0)
                return false;
            if (report.firstSamples < 0)
                report.firstSamples = MonotonicNanoseconds();
            report.frames += got;
        }
    }

    PulseLibrary pa;
    pa_mainloop *loop = nullptr;
    pa_context *context = nullptr;
    pa_stream *stream = nullptr;
    bool connecting = false;
    std::string whyNot;
};

// The sound server first, as a play goes, then ALSA's default device.
int ReadyTheDevice()
{
    std::string noServer;
    {
        ServerPlay server;
        if (server.ready()) {
            std::printf("%s: the words will play through the sound server\n", Me);
            return 0;
        }
        noServer = server.whyNotPlayed();
    }
    std::string noDevice;
    snd_pcm_t *pcm = OpenDevice(SND_PCM_FORMAT_S16, 2, 44100, &noDevice);
    if (pcm) {
        const int error = alsa.snd_pcm_prepare(pcm);
        alsa.snd_pcm_close(pcm);
        if (error < 0)
            noDevice = std::string("ALSA's default audio device \"") + Device
                + "\" cannot be readied: " + alsa.snd_strerror(error);
    }
    if (noDevice.empty()) {
        std::printf("%s: the words will play through ALSA's default audio device \"%s\" (%s)\n", Me,
                    Device, noServer.c_str());
        return 0;
    }
    std::fprintf(stderr, "%s: %s\n%s: %s\n", Me, noServer.c_str(), Me, noDevice.c_str());
    return 1;
}

int Play(const char *path, Report &report)
{
    ServerPlay server;
    server.connect();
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
    const ServerPlay::Outcome outcome = server.play(file, info, sixteen, path, report);
    if (outcome != ServerPlay::NoServer) {
        sf_close(file);
        return outcome == ServerPlay::Played ? 0 : 1;
    }
    // Where ALSA fails too, what the server did is told with it: both were tried.
    std::string noDevice;
    snd_pcm_t *pcm = OpenDevice(sixteen ? SND_PCM_FORMAT_S16 : SND_PCM_FORMAT_FLOAT, channels,
                                static_cast<unsigned>(info.samplerate), &noDevice);
    if (!pcm) {
        if (!server.whyNotPlayed().empty())
            std::fprintf(stderr, "%s: %s\n", Me, server.whyNotPlayed().c_str());
        std::fprintf(stderr, "%s: %s\n", Me, noDevice.c_str());
        sf_close(file);
        return 1;
    }

    const bool played = sixteen ? Stream<short>(file, pcm, channels, report, sf_readf_short)
                                : Stream<float>(file, pcm, channels, report, sf_readf_float);
    int status = 0;
    if (!played) {
        if (sf_error(file) != SF_ERR_NO_ERROR)
            std::fprintf(stderr, "%s: cannot read all of %s: %s\n", Me, path, sf_strerror(file));
        alsa.snd_pcm_drop(pcm);
        status = 1;
    } else {
        // Ends only once the last sample has been heard.
        alsa.snd_pcm_drain(pcm);
    }
    alsa.snd_pcm_close(pcm);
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
