// SPDX-License-Identifier: GPL-2.0-or-later
#include "hosts/sdl/sound_device.h"

#include <SDL.h>

#include <string_view>

#include "hosts/live/live_speaker.h"

namespace korva {

std::unique_ptr<SoundDevice> SoundDevice::open(const WallClock& clock, LiveSpeaker& speaker, std::string& error) {
  std::unique_ptr<SoundDevice> d(new SoundDevice(clock, speaker));
  SDL_AudioSpec want{};
  want.freq = LiveSpeaker::kSampleRate;
  want.format = AUDIO_F32SYS;
  want.channels = 1;
  // 10.7 ms: a buffer ends at the clock, so this is how far the sound lags behind it at most (and how
  // often the device wakes while it plays).
  want.samples = 512;
  want.callback = &SoundDevice::callback;
  want.userdata = d.get();
  SDL_AudioSpec have{};
  // No changes allowed: SDL converts to whatever the hardware takes, and the buffers stay this small.
  d->device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (d->device_ == 0) {
    error = SDL_GetError();
    return nullptr;
  }
  const char* driver = SDL_GetCurrentAudioDriver();
  d->server_calls_ = driver != nullptr && std::string_view(driver) == "pipewire";
  SDL_PauseAudioDevice(d->device_, 0);
  return d;
}

void SoundDevice::callback(void* self, unsigned char* stream, int length) {
  auto* d = static_cast<SoundDevice*>(self);
  const std::size_t count = static_cast<std::size_t>(length) / sizeof(float);
  d->speaker_.fill(reinterpret_cast<float*>(stream), count, d->clock_.now(), d->clock_.started());
}

void SoundDevice::pause() {
  if (server_calls_) {
    SDL_PauseAudioDevice(device_, 1);  // waits, under the same lock, for a callback in progress
  } else {
    SDL_LockAudioDevice(device_);
  }
}

void SoundDevice::resume() {
  if (server_calls_) {
    SDL_PauseAudioDevice(device_, 0);
  } else {
    SDL_UnlockAudioDevice(device_);
  }
}

SoundDevice::~SoundDevice() {
  if (device_ != 0) SDL_CloseAudioDevice(device_);
}

}  // namespace korva
