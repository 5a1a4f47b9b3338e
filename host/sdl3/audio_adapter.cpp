// SDL3 audio streams on SDL2: the stream's device is an SDL2 audio device opened with the
// stream's own format (SDL2 converts to the hardware's), 1024 sample frames a buffer.
#include "host/sdl3/audio_adapter.h"

#include <SDL2/SDL.h>

#include <cstring>
#include <new>

namespace sdl3 {

// Playback streams that work in one of two modes, fixed when the stream is opened. Without a
// callback, puts go to SDL2's own queue, and the clear and queued-size calls act on that queue.
// With a callback, SDL2 asks for each buffer through device_pull, and puts made inside the
// callback write straight into that buffer. A newly opened device is paused, so nothing plays
// until SDL_ResumeAudioStreamDevice.
struct SDL_AudioStream {
    ::SDL_AudioDeviceID device;
    SDL_AudioStreamCallback callback;
    void* userdata;
    // While the device callback runs: where the stream callback's puts go.
    uint8_t* fill;
    int fill_left;
};

namespace {

static_assert(SDL_INIT_AUDIO == 0x10u && SDL_AUDIO_S16LE == AUDIO_S16LSB, "audio constants");

// Runs on SDL2's audio thread. Each put advances fill and shrinks fill_left: with length 4096 and
// puts totalling 3000, the last 1096 bytes are zeroed here, because SDL2 does not clear the buffer
// beforehand.
void device_pull(void* user, Uint8* buffer, int length)
{
    SDL_AudioStream* s = static_cast<SDL_AudioStream*>(user);
    s->fill = buffer;
    s->fill_left = length;
    s->callback(s->userdata, s, length, length);
    if (s->fill_left > 0) std::memset(s->fill, 0, static_cast<size_t>(s->fill_left));
    // A null fill makes later puts fail until the next pull, so none can write to a buffer SDL2
    // has taken back.
    s->fill = nullptr;
    s->fill_left = 0;
}

}  // namespace

bool SDL_InitSubSystem(uint32_t flags) { return ::SDL_InitSubSystem(flags & SDL_INIT_AUDIO) == 0; }

SDL_AudioStream* SDL_OpenAudioDeviceStream(SDL_AudioDeviceID devid, const SDL_AudioSpec* spec,
                                           SDL_AudioStreamCallback callback, void* userdata)
{
    if (!spec || devid != SDL_AUDIO_DEVICE_DEFAULT_PLAYBACK) return nullptr;
    SDL_AudioStream* s = new (std::nothrow) SDL_AudioStream{0, callback, userdata, nullptr, 0};
    if (!s) return nullptr;
    ::SDL_AudioSpec want;
    std::memset(&want, 0, sizeof want);
    want.freq = spec->freq;
    want.format = static_cast<SDL_AudioFormat>(spec->format);
    want.channels = static_cast<Uint8>(spec->channels);
    want.samples = 1024;
    // A null callback puts the SDL2 device in queue mode, which SDL_QueueAudio requires.
    want.callback = callback ? device_pull : nullptr;
    want.userdata = s;
    s->device = ::SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
    if (s->device == 0) {
        delete s;
        return nullptr;
    }
    return s;
}

SDL_AudioDeviceID SDL_GetAudioStreamDevice(SDL_AudioStream* s) { return s ? s->device : 0; }

bool SDL_ResumeAudioStreamDevice(SDL_AudioStream* s)
{
    if (!s) return false;
    ::SDL_PauseAudioDevice(s->device, 0);
    return true;
}

void SDL_DestroyAudioStream(SDL_AudioStream* s)
{
    if (!s) return;
    ::SDL_CloseAudioDevice(s->device);
    // Freed only after the close, which waits for a running callback that still uses s.
    delete s;
}

bool SDL_ClearAudioStream(SDL_AudioStream* s)
{
    if (!s) return false;
    if (!s->callback) ::SDL_ClearQueuedAudio(s->device);
    return true;
}

int SDL_GetAudioStreamQueued(SDL_AudioStream* s)
{
    if (!s) return -1;
    // Pulled streams hold no backlog, so they report 0; -1 means a null stream.
    return s->callback ? 0 : static_cast<int>(::SDL_GetQueuedAudioSize(s->device));
}

bool SDL_PutAudioStreamData(SDL_AudioStream* s, const void* buf, int len)
{
    if (!s || !buf || len < 0) return false;
    if (!s->callback) return ::SDL_QueueAudio(s->device, buf, static_cast<Uint32>(len)) == 0;
    // A pulled stream takes data only inside its callback, and no more than the device asked for.
    if (!s->fill || len > s->fill_left) return false;
    std::memcpy(s->fill, buf, static_cast<size_t>(len));
    s->fill += len;
    s->fill_left -= len;
    return true;
}

// Holds off device_pull until the matching unlock.
bool SDL_LockAudioStream(SDL_AudioStream* s)
{
    if (!s) return false;
    ::SDL_LockAudioDevice(s->device);
    return true;
}

bool SDL_UnlockAudioStream(SDL_AudioStream* s)
{
    if (!s) return false;
    ::SDL_UnlockAudioDevice(s->device);
    return true;
}

}  // namespace sdl3
