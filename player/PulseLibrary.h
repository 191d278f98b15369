#pragma once

// PulseAudio's client library, loaded only when a sound server may be there to use it. Linked
// into the player, the library and the dozen it brings with it would cost every play some
// milliseconds before its first sample, also where the sound goes straight to ALSA.

#include <dlfcn.h>
#include <pulse/pulseaudio.h>

#define VELTRAN_PULSE_FUNCTIONS(X)                                                                 \
    X(pa_channel_map_init_extend)                                                                  \
    X(pa_context_connect)                                                                          \
    X(pa_context_disconnect)                                                                       \
    X(pa_context_errno)                                                                            \
    X(pa_context_get_state)                                                                        \
    X(pa_context_new)                                                                              \
    X(pa_context_unref)                                                                            \
    X(pa_frame_size)                                                                               \
    X(pa_mainloop_free)                                                                            \
    X(pa_mainloop_get_api)                                                                         \
    X(pa_mainloop_iterate)                                                                         \
    X(pa_mainloop_new)                                                                             \
    X(pa_operation_unref)                                                                          \
    X(pa_sample_spec_valid)                                                                        \
    X(pa_stream_connect_playback)                                                                  \
    X(pa_stream_disconnect)                                                                        \
    X(pa_stream_drain)                                                                             \
    X(pa_stream_get_state)                                                                         \
    X(pa_stream_new)                                                                               \
    X(pa_stream_unref)                                                                             \
    X(pa_stream_writable_size)                                                                     \
    X(pa_stream_write)                                                                             \
    X(pa_strerror)                                                                                 \
    X(pa_usec_to_bytes)

// The functions the player calls, under their own names; each is null until load succeeds.
struct PulseLibrary
{
#define VELTRAN_PULSE_POINTER(name) decltype(&::name) name = nullptr;
    VELTRAN_PULSE_FUNCTIONS(VELTRAN_PULSE_POINTER)
#undef VELTRAN_PULSE_POINTER

    // False when the library is not installed or lacks one of the functions.
    bool load()
    {
        void *library = dlopen("libpulse.so.0", RTLD_LAZY | RTLD_LOCAL);
        if (!library)
            return false;
        bool complete = true;
#define VELTRAN_PULSE_LOOK_UP(name)                                                                \
    name = reinterpret_cast<decltype(&::name)>(dlsym(library, #name));                             \
    complete = complete && name;
        VELTRAN_PULSE_FUNCTIONS(VELTRAN_PULSE_LOOK_UP)
#undef VELTRAN_PULSE_LOOK_UP
        return complete;
    }
};
