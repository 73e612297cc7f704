// SPDX-License-Identifier: GPL-2.0-or-later
#include "hosts/live/live_speaker.h"

#include <algorithm>
#include <cmath>

#include "sound/speaker_renderer.h"

namespace korva {
namespace {

static_assert(LiveSpeaker::kSampleRate == SpeakerRenderer::kSampleRate);

// Periods covered by `samples` samples, and samples in `periods`, both rounded down.
Periods periods_of(std::size_t samples) { return static_cast<Periods>(samples) * kTimerHz / LiveSpeaker::kSampleRate; }
std::size_t samples_of(Periods periods) {
  return static_cast<std::size_t>(periods * LiveSpeaker::kSampleRate / kTimerHz);
}

// A jump this large is taken at once (the card starting, the device resuming), not smoothed.
constexpr Periods kJump = kTimerHz / 20;  // 50 ms

}  // namespace

LiveSpeaker::LiveSpeaker(float gain, SpeakerModel model, SoundClock* clock)
    : gain_(gain), clock_(clock), renderer_(std::make_unique<SpeakerRenderer>(model)) {}

LiveSpeaker::~LiveSpeaker() = default;

void LiveSpeaker::on_speaker(const SpeakerEvent& event) {
  std::lock_guard lock(mutex_);
  if (cut_) return;
  pending_.push_back(event);
  // Under the same lock as the wish to pause, so that the two never cross.
  if (pause_wanted_) {
    pause_wanted_ = false;
    clock_->want_pause(false);
  }
}

void LiveSpeaker::cut() {
  std::lock_guard lock(mutex_);
  cut_ = true;
  pending_.clear();
}

Periods LiveSpeaker::largest_lag() const {
  std::lock_guard lock(mutex_);
  return largest_lag_;
}

bool LiveSpeaker::take_events() {
  bool cut = false;
  {
    std::lock_guard lock(mutex_);
    taking_.swap(pending_);
    cut = cut_;
  }
  for (SpeakerEvent e : taking_) {
    unheard_.push_back(e.at);
    // An event that arrives after its moment was rendered sounds as soon as it can.
    e.at = std::max(e.at, renderer_->rendered_until());
    renderer_->push(e);
  }
  taking_.clear();
  return cut;
}

void LiveSpeaker::skip_to(Periods time) {
  dropped_.resize(1024);
  while (renderer_->rendered_until() < time) {
    const std::size_t n = std::clamp<std::size_t>(samples_of(time - renderer_->rendered_until()), 1, dropped_.size());
    renderer_->render(dropped_.data(), n);
  }
}

void LiveSpeaker::fill(float* out, std::size_t count, Periods now, bool clock_running) {
  if (!clock_running) {
    std::fill(out, out + count, 0.0f);
    return;
  }

  // Where this buffer should begin: its last sample at the clock (its first before the clock's start,
  // the first time).
  const Periods span = periods_of(count);
  const double target = static_cast<double>(now) - static_cast<double>(span);
  const Periods at = renderer_->rendered_until();
  const double distance = target - static_cast<double>(at);  // > 0: the sound is late
  drift_ += (distance - drift_) / 16;  // the device's calls come with jitter: follow the trend only
  std::size_t silence = 0;
  if (!placed_ || std::fabs(distance) > kJump || std::fabs(drift_) > kDriftTolerance) {
    if (distance > 0) {
      take_events();  // those of the span skipped, which the samples dropped must follow
      skip_to(static_cast<Periods>(target));
    } else {
      const double ahead = -distance * LiveSpeaker::kSampleRate / kTimerHz;  // in samples
      silence = std::min(count, static_cast<std::size_t>(std::llround(ahead)));
    }
    drift_ = 0;
    placed_ = true;
  }
  const std::size_t sounding = count - silence;

  // The interrupts due in the span, and the events they make: the samples then follow them exactly. Never
  // past the clock, though, even when the renderer stands a little ahead of it (a device that calls early
  // or in bursts): the machine's time is the clock's.
  if (clock_ != nullptr) clock_->deliver_before(std::min(renderer_->time_after(sounding), now + 1));
  const bool cut = take_events();
  if (cut) unheard_.clear();  // never to be heard
  std::fill(out, out + silence, 0.0f);
  renderer_->render(out + silence, sounding);
  if (cut) {
    std::fill(out, out + count, 0.0f);
  } else {
    // Eight at once, a copy of the gain: a loop the compiler turns into vector code.
    const float gain = gain_;
    std::size_t i = silence;
    for (; i + 8 <= count; i += 8) {
      for (std::size_t k = 0; k < 8; ++k) out[i + k] *= gain;
    }
    for (; i < count; ++i) out[i] *= gain;
  }

  // The events whose first samples this buffer holds.
  Periods lag = 0;
  for (; !unheard_.empty() && unheard_.front() < renderer_->rendered_until(); unheard_.pop_front()) {
    if (now > unheard_.front()) lag = std::max(lag, now - unheard_.front());
  }
  quiet_ = cut || renderer_->silent() ? quiet_ + span : 0;
  std::lock_guard lock(mutex_);
  largest_lag_ = std::max(largest_lag_, lag);
  if (clock_ != nullptr && quiet_ >= kPauseAfter && pending_.empty() && !pause_wanted_) {
    pause_wanted_ = true;
    clock_->want_pause(true);
  }
}

}  // namespace korva
