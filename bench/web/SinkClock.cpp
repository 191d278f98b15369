/*
 * Records a PulseAudio source and dates the first loud sample in it on the clock of
 * MonotonicSeconds. The main loop's own thread runs OnRead, which appends samples and notes for
 * each delivery the time, the running sample count and the stream's timing. onsetAfter polls both
 * lists under the same mutex and dates a sample from its index and the deliveries around it. The
 * constructor waits until the stream is ready, and the destructor stops the loop before releasing
 * what the callbacks use.
 */
#include "SinkClock.h"

#include "../latency/XStation.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <pulse/pulseaudio.h>
#include <stdexcept>
#include <unistd.h>

namespace {
// The recording's fragments: a sample arrives within about this of the sink's mixing it.
constexpr unsigned FragmentUsec = 2000;
// The pairings of position and clock that date a sample: those of the deliveries this long
// before and after it.
constexpr double PairingSeconds = 0.3;

// Takes the upper middle of an even count, so 1, 2, 3, 4 give 3; without values the result is NaN.
double Median(std::vector<double> v)
{
    if (v.empty())
        return NAN;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}
} // namespace

SinkClock::SinkClock(const std::string &address, const std::string &source)
{
    loop = pa_threaded_mainloop_new();
    if (!loop || pa_threaded_mainloop_start(loop) < 0)
        throw std::runtime_error("cannot start the recording's main loop");
    // The loop's thread already runs, so the context and stream are set up under its lock. Each
    // wait below releases the lock while it sleeps, which lets the state callbacks run.
    pa_threaded_mainloop_lock(loop);
    context = pa_context_new(pa_threaded_mainloop_get_api(loop), "web_latency monitor");
    pa_context_set_state_callback(context, OnContextState, this);
    pa_context_connect(context, address.c_str(), PA_CONTEXT_NOAUTOSPAWN, nullptr);
    pa_context_state_t state;
    // A signal comes for intermediate states too, so the state is read again after each one; a
    // failed or terminated context also ends the wait.
    while ((state = pa_context_get_state(context)) != PA_CONTEXT_READY && PA_CONTEXT_IS_GOOD(state))
        pa_threaded_mainloop_wait(loop);
    if (state != PA_CONTEXT_READY) {
        pa_threaded_mainloop_unlock(loop);
        throw std::runtime_error("cannot connect to the sound server");
    }
    const pa_sample_spec spec {PA_SAMPLE_S16LE, Rate, 1};
    stream = pa_stream_new(context, "web_latency monitor", &spec, nullptr);
    pa_stream_set_state_callback(stream, OnStreamState, this);
    pa_stream_set_read_callback(stream, OnRead, this);
    pa_buffer_attr attributes {};
    attributes.maxlength = static_cast<uint32_t>(-1);
    attributes.fragsize = static_cast<uint32_t>(pa_usec_to_bytes(FragmentUsec, &spec));
    // These three matter only for playback; the value leaves them to the server.
    attributes.tlength = attributes.prebuf = attributes.minreq = static_cast<uint32_t>(-1);
    // Interpolation and automatic updates keep the timing that OnRead asks for current between the
    // server's reports; the latency flag asks the source to fit its latency to the fragment size.
    const auto flags = static_cast<pa_stream_flags_t>(
        PA_STREAM_ADJUST_LATENCY | PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_AUTO_TIMING_UPDATE);
    pa_stream_connect_record(stream, source.c_str(), &attributes, flags);
    pa_stream_state_t streamState;
    while ((streamState = pa_stream_get_state(stream)) != PA_STREAM_READY
           && PA_STREAM_IS_GOOD(streamState))
        pa_threaded_mainloop_wait(loop);
    pa_threaded_mainloop_unlock(loop);
    if (streamState != PA_STREAM_READY)
        throw std::runtime_error("cannot record " + source);
}

SinkClock::~SinkClock()
{
    if (!loop)
        return;
    // Called without the loop's lock, this waits for its thread to end, so no callback can run
    // during the release below.
    pa_threaded_mainloop_stop(loop);
    if (stream) {
        pa_stream_disconnect(stream);
        pa_stream_unref(stream);
    }
    if (context) {
        pa_context_disconnect(context);
        pa_context_unref(context);
    }
    pa_threaded_mainloop_free(loop);
}

void SinkClock::OnContextState(pa_context *, void *self)
{
    pa_threaded_mainloop_signal(static_cast<SinkClock *>(self)->loop, 0);
}

void SinkClock::OnStreamState(pa_stream *, void *self)
{
    pa_threaded_mainloop_signal(static_cast<SinkClock *>(self)->loop, 0);
}

void SinkClock::OnRead(pa_stream *stream, std::size_t, void *data)
{
    auto *self = static_cast<SinkClock *>(data);
    std::lock_guard<std::mutex> lock(self->guard);
    const void *bytes = nullptr;
    std::size_t length = 0;
    while (pa_stream_readable_size(stream) > 0) {
        if (pa_stream_peek(stream, &bytes, &length) < 0 || length == 0)
            break;
        const auto *first = static_cast<const std::int16_t *>(bytes);
        // A null pointer with a length is a hole in the recording. Filling it with zeros keeps
        // each sample's index proportional to its time.
        if (first)
            self->samples.insert(self->samples.end(), first, first + length / 2);
        else
            self->samples.resize(self->samples.size() + length / 2, 0);
        pa_stream_drop(stream);
    }
    // Read next to the stream's position so that the two form a pair: at clock 100 s and position
    // 2,500,000 µs, position zero falls at 97.5 s.
    const double now = MonotonicSeconds();
    pa_usec_t position = 0;
    double playedZero = NAN;
    if (pa_stream_get_time(stream, &position) == 0)
        playedZero = now - static_cast<double>(position) / 1e6;
    double sink = NAN, source = NAN;
    if (const pa_timing_info *info = pa_stream_get_timing_info(stream)) {
        sink = static_cast<double>(info->sink_usec) / 1e6;
        source = static_cast<double>(info->source_usec) / 1e6;
    }
    // The sample count includes this delivery, so its last sample has index count minus 1.
    self->deliveries.push_back(
        {now, static_cast<long long>(self->samples.size()), playedZero, sink, source});
}

// Returns the first sample after since whose magnitude exceeds the threshold, and throws at the
// timeout. The timeout also covers the wait for later deliveries, so it must leave room for
// PairingSeconds after the sound.
SinkClock::Onset SinkClock::onsetAfter(double since, int threshold, double timeoutSeconds)
{
    const double deadline = MonotonicSeconds() + timeoutSeconds;
    std::size_t from = 0, next = 0;
    long long found = -1;
    std::size_t holding = 0; // the delivery that brought it
    while (MonotonicSeconds() < deadline) {
        {
            std::lock_guard<std::mutex> lock(guard);
            // next and from persist between polls, so each sample is examined once.
            for (; next < deliveries.size() && found < 0; ++next) {
                const Delivery &d = deliveries[next];
                for (auto i = static_cast<long long>(from); i < d.samples; ++i) {
                    // The delivery's last sample is taken to arrive at its moment and earlier ones
                    // 1/Rate apart: one lying Rate / 100 samples before the last arrived 10 ms
                    // sooner.
                    const double arrived = d.moment - static_cast<double>(d.samples - 1 - i) / Rate;
                    if (arrived > since
                        && std::abs(samples[static_cast<std::size_t>(i)]) > threshold) {
                        found = i;
                        holding = next;
                        break;
                    }
                }
                from = static_cast<std::size_t>(d.samples);
            }
            // Dating waits until deliveries reach past the window, so pairings from both sides of
            // the sound take part.
            if (found >= 0
                && deliveries.back().moment > deliveries[holding].moment + PairingSeconds) {
                const Delivery &d = deliveries[holding];
                Onset onset;
                onset.arrived = d.moment - static_cast<double>(d.samples - 1 - found) / Rate;
                std::vector<double> zeros, sinks, sources;
                for (const Delivery &e : deliveries)
                    if (std::fabs(e.moment - d.moment) <= PairingSeconds
                        && !std::isnan(e.playedZero)) {
                        zeros.push_back(e.playedZero);
                        sinks.push_back(e.sinkLatency);
                        sources.push_back(e.sourceLatency);
                    }
                if (zeros.empty())
                    throw std::runtime_error("the sound server gave no timing");
                // A median keeps a single late callback from shifting the date. With zero at 97.5
                // s, a sample at index 2 * Rate was played at 99.5 s.
                const double zero = Median(zeros);
                onset.played = zero + static_cast<double>(found) / Rate;
                // The largest distance from the median shows how far the pairings disagree.
                for (double z : zeros)
                    onset.spread = std::max(onset.spread, std::fabs(z - zero));
                onset.sinkLatency = Median(sinks);
                onset.sourceLatency = Median(sources);
                return onset;
            }
        }
        // Sleeps after the mutex is released, so OnRead can append meanwhile.
        usleep(2000);
    }
    throw std::runtime_error("no sound was heard");
}
