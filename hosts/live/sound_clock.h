// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// While sound plays, the sound device's callback keeps the machine's time: it delivers the timer's
// interrupts due in the span it is about to render and then renders exactly up to them, so the sound
// follows the clock closely and no other thread need wake for the ticks. After a short silence the
// device is paused, its own thread held still, and the tick thread keeps time until the next sound.

#include "platform/timer.h"

namespace korva {

// The sound device's side, which the tick thread pauses and resumes. SDL's own pause would leave the
// device's thread waking for every buffer: pausing here holds that thread still.
class PausableDevice {
 public:
  virtual ~PausableDevice() = default;
  // Both on the tick thread only, never with the machine's interrupt lock held. pause() waits for a
  // callback in progress to finish; no callback runs until resume().
  virtual void pause() = 0;
  virtual void resume() = 0;
};

// The host's side, which the speaker uses from the device's callback.
class SoundClock {
 public:
  virtual ~SoundClock() = default;
  // Every timer interrupt due before `until`, in order; from the device's callback, without the
  // interrupt lock held. Nothing once the host has stopped.
  virtual void deliver_before(Periods until) = 0;
  // The speaker has been silent a while and the device may pause (true), or it has something to play
  // again (false). From any thread, the interrupt lock held or not; it never waits.
  virtual void want_pause(bool pause) = 0;
};

}  // namespace korva
