/*
 * Turns a list of function names into a struct of function pointers, so that the player can call a
 * library it is not linked to. A list macro applies the macro it is given to each of its names.
 * VELTRAN_LIBRARY uses the same list twice, first to declare the pointers and then, inside
 * loadFrom, to look them up, so the two cannot drift apart. The pointers are null until load has
 * run, and it must return true before they are called. The library's handle is not kept or closed,
 * so the pointers hold until the process ends.
 */
#pragma once

// The audio libraries, each loaded only when the player is about to use it. Linked into the
// player, they (PulseAudio's client library above all, with the dozen it brings) would cost every
// play some milliseconds before its first sample, also where the other one plays it.

#include <alsa/asoundlib.h>
#include <dlfcn.h>
#include <pulse/pulseaudio.h>

// Declares a pointer for each function named, under the function's own name, and loadFrom, which
// fills them in from the shared library file; false when it is not installed or lacks one.
#define VELTRAN_LIBRARY_POINTER(name) decltype(&::name) name = nullptr;
// Works only inside loadFrom, whose library and complete it uses. The name serves twice: as the
// text dlsym searches for and as the member that receives the address. A missing function does not
// stop the search; it leaves its own pointer null and complete false for good, while the names
// after it are still looked up.
#define VELTRAN_LIBRARY_LOOK_UP(name)                                                              \
    name = reinterpret_cast<decltype(&::name)>(dlsym(library, #name));                             \
    complete = complete && name;
// The argument is the name of a list macro, not a list. With pa_strerror in it, the first pass
// declares a member pa_strerror of the type &::pa_strerror has in the header, and the second fills
// it from dlsym(library, "pa_strerror"). The leading :: is needed because inside the struct the
// plain name means the member. RTLD_LOCAL keeps the library's symbols out of the lookups of
// libraries loaded later.
#define VELTRAN_LIBRARY(functions)                                                                 \
    functions(VELTRAN_LIBRARY_POINTER) bool loadFrom(const char *file)                             \
    {                                                                                              \
        void *library = dlopen(file, RTLD_LAZY | RTLD_LOCAL);                                      \
        if (!library)                                                                              \
            return false;                                                                          \
        bool complete = true;                                                                      \
        functions(VELTRAN_LIBRARY_LOOK_UP) return complete;                                        \
    }

// A function the player calls through alsa must stand here, or there is no such member. Each name
// must be a real exported function: a macro of the header has no address to take, and one name the
// installed library lacks makes the whole load fail.
#define VELTRAN_ALSA_FUNCTIONS(X)                                                                  \
    X(snd_lib_error_set_handler)                                                                   \
    X(snd_pcm_close)                                                                               \
    X(snd_pcm_drain)                                                                               \
    X(snd_pcm_drop)                                                                                \
    X(snd_pcm_get_params)                                                                          \
    X(snd_pcm_open)                                                                                \
    X(snd_pcm_prepare)                                                                             \
    X(snd_pcm_recover)                                                                             \
    X(snd_pcm_set_params)                                                                          \
    X(snd_pcm_sw_params)                                                                           \
    X(snd_pcm_sw_params_current)                                                                   \
    X(snd_pcm_sw_params_free)                                                                      \
    X(snd_pcm_sw_params_malloc)                                                                    \
    X(snd_pcm_sw_params_set_start_threshold)                                                       \
    X(snd_pcm_writei)                                                                              \
    X(snd_strerror)

// Macros and inline helpers of the header, such as PA_CONTEXT_IS_GOOD, need no entry, as they are
// compiled into the player.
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

struct AlsaLibrary
{
    VELTRAN_LIBRARY(VELTRAN_ALSA_FUNCTIONS)
    bool load() { return loadFrom("libasound.so.2"); }
};

// The pointers belong to the object, so each ServerPlay has to load its own before it calls any. A
// repeated load finds the library already in the process and only looks the names up again.
struct PulseLibrary
{
    VELTRAN_LIBRARY(VELTRAN_PULSE_FUNCTIONS)
    bool load() { return loadFrom("libpulse.so.0"); }
};
