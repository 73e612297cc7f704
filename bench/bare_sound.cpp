// SPDX-License-Identifier: GPL-2.0-or-later
// A bare SDL program that plays a square wave through the sound device for a number of seconds, as the
// window's device is opened (48,000 Hz, mono float, a buffer of 512 samples): what sound costs at the
// least, for the live measurements to be set beside.

#include <SDL.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 16;
  if (SDL_Init(SDL_INIT_AUDIO) != 0) {
    std::fprintf(stderr, "bare_sound: %s\n", SDL_GetError());
    return 1;
  }
  SDL_AudioSpec want{};
  want.freq = 48000;
  want.format = AUDIO_F32SYS;
  want.channels = 1;
  want.samples = 512;
  static unsigned phase = 0;
  want.callback = [](void*, Uint8* stream, int length) {
    auto* out = reinterpret_cast<float*>(stream);
    for (int i = 0; i < length / static_cast<int>(sizeof(float)); ++i) {
      out[i] = (phase++ / 73) % 2 == 0 ? 0.3f : -0.3f;  // about 330 Hz
    }
  };
  SDL_AudioSpec have{};
  const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (device == 0) {
    std::fprintf(stderr, "bare_sound: %s\n", SDL_GetError());
    return 1;
  }
  SDL_PauseAudioDevice(device, 0);
  SDL_Delay(static_cast<Uint32>(seconds * 1000));
  SDL_CloseAudioDevice(device);
  SDL_Quit();
  return 0;
}
