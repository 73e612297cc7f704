// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The audio device that plays the loudspeaker, through SDL. While it plays, its callback keeps the
// machine's time (hosts/live/sound_clock.h); paused, its thread is held still.

#include <memory>
#include <string>

#include "hosts/live/sound_clock.h"
#include "hosts/live/wall_clock.h"

namespace korva {

class LiveSpeaker;

class SoundDevice final : public PausableDevice {
 public:
  // Opens the default audio device (SDL's audio must be initialised) and starts it, playing `speaker`.
  // Null when there is none, with the reason in `error`.
  static std::unique_ptr<SoundDevice> open(const WallClock& clock, LiveSpeaker& speaker, std::string& error);
  // Closes the device; its thread has ended when this returns. It must not be held paused.
  ~SoundDevice() override;
  SoundDevice(const SoundDevice&) = delete;
  SoundDevice& operator=(const SoundDevice&) = delete;

  // Holding the device's lock keeps SDL's thread for the device from the next callback: SDL's own pause
  // would not. A driver whose callbacks come on the sound server's thread (PipeWire's) must never be
  // held, though: there SDL's pause, which plays silence without calling, is taken instead.
  void pause() override;
  void resume() override;

 private:
  SoundDevice(const WallClock& clock, LiveSpeaker& speaker) : clock_(clock), speaker_(speaker) {}
  static void callback(void* self, unsigned char* stream, int length);

  const WallClock& clock_;
  LiveSpeaker& speaker_;
  unsigned device_ = 0;
  bool server_calls_ = false;  // the driver calls back on the server's thread
};

}  // namespace korva
