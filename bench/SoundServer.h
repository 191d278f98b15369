#pragma once

// A PulseAudio sound server of the benchmark's own (and of the player's test), and a recording of
// what its sink plays.
//
// The server is Debian's `pulseaudio`, started as this user in a scratch folder (its home, its
// runtime folder and its one socket lie there), with a clocked null sink named "lab" as the only
// output and no system service behind it. The recording reads the sink's monitor and places
// a sample on CLOCK_MONOTONIC by the moments at which it and the samples after it were delivered
// (see timeOf). The null sink plays by the system's own clock. The recording keeps the sink's
// latency short (MonitorLatencyUsec), so a sample reaches the monitor at most that much before
// the sink plays it.

#include <cstddef>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

struct pa_context;
struct pa_stream;
struct pa_threaded_mainloop;

class SoundServer
{
public:
    explicit SoundServer(std::string folder);
    ~SoundServer();
    SoundServer(const SoundServer &) = delete;
    SoundServer &operator=(const SoundServer &) = delete;

    // Starts the server; false, with the reason in error, when it cannot start here.
    bool start(std::string &error);
    // The server's address, as PULSE_SERVER takes it.
    std::string address() const { return "unix:" + socket; }
    // The environment a client needs to reach this server and no other (name, value).
    std::vector<std::pair<std::string, std::string>> clientEnvironment() const;

private:
    std::string folder;
    std::string socket;
    pid_t child = -1;
};

class MonitorRecording
{
public:
    static constexpr unsigned MonitorLatencyUsec = 2000;

    MonitorRecording() = default;
    ~MonitorRecording();
    MonitorRecording(const MonitorRecording &) = delete;
    MonitorRecording &operator=(const MonitorRecording &) = delete;

    // Connects to the server at address and records source, mono, 16-bit, at rate. False, with
    // the reason in error, when it cannot.
    bool start(const std::string &address, const std::string &source, unsigned rate,
               std::string &error);

    // The first sample at or after index whose magnitude exceeds threshold, or -1.
    long long firstSoundFrom(long long index, int threshold);
    // The monotonic moment at which the sample of index reached the monitor.
    double timeOf(long long index);
    // Samples recorded so far.
    long long recorded();

private:
    static void OnContextState(pa_context *context, void *self);
    static void OnStreamState(pa_stream *stream, void *self);
    static void OnRead(pa_stream *stream, size_t bytes, void *self);
    struct Delivery
    {
        double moment;
        long long samples; // all the samples recorded by then
    };

    pa_threaded_mainloop *loop = nullptr;
    pa_context *context = nullptr;
    pa_stream *stream = nullptr;
    unsigned rate = 0;
    std::vector<short> samples;
    std::vector<Delivery> deliveries;
};
