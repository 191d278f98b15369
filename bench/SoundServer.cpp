#include "SoundServer.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <limits>
#include <pulse/pulseaudio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {
double MonotonicSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

} // namespace

SoundServer::SoundServer(std::string folder)
    : folder(std::move(folder))
    , socket(this->folder + "/native")
{
}

SoundServer::~SoundServer()
{
    if (child <= 0)
        return;
    kill(child, SIGTERM);
    for (int i = 0; i < 200; ++i) {
        if (waitpid(child, nullptr, WNOHANG) == child)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
}

std::vector<std::pair<std::string, std::string>> SoundServer::clientEnvironment() const
{
    // A home and a runtime folder of their own keep the clients from the user's configuration,
    // cookie and any server of the user's session.
    return {{"PULSE_SERVER", address()},
            {"HOME", folder + "/home"},
            {"XDG_RUNTIME_DIR", folder + "/run"}};
}

bool SoundServer::start(std::string &error)
{
    std::error_code ignored;
    std::filesystem::create_directories(folder + "/home", ignored);
    std::filesystem::create_directories(folder + "/run", ignored);
    chmod((folder + "/run").c_str(), 0700);

    const std::string sink = "module-null-sink sink_name=lab rate=44100";
    // Anonymous clients are safe here: the socket lies in a folder only this user can enter.
    const std::string protocol = "module-native-protocol-unix auth-anonymous=1 socket=" + socket;
    child = fork();
    if (child < 0) {
        error = "cannot start pulseaudio: fork failed";
        return false;
    }
    if (child == 0) {
        // A session of its own, as a desktop starts its sound server.
        setsid();
        setenv("HOME", (folder + "/home").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", (folder + "/run").c_str(), 1);
        unsetenv("PULSE_SERVER");
        execlp("pulseaudio", "pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1",
               "--use-pid-file=no", "--log-target=stderr", "--log-level=error", "-L", sink.c_str(),
               "-L", protocol.c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    // The socket appears once the server takes clients.
    for (int i = 0; i < 500; ++i) {
        int status = 0;
        if (waitpid(child, &status, WNOHANG) == child) {
            child = -1;
            error = WIFEXITED(status) && WEXITSTATUS(status) == 127
                ? "there is no pulseaudio to start"
                : "pulseaudio ended as it started (its messages are above)";
            return false;
        }
        if (access(socket.c_str(), F_OK) == 0)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    error = "pulseaudio did not open its socket within 5 seconds";
    return false;
}

MonitorRecording::~MonitorRecording()
{
    if (!loop)
        return;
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

void MonitorRecording::OnContextState(pa_context *, void *self)
{
    pa_threaded_mainloop_signal(static_cast<MonitorRecording *>(self)->loop, 0);
}

void MonitorRecording::OnStreamState(pa_stream *, void *self)
{
    pa_threaded_mainloop_signal(static_cast<MonitorRecording *>(self)->loop, 0);
}

void MonitorRecording::OnRead(pa_stream *stream, size_t, void *data)
{
    auto *self = static_cast<MonitorRecording *>(data);
    const void *bytes = nullptr;
    size_t length = 0;
    while (pa_stream_readable_size(stream) > 0) {
        if (pa_stream_peek(stream, &bytes, &length) < 0 || length == 0)
            break;
        const auto *first = static_cast<const short *>(bytes);
        if (first)
            self->samples.insert(self->samples.end(), first, first + length / sizeof(short));
        else
            // A hole in the recording is silence of its length.
            self->samples.resize(self->samples.size() + length / sizeof(short), 0);
        pa_stream_drop(stream);
    }
    self->deliveries.push_back({MonotonicSeconds(), static_cast<long long>(self->samples.size())});
}

bool MonitorRecording::start(const std::string &address, const std::string &source,
                             unsigned sampleRate, std::string &error)
{
    rate = sampleRate;
    loop = pa_threaded_mainloop_new();
    if (!loop || pa_threaded_mainloop_start(loop) < 0) {
        error = "cannot start the recording's main loop";
        return false;
    }
    pa_threaded_mainloop_lock(loop);
    context = pa_context_new(pa_threaded_mainloop_get_api(loop), "play_latency monitor");
    pa_context_set_state_callback(context, OnContextState, this);
    pa_context_connect(context, address.c_str(), PA_CONTEXT_NOAUTOSPAWN, nullptr);
    pa_context_state_t state;
    while ((state = pa_context_get_state(context)) != PA_CONTEXT_READY && PA_CONTEXT_IS_GOOD(state))
        pa_threaded_mainloop_wait(loop);
    if (state != PA_CONTEXT_READY) {
        error = std::string("cannot connect to the sound server: ")
            + pa_strerror(pa_context_errno(context));
        pa_threaded_mainloop_unlock(loop);
        return false;
    }

    const pa_sample_spec spec {PA_SAMPLE_S16LE, rate, 1};
    stream = pa_stream_new(context, "play_latency monitor", &spec, nullptr);
    pa_stream_set_state_callback(stream, OnStreamState, this);
    pa_stream_set_read_callback(stream, OnRead, this);
    // The recording asks for a short latency, which the sink then keeps whatever the players'
    // streams ask: a sample reaches the monitor at most that long before the sink plays it, and
    // is delivered within a few milliseconds.
    pa_buffer_attr attributes {};
    attributes.maxlength = static_cast<uint32_t>(-1);
    attributes.fragsize = static_cast<uint32_t>(pa_usec_to_bytes(MonitorLatencyUsec, &spec));
    attributes.tlength = attributes.prebuf = attributes.minreq = static_cast<uint32_t>(-1);
    const auto flags = PA_STREAM_ADJUST_LATENCY;
    pa_stream_connect_record(stream, source.c_str(), &attributes, flags);
    pa_stream_state_t streamState;
    while ((streamState = pa_stream_get_state(stream)) != PA_STREAM_READY
           && PA_STREAM_IS_GOOD(streamState))
        pa_threaded_mainloop_wait(loop);
    pa_threaded_mainloop_unlock(loop);
    if (streamState != PA_STREAM_READY) {
        error = "cannot record " + source + " of the sound server";
        return false;
    }
    return true;
}

double MonitorRecording::timeOf(long long index)
{
    pa_threaded_mainloop_lock(loop);
    // Every sample delivered by a moment was played by then, and the samples that follow one
    // another are played at the sample rate: each delivery of the tenth of a second after the
    // sample came bounds its moment from above, and the tightest bound dates it. Only
    // deliveries after it count, as the sink may play a stretch again when a stream joins (the
    // recording then holds it twice) and so shifts the positions of everything after it.
    double moment = std::numeric_limits<double>::infinity();
    double until = moment;
    for (const Delivery &delivery : deliveries) {
        if (delivery.samples <= index)
            continue;
        if (until == std::numeric_limits<double>::infinity())
            until = delivery.moment + 0.1;
        if (delivery.moment > until)
            break;
        moment = std::min(moment,
                          delivery.moment - static_cast<double>(delivery.samples - index) / rate);
    }
    pa_threaded_mainloop_unlock(loop);
    return moment;
}

long long MonitorRecording::recorded()
{
    pa_threaded_mainloop_lock(loop);
    const auto count = static_cast<long long>(samples.size());
    pa_threaded_mainloop_unlock(loop);
    return count;
}

long long MonitorRecording::firstSoundFrom(long long index, int threshold)
{
    pa_threaded_mainloop_lock(loop);
    long long found = -1;
    for (auto i = static_cast<std::size_t>(std::max(0LL, index)); i < samples.size(); ++i)
        if (std::abs(static_cast<int>(samples[i])) > threshold) {
            found = static_cast<long long>(i);
            break;
        }
    pa_threaded_mainloop_unlock(loop);
    return found;
}
