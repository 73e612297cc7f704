// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The loudspeaker played live. Each buffer the device asks for ends at the clock: the device's callback
// first has the timer's interrupts due in the buffer's span delivered (sound_clock.h), so that every
// speaker event of the span has happened, then renders exactly up to them, with no margin. Durations
// come from the events' clock times, never from when the device asks. After a short silence the device
// may pause; the next speaker event wants it back.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "hosts/live/sound_clock.h"
#include "platform/machine.h"
#include "sound/speaker_model.h"

namespace korva {

class SpeakerRenderer;

class LiveSpeaker final : public MachineObserver {
 public:
  static constexpr int kSampleRate = 48'000;
  // How far the sound may drift from the clock before it is brought back: a device's calls come with
  // jitter, and at a rate of its own.
  static constexpr Periods kDriftTolerance = kTimerHz / 250;  // 4 ms
  // A silence this long, and the device may pause: longer than any rest inside the card's tune.
  static constexpr Periods kPauseAfter = kTimerHz / 5;  // 200 ms

  // gain: 0 to 1, applied to the renderer's full scale; the renderer sounds through `model`. `clock`
  // delivers the interrupts of each buffer's span and pauses the device; without one the events come as
  // they happen.
  explicit LiveSpeaker(float gain, SpeakerModel model = SpeakerModel::Clean, SoundClock* clock = nullptr);
  ~LiveSpeaker() override;
  LiveSpeaker(const LiveSpeaker&) = delete;
  LiveSpeaker& operator=(const LiveSpeaker&) = delete;

  // The machine's thread(s): collect the event.
  void on_speaker(const SpeakerEvent& event) override;

  // The audio device's thread: the next `count` samples, for a device that plays them from about now.
  // `clock_running` false: the card has not started, and the samples are silence.
  void fill(float* out, std::size_t count, Periods now, bool clock_running);

  // Silence from the next buffer on, for good.
  void cut();

  // The largest lag seen from the clock time of a speaker event to the moment the buffer with its first
  // sample is handed to the device, in periods; the device's own buffering comes on top.
  Periods largest_lag() const;

 private:
  // Hands the events collected so far to the renderer; gives whether the sound has been cut.
  bool take_events();
  // Renders and drops samples until the renderer stands at `time`.
  void skip_to(Periods time);

  float gain_;
  SoundClock* clock_;
  std::unique_ptr<SpeakerRenderer> renderer_;  // only the audio thread touches it
  mutable std::mutex mutex_;                   // guards what follows, down to largest_lag_
  std::vector<SpeakerEvent> pending_;
  bool cut_ = false;
  bool pause_wanted_ = false;
  Periods largest_lag_ = 0;
  std::vector<SpeakerEvent> taking_;  // the audio thread's own, as are those below
  std::deque<Periods> unheard_;       // the clock times of the events pushed but not yet rendered
  std::vector<float> dropped_;
  bool placed_ = false;  // the renderer has been put where the clock wants it
  double drift_ = 0;     // smoothed distance from where the renderer should stand, in periods
  Periods quiet_ = 0;    // how long the sound has been silent
};

}  // namespace korva
