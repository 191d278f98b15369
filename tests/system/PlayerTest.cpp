// The player run for real: ALSA's default device is routed to the file plugin, which writes the
// raw samples the device accepts to a file, over the null device (no sound card needed). The
// player is kept off any sound server of the machine, which it would play to instead.

#include "SystemTestSupport.h"

#ifdef VELTRAN_SOUND_SERVER
#include "SoundServer.h"
#endif

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {
const std::string Player = MPLAY32;

// Copies the samples' memory as it lies, in the machine's own byte order. A test comparing this
// with the device's file therefore passes only if the player hands the samples on without changing
// their format, rate or channel count.
template<typename Sample> std::string Bytes(const std::vector<Sample> &samples)
{
    return std::string(reinterpret_cast<const char *>(samples.data()),
                       samples.size() * sizeof(Sample));
}

// Interleaved 16-bit samples that differ from frame to frame and from channel to channel.
std::vector<short> SixteenBitSamples(int frames, int channels)
{
    std::vector<short> samples;
    // Frame 0 holds -32768 on the left and -23767 on the right, and frame 1 starts at -32731. A
    // channel's values repeat only after 65536 frames, so a lost, repeated or swapped stretch in
    // the shorter sounds of these tests changes the bytes.
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            samples.push_back(static_cast<short>((i * 37 + c * 9001) % 65536 - 32768));
    return samples;
}

// The values stay within 0.9 of full scale and mostly fall between 16-bit steps: frame 1 is about
// 0.04498, or 1473.9 steps. A detour through 16-bit samples would round them and show in the
// bytes.
std::vector<float> FloatSamples(int frames)
{
    std::vector<float> samples;
    for (int i = 0; i < frames; ++i)
        samples.push_back(0.9f * std::sin(static_cast<float>(i) * 0.05f));
    return samples;
}

// The pointer must lead to floats when the format is SF_FORMAT_FLOAT and to shorts otherwise, and
// to frames times channels values, since the length is counted in frames.
void WriteSound(const std::string &path, int format, int channels, int rate, const void *samples,
                sf_count_t frames)
{
    SF_INFO info {};
    info.samplerate = rate;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | format;
    SNDFILE *file = sf_open(path.c_str(), SFM_WRITE, &info);
    // With no handle to ask, libsndfile is asked for the error of the last failed open. The
    // assertion leaves only this helper: the calling test is marked as failed but runs on.
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    if ((format & SF_FORMAT_SUBMASK) == SF_FORMAT_FLOAT)
        EXPECT_EQ(sf_writef_float(file, static_cast<const float *>(samples), frames), frames);
    else
        EXPECT_EQ(sf_writef_short(file, static_cast<const short *>(samples), frames), frames);
    // Closing completes the file, so the player may be started on it only after this.
    sf_close(file);
}

// The folder must stay the first member, because the paths below it are built from it during
// construction. GoogleTest makes a new fixture for each test, so no test sees another's device
// file.
struct PlayerRun : ::testing::Test
{
    TempFolder folder;
    const std::string device = folder.path("device.raw");
    const std::string alsaConfig = folder.path("asound.conf");

    void SetUp() override
    {
        // ALSA reads this file in place of the system's configuration, so the null device has to
        // be defined here as well. The exclamation mark makes the definition of the default device
        // replace an earlier one instead of adding to it.
        WriteWholeFile(alsaConfig,
                       "pcm.null { type null }\n"
                       "pcm.!default {\n"
                       "  type file\n"
                       "  slave.pcm \"null\"\n"
                       "  file \""
                           + device
                           + "\"\n"
                             "  format \"raw\"\n"
                             "}\n");
    }

    // Runs the player to its end with the fixture's surroundings. The environment is taken by
    // value, so it can be completed here without changing the caller's map.
    Finished play(const std::vector<std::string> &arguments,
                  std::map<std::string, std::string> environment = {})
    {
        environment["ALSA_CONFIG_PATH"] = alsaConfig;
        // Unlike the ALSA setting above, these two give way to what the caller has set, which is
        // how the sound server tests direct the player elsewhere. The runtime folder defaults to
        // the test's own, where no server has put a socket.
        environment.try_emplace("PULSE_SERVER", "");
        environment.try_emplace("XDG_RUNTIME_DIR", folder.folder);
        return RunToEnd(Player, arguments, environment);
    }
    std::string reachedTheDevice() const { return ReadWholeFile(device); }
};

// Joins the fixture with a parameter, so the one test body below runs once for each argument list.
struct ArgumentOrders : PlayerRun, ::testing::WithParamInterface<std::vector<std::string>>
{
};

// Stands for the sound file's path in an argument list.
const std::string File = "FILE";
} // namespace

TEST_P(ArgumentOrders, TheFilesSamplesReachTheDeviceAndThePlayerEnds)
{
    const std::string sound = folder.path("plin.wav");
    // Several blocks of the player's, and a last block that is not full.
    const auto samples = SixteenBitSamples(5000, 2);
    WriteSound(sound, SF_FORMAT_PCM_16, 2, 22050, samples.data(), 5000);
    // A copy, because the lists are made before any fixture has a folder: the placeholder can be
    // replaced by the real path only here.
    std::vector<std::string> arguments = GetParam();
    for (std::string &argument : arguments)
        if (argument == File)
            argument = sound;

    const Finished run = play(arguments);
    EXPECT_EQ(run.exitStatus, 0) << run.standardError;
    EXPECT_EQ(run.standardError, "");
    // Compared inside EXPECT_TRUE so that a failure prints the two sizes and not 20000 raw bytes
    // (5000 frames of 2 channels of 2 bytes).
    EXPECT_TRUE(reachedTheDevice() == Bytes(samples))
        << reachedTheDevice().size() << " bytes reached the device, " << Bytes(samples).size()
        << " were in the file";
}

// Each list must have the same result: the switches may stand before, after or around the file, in
// either case, or be left out.
INSTANTIATE_TEST_SUITE_P(Player, ArgumentOrders,
                         ::testing::Values(std::vector<std::string> {"/play", "/close", File},
                                           std::vector<std::string> {"/close", "/play", File},
                                           std::vector<std::string> {File, "/play", "/close"},
                                           std::vector<std::string> {"/play", File, "/close"},
                                           std::vector<std::string> {"/PLAY", "/Close", File},
                                           std::vector<std::string> {File}));

TEST_F(PlayerRun, FloatSamplesReachTheDeviceUnchanged)
{
    const std::string sound = folder.path("fim.wav");
    const auto samples = FloatSamples(3000);
    WriteSound(sound, SF_FORMAT_FLOAT, 1, 44100, samples.data(), 3000);
    const Finished run = play({"/play", "/close", sound});
    EXPECT_EQ(run.exitStatus, 0) << run.standardError;
    EXPECT_TRUE(reachedTheDevice() == Bytes(samples));
}

// The name holds two blanks in a row, an apostrophe and double quotes. A player that joined its
// arguments and split them again would lose the second blank or break the path at a quote.
TEST_F(PlayerRun, APathWithBlanksAndQuotesIsOneFile)
{
    const std::string sound = folder.path("green  tea's \"x\".wav");
    const auto samples = SixteenBitSamples(700, 1);
    WriteSound(sound, SF_FORMAT_PCM_16, 1, 8000, samples.data(), 700);
    const Finished run = play({"/play", "/close", sound});
    EXPECT_EQ(run.exitStatus, 0) << run.standardError;
    EXPECT_TRUE(reachedTheDevice() == Bytes(samples));
}

// The cut file's size field, 24 08 00 00, promises 2084 more bytes after the first 8, while the
// file has 16 in all. Its length is given explicitly because the zero bytes would otherwise end
// the string after 6 characters.
TEST_F(PlayerRun, AFileItCannotPlayEndsItWithAMessage)
{
    WriteWholeFile(folder.path("words.wav"), "plin\tpnin\tonset pn\t1\r\n");
    WriteWholeFile(folder.path("empty.wav"), "");
    // A header that promises more than the file holds.
    WriteWholeFile(folder.path("cut.wav"), std::string("RIFF\x24\x08\0\0WAVEfmt ", 16));
    const std::vector<std::string> cases
        = {folder.path("missing.wav"), folder.path("words.wav"), folder.path("empty.wav"),
           folder.path("cut.wav"), folder.folder};
    for (const std::string &sound : cases) {
        SCOPED_TRACE(sound);
        const Finished run = play({"/play", "/close", sound});
        EXPECT_NE(run.exitStatus, 0);
        // A plain non-zero status is not enough: -1 is how a run that did not exit by itself is
        // told apart here.
        EXPECT_NE(run.exitStatus, -1) << "the player crashed";
        EXPECT_NE(run.standardError.find(sound), std::string::npos) << run.standardError;
        EXPECT_EQ(reachedTheDevice(), "");
    }
}

// The same playable file is given twice, so only the number of files can be the reason for
// refusal. The empty device shows that the first was not played before the second was noticed.
TEST_F(PlayerRun, TwoFilesAreRefused)
{
    const std::string sound = folder.path("kip.wav");
    const auto samples = SixteenBitSamples(100, 1);
    WriteSound(sound, SF_FORMAT_PCM_16, 1, 8000, samples.data(), 100);
    const Finished run = play({"/play", "/close", sound, sound});
    EXPECT_NE(run.exitStatus, 0);
    EXPECT_NE(run.standardError, "");
    EXPECT_EQ(reachedTheDevice(), "");
}

TEST_F(PlayerRun, WithoutAFileItReadiesTheDeviceAndEnds)
{
    const Finished run = play({});
    EXPECT_EQ(run.exitStatus, 0) << run.standardError;
    EXPECT_EQ(reachedTheDevice(), "");
}

TEST_F(PlayerRun, WithoutADeviceItEndsWithAMessage)
{
    // Replaces the configuration SetUp wrote: the null device remains but there is no default one,
    // so opening the default fails. The sound itself is valid, which leaves the device as the only
    // cause.
    WriteWholeFile(alsaConfig, "pcm.null { type null }\n");
    const std::string sound = folder.path("kip.wav");
    const auto samples = SixteenBitSamples(100, 1);
    WriteSound(sound, SF_FORMAT_PCM_16, 1, 8000, samples.data(), 100);
    for (const auto &arguments :
         {std::vector<std::string> {}, std::vector<std::string> {"/play", "/close", sound}}) {
        const Finished run = play(arguments);
        EXPECT_NE(run.exitStatus, 0);
        EXPECT_NE(run.exitStatus, -1) << "the player crashed";
        EXPECT_NE(run.standardError.find("audio device"), std::string::npos) << run.standardError;
    }
}

TEST_F(PlayerRun, TheTimingReportTellsWhenTheDeviceFirstTookSamples)
{
    const std::string sound = folder.path("poik.wav");
    const auto samples = SixteenBitSamples(4000, 1);
    WriteSound(sound, SF_FORMAT_PCM_16, 1, 22050, samples.data(), 4000);
    const std::string report = folder.path("report.txt");
    timespec before {}, after {};
    // The player's time stamp can be compared with these two only because CLOCK_MONOTONIC is
    // shared by all processes of the machine. Another clock on either side would make the bounds
    // meaningless.
    clock_gettime(CLOCK_MONOTONIC, &before);
    const Finished run = play({"/play", "/close", sound}, {{"MPLAY32_REPORT_FILE", report}});
    clock_gettime(CLOCK_MONOTONIC, &after);
    ASSERT_EQ(run.exitStatus, 0) << run.standardError;

    long long firstSamples = 0, peak = 0, frames = 0;
    int status = -1;
    const std::string line = ReadWholeFile(report);
    ASSERT_EQ(std::sscanf(line.c_str(),
                          "first-samples-ns=%lld peak-rss-kb=%lld frames=%lld status=%d",
                          &firstSamples, &peak, &frames, &status),
              4)
        << line;
    // Seconds and nanoseconds in one number: 12 s and 500 ns give 12000000500, which needs the
    // 64-bit factor.
    auto ns = [](const timespec &t) { return t.tv_sec * 1000000000LL + t.tv_nsec; };
    EXPECT_GT(firstSamples, ns(before));
    EXPECT_LT(firstSamples, ns(after));
    EXPECT_GT(peak, 0);
    EXPECT_EQ(frames, 4000);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(line.back(), '\n');
    EXPECT_EQ(line.find('\n'), line.size() - 1) << "one line per play";

    // A play that fails says so in its line too.
    const Finished failed
        = play({"/play", "/close", folder.path("missing.wav")}, {{"MPLAY32_REPORT_FILE", report}});
    EXPECT_NE(failed.exitStatus, 0);
    const std::string both = ReadWholeFile(report);
    // The report grows by one line per play, so the first line's length is where the second
    // begins. Finding the text backwards from position 0 succeeds only if that line starts with
    // it.
    EXPECT_EQ(both.substr(line.size()).rfind("first-samples-ns=-1 ", 0), 0u) << both;
    EXPECT_NE(both.find("frames=0 status=1\n", line.size()), std::string::npos) << both;
}

// Where no sound server answers, the play goes to ALSA's default device as if none were there,
// and nothing is said of the server that is not there.
TEST_F(PlayerRun, ASoundServerThatDoesNotAnswerLeavesThePlayToAlsa)
{
    const std::string sound = folder.path("lem.wav");
    const auto samples = SixteenBitSamples(3000, 1);
    WriteSound(sound, SF_FORMAT_PCM_16, 1, 22050, samples.data(), 3000);
    // A runtime folder whose server socket is left behind by a server that has ended.
    std::filesystem::create_directories(folder.path("run/pulse"));
    WriteWholeFile(folder.path("run/pulse/native"), "");
    // Each case sets one variable and leaves the other to play(), so the two ways of finding a
    // server are tried apart.
    const struct
    {
        const char *name;
        std::map<std::string, std::string> environment;
    } cases[] = {
        {"a server named that is not there",
         {{"PULSE_SERVER", "unix:" + folder.path("no-server")}}},
        {"a socket left behind", {{"XDG_RUNTIME_DIR", folder.path("run")}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Emptied before each case, or the samples of the first could pass for those of the
        // second.
        WriteWholeFile(device, "");
        const Finished run = play({"/play", "/close", sound}, c.environment);
        EXPECT_EQ(run.exitStatus, 0) << run.standardError;
        EXPECT_EQ(run.standardError, "");
        EXPECT_TRUE(reachedTheDevice() == Bytes(samples));
    }
}

#ifdef VELTRAN_SOUND_SERVER
// A real PulseAudio of the test's own with a null sink: the word is played to it, whole, and
// nothing goes the way round through ALSA's device.
TEST_F(PlayerRun, WhereAPulseAudioRunsTheWordIsPlayedThroughIt)
{
    // Declared before the recording, so that it is destroyed after it and the recording never
    // outlives its server.
    SoundServer server(folder.path("pulse"));
    std::string error;
    if (!server.start(error))
        GTEST_SKIP() << "no PulseAudio to play through: " << error;
    MonitorRecording recording;
    // Recording begins before the player does, so the start of the tone cannot be missed. The name
    // is that of the sink's monitor, which gives back what is played to the sink.
    ASSERT_TRUE(recording.start(server.address(), "lab.monitor", 44100, error)) << error;

    // A quarter of a second of a loud tone.
    const std::string sound = folder.path("gzah.wav");
    std::vector<short> samples(5512);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i]
            = static_cast<short>(12000 * std::sin(2 * M_PI * 440 * static_cast<double>(i) / 22050));
    WriteSound(sound, SF_FORMAT_PCM_16, 1, 22050, samples.data(), 5512);
    std::map<std::string, std::string> environment;
    for (const auto &[name, value] : server.clientEnvironment())
        environment[name] = value;
    environment["MPLAY32_REPORT_FILE"] = folder.path("report.txt");

    const Finished run = play({"/play", "/close", sound}, environment);
    ASSERT_EQ(run.exitStatus, 0) << run.standardError;
    EXPECT_EQ(run.standardError, "");
    EXPECT_EQ(reachedTheDevice(), "");
    EXPECT_NE(ReadWholeFile(folder.path("report.txt")).find(" frames=5512 status=0\n"),
              std::string::npos);

    // The player ends once the server has played the last sample; the monitor has it soon after.
    const long long played = recording.recorded();
    // Waits for another 8820 samples, a fifth of a second at 44100, so that the tail is in; it
    // gives up after about two seconds.
    for (int i = 0; i < 200 && recording.recorded() < played + 44100 / 5; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const long long first = recording.firstSoundFrom(0, 200);
    ASSERT_GE(first, 0) << "the sink played no sound";
    long long loud = 0;
    // Each call jumps to the next loud sample and the increment steps past it, so quiet samples
    // are skipped and only loud ones counted.
    for (long long i = first; (i = recording.firstSoundFrom(i, 200)) >= 0; ++i)
        ++loud;
    // The tone at the sink's rate, all but the samples near its zero crossings.
    EXPECT_GT(loud, 11024 * 9 / 10);
    EXPECT_LT(loud, 11024 * 11 / 10);
}
#endif
