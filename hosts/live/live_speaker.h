#pragma once
// The loudspeaker played live: the machine's speaker events are collected as they happen and rendered a
// small fixed latency behind the clock, so that every event of a buffer has arrived before the buffer is
// rendered. Durations come from the events' clock times, never from when the audio device asks.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "capture/speaker_model.h"
#include "platform/machine.h"

namespace korva {

class SpeakerRenderer;

class LiveSpeaker final : public MachineObserver {
 public:
  static constexpr int kSampleRate = 48'000;
  // How far behind the clock the last sample of a buffer stands: room for an interrupt that runs late
  // (the fast ticks come two at a time, the first 1.7 ms late).
  static constexpr Periods kEventMargin = kTimerHz / 125;  // 8 ms
  // How far the sound may drift from that before it is brought back.
  static constexpr Periods kDriftTolerance = kTimerHz / 250;  // 4 ms

  // gain: 0 to 1, applied to the renderer's full scale; the renderer sounds through `model`.
  explicit LiveSpeaker(float gain, SpeakerModel model = SpeakerModel::Clean);
  ~LiveSpeaker() override;
  LiveSpeaker(const LiveSpeaker&) = delete;
  LiveSpeaker& operator=(const LiveSpeaker&) = delete;

  // The machine's thread(s): collect the event.
  void speaker(const SpeakerEvent& event) override;

  // The audio device's thread: the next `count` samples, for a device that plays them from about now.
  // `clock_running` false: the card has not started, and the samples are silence.
  void fill(float* out, std::size_t count, Periods now, bool clock_running);

  // Silence from the next buffer on, for good.
  void cut();

  // The largest lag seen from the clock time of a speaker event to the moment the buffer with its first
  // sample is handed to the device, in periods; the device's own buffering comes on top.
  Periods largest_lag() const;

 private:
  // Renders and drops samples until the renderer stands at `time`.
  void skip_to(Periods time);

  float gain_;
  std::unique_ptr<SpeakerRenderer> renderer_;  // only the audio thread touches it
  mutable std::mutex mutex_;                   // guards the events below, cut_ and largest_lag_
  std::vector<SpeakerEvent> pending_;
  bool cut_ = false;
  Periods largest_lag_ = 0;
  std::vector<SpeakerEvent> taking_;  // the audio thread's own
  std::deque<Periods> unheard_;       // the clock times of the events pushed but not yet rendered
  std::vector<float> dropped_;
  double drift_ = 0;  // smoothed distance from where the renderer should stand, in periods
};

}  // namespace korva
