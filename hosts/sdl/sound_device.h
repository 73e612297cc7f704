#pragma once
// The audio device that plays the loudspeaker, through SDL.

#include <memory>
#include <string>

#include "capture/speaker_model.h"
#include "hosts/live/wall_clock.h"
#include "platform/machine.h"

namespace korva {

class LiveSpeaker;

class SoundDevice {
 public:
  // Opens the default audio device (SDL's audio must be initialised) and starts it. Null when there is
  // none, with the reason in `error`.
  static std::unique_ptr<SoundDevice> open(const WallClock& clock, float gain, SpeakerModel speaker,
                                           std::string& error);
  // Closes the device; its thread has ended when this returns.
  ~SoundDevice();
  SoundDevice(const SoundDevice&) = delete;
  SoundDevice& operator=(const SoundDevice&) = delete;

  // Takes the machine's speaker events.
  MachineObserver& observer();
  // Silence at once, for good.
  void cut();
  // The largest lag seen between the clock and the sound handed to the device, in periods.
  Periods largest_lag() const;

 private:
  SoundDevice(const WallClock& clock, std::unique_ptr<LiveSpeaker> speaker);
  static void callback(void* self, unsigned char* stream, int length);

  const WallClock& clock_;
  std::unique_ptr<LiveSpeaker> speaker_;
  unsigned device_ = 0;
};

}  // namespace korva
