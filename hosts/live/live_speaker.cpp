#include "hosts/live/live_speaker.h"

#include <algorithm>
#include <cmath>

#include "capture/speaker_renderer.h"

namespace korva {
namespace {

static_assert(LiveSpeaker::kSampleRate == SpeakerRenderer::kSampleRate);

// Periods covered by `samples` samples, and samples in `periods`, both rounded down.
Periods periods_of(std::size_t samples) { return static_cast<Periods>(samples) * kTimerHz / LiveSpeaker::kSampleRate; }
std::size_t samples_of(Periods periods) {
  return static_cast<std::size_t>(periods * LiveSpeaker::kSampleRate / kTimerHz);
}

// A jump this large is taken at once (the card starting, the machine stalled), not smoothed.
constexpr Periods kJump = kTimerHz / 20;  // 50 ms

}  // namespace

LiveSpeaker::LiveSpeaker(float gain, SpeakerModel model)
    : gain_(gain), renderer_(std::make_unique<SpeakerRenderer>(model)) {}

LiveSpeaker::~LiveSpeaker() = default;

void LiveSpeaker::speaker(const SpeakerEvent& event) {
  std::lock_guard lock(mutex_);
  pending_.push_back(event);
}

void LiveSpeaker::cut() {
  std::lock_guard lock(mutex_);
  cut_ = true;
}

Periods LiveSpeaker::largest_lag() const {
  std::lock_guard lock(mutex_);
  return largest_lag_;
}

void LiveSpeaker::skip_to(Periods time) {
  dropped_.resize(1024);
  while (renderer_->rendered_until() < time) {
    const std::size_t n = std::clamp<std::size_t>(samples_of(time - renderer_->rendered_until()), 1, dropped_.size());
    renderer_->render(dropped_.data(), n);
  }
}

void LiveSpeaker::fill(float* out, std::size_t count, Periods now, bool clock_running) {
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
  if (cut) unheard_.clear();  // never to be heard
  if (cut || !clock_running || now < kEventMargin + periods_of(count)) {
    std::fill(out, out + count, 0.0f);
    return;
  }

  // Where this buffer should begin: its last sample kEventMargin behind the clock.
  const Periods target = now - kEventMargin - periods_of(count);
  const Periods at = renderer_->rendered_until();
  const double distance = static_cast<double>(target) - static_cast<double>(at);  // > 0: the sound is late
  drift_ += (distance - drift_) / 16;  // the device's calls come with jitter: follow the trend only
  std::size_t silence = 0;
  if (std::fabs(distance) > kJump || std::fabs(drift_) > kDriftTolerance) {
    if (distance > 0) {
      skip_to(target);
    } else {
      silence = std::min(count, samples_of(at - target));
    }
    drift_ = 0;
  }
  // Never past the events that have arrived.
  const Periods limit = now - kEventMargin / 2;
  const Periods end = renderer_->rendered_until() + periods_of(count - silence);
  if (end > limit) silence = std::min(count, silence + samples_of(end - limit) + 1);

  std::fill(out, out + silence, 0.0f);
  renderer_->render(out + silence, count - silence);
  for (std::size_t i = silence; i < count; ++i) out[i] *= gain_;

  // The events whose first samples this buffer holds.
  Periods lag = 0;
  for (; !unheard_.empty() && unheard_.front() < renderer_->rendered_until(); unheard_.pop_front()) {
    if (now > unheard_.front()) lag = std::max(lag, now - unheard_.front());
  }
  std::lock_guard lock(mutex_);
  largest_lag_ = std::max(largest_lag_, lag);
}

}  // namespace korva
