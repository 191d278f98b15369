#pragma once

// The sound a null sink plays, read back from its monitor, with the moment each sample is played.
//
// A sink hands a sample to its monitor as it mixes it, before it plays it: the null sink mixes
// up to its latency ahead of its clock, as a card's driver fills the card's buffer ahead of the
// sample the card plays. So the moment a sample reaches the monitor's reader is not the moment
// it is played: it is earlier by the sink's latency and later by the time the recording took to
// deliver it. The sound server tells both with every timing update of the recording stream
// (pa_stream_get_time: the position the sink plays at that moment), and each delivery read here
// pairs that position with the monotonic clock; a sample's moment is the median of the pairings
// around it. The moment it arrived is kept beside, as the benchmark took it before.

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

struct pa_context;
struct pa_stream;
struct pa_threaded_mainloop;

class SinkClock
{
public:
    static constexpr unsigned Rate = 48000;

    // Records source (a sink's monitor) of the server at address, mono, 16-bit, at Rate; throws
    // when it cannot.
    SinkClock(const std::string &address, const std::string &source);
    ~SinkClock();
    SinkClock(const SinkClock &) = delete;
    SinkClock &operator=(const SinkClock &) = delete;

    struct Onset
    {
        double played = 0; // the moment the sink played it (monotonic, s)
        double arrived = 0; // the moment its block was read here, less the samples after it
        double sinkLatency = 0; // what the server said of the sink's latency then (s)
        double sourceLatency = 0;
        double spread = 0; // how far the pairings around it lay from their median (s, largest)
    };
    // The first sample louder than threshold that arrived after since; waits for it (and for a
    // few tenths of a second after, for the pairings around it). Throws when none comes.
    Onset onsetAfter(double since, int threshold, double timeoutSeconds);

private:
    static void OnContextState(pa_context *, void *self);
    static void OnStreamState(pa_stream *, void *self);
    static void OnRead(pa_stream *, std::size_t, void *self);

    struct Delivery
    {
        double moment; // monotonic, when it was read
        long long samples; // all the samples read by then
        double playedZero; // the monotonic moment the sink played the stream's first sample, or NaN
        double sinkLatency, sourceLatency;
    };

    pa_threaded_mainloop *loop = nullptr;
    pa_context *context = nullptr;
    pa_stream *stream = nullptr;
    std::mutex guard;
    std::vector<std::int16_t> samples;
    std::vector<Delivery> deliveries;
};
