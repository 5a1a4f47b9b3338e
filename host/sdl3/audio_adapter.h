// The SDL3 audio-stream calls the audio output makes, carried out with SDL2's audio device.
// A stream opened with a callback is pulled: SDL2's device callback asks the stream callback
// for the bytes it wants, and the callback's puts land in the device buffer. A stream opened
// without one queues its puts on the device. One stream per device; only
// audio_adapter.cpp includes SDL2's headers.
#pragma once

#include <cstdint>

namespace sdl3 {

struct SDL_AudioStream;
using SDL_AudioDeviceID = uint32_t;

inline constexpr uint32_t SDL_INIT_AUDIO = 0x10u;
inline constexpr SDL_AudioDeviceID SDL_AUDIO_DEVICE_DEFAULT_PLAYBACK = 0xFFFFFFFFu;
inline constexpr int SDL_AUDIO_S16LE = 0x8010;

struct SDL_AudioSpec {
    int format;
    int channels;
    int freq;
};

// Called on the audio thread with the stream's lock held.
using SDL_AudioStreamCallback = void (*)(void* userdata, SDL_AudioStream* stream, int additional_amount,
                                         int total_amount);

// Audio only (other subsystem bits are ignored here).
bool SDL_InitSubSystem(uint32_t flags);
SDL_AudioStream* SDL_OpenAudioDeviceStream(SDL_AudioDeviceID devid, const SDL_AudioSpec* spec,
                                           SDL_AudioStreamCallback callback, void* userdata);
SDL_AudioDeviceID SDL_GetAudioStreamDevice(SDL_AudioStream* stream);
bool SDL_ResumeAudioStreamDevice(SDL_AudioStream* stream);
void SDL_DestroyAudioStream(SDL_AudioStream* stream);
bool SDL_ClearAudioStream(SDL_AudioStream* stream);
int SDL_GetAudioStreamQueued(SDL_AudioStream* stream);
bool SDL_PutAudioStreamData(SDL_AudioStream* stream, const void* buf, int len);
bool SDL_LockAudioStream(SDL_AudioStream* stream);
bool SDL_UnlockAudioStream(SDL_AudioStream* stream);

}  // namespace sdl3
