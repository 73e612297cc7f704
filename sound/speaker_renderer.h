// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The loudspeaker as sound: timer channel 2's square wave gated by the speaker bits, rebuilt from the
// machine's speaker events and rendered band-limited at 48,000 Hz, mono.
//
// Each change of the speaker's level becomes a band-limited step taken from an oversampled table. The
// steps are minimum-phase, so a sample depends only on what happened up to its own time: rendering can
// follow the clock closely, and every note begins in the audio where it begins on the clock, the step's
// rise coming a constant 3.4 samples (70 microseconds) after it. While the speaker sounds, the wave is
// centred on zero; it is zero while the speaker is off, and a square too high to hear (the divisor for
// silence among them) is heard as its mean, zero.
//
// Through the pc speaker model each step is taken from the filtered table instead (speaker_model.h), its
// slow part rendered in closed form: the same steps at the same samples, the filter its only delay.

#include <array>
#include <cmath>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <deque>

#include "platform/machine.h"
#include "sound/speaker_model.h"

namespace korva {

// A sample in [-1, 1] as 16-bit PCM: times 32,767, rounded to the nearest whole number with halves away
// from zero, as std::lround rounds it, without a call per sample. Adding the half in float is exact here:
// every product lies within 32,767, and for every float in [-1, 1] the sum's whole part is the rounded value.
inline std::int16_t pcm16(float sample) {
  const float v = sample * 32767.0f;
  return static_cast<std::int16_t>(v + std::copysign(0.5f, v));
}

class SpeakerRenderer {
 public:
  static constexpr int kSampleRate = 48000;

  // Builds the pc speaker model's table on first use (a few milliseconds, once per process), here rather
  // than in the first render, which may run in an audio callback.
  explicit SpeakerRenderer(SpeakerModel model = SpeakerModel::Clean);

  // Events in time order. One that comes after samples for its time were rendered takes effect at the
  // first sample still to come.
  void push(const SpeakerEvent& e);

  // The next `count` samples, in [-1, 1]; sample n stands for clock time n * 1,193,182 / 48,000 periods
  // since the start. Events up to that time must have been pushed.
  void render(float* out, std::size_t count);
  // The same samples as 16-bit PCM (pcm16), the clean sound's in the same pass as its rendering.
  void render(std::int16_t* out, std::size_t count);

  // The earliest clock time at which an event still lands exactly where it belongs.
  Periods rendered_until() const;
  // What rendered_until() will be once `samples` more samples are rendered.
  Periods time_after(std::size_t samples) const;
  // Nothing sounds and nothing waits: the speaker is off (or its square too high to hear), every step
  // has settled (through the pc speaker, its taps have; the slow part's tail dies away within some tens of
  // milliseconds) and no event is still to come.
  bool silent() const;

 private:
  static constexpr std::size_t kChunk = 256;
  static constexpr std::size_t kRing = 512;  // room for a chunk and the steps it starts

  template <typename Sample>
  void render_samples(Sample* out, std::size_t count);
  void advance_to(Periods time);
  void apply(const SpeakerEvent& e);
  void next_half_wave();
  void skip_inaudible_half_waves(Periods limit);
  double level() const;
  void take_level(Periods at);
  void step(Periods at, double from, double to);
  void pc_step(std::uint64_t sample, double past, float delta);
  void render_pc(float* out, std::size_t count);

  std::deque<SpeakerEvent> events_;
  std::uint64_t next_sample_ = 0;

  // The speaker bits and channel 2 in mode 3.
  bool on_ = false;
  bool counting_ = false;  // false after switch-on: channel 2 waits for its count, output high
  HalfWaveCounter channel2_;
  double level_ = 0;

  // Per sample of the ring, the band-limited steps' residue; and the changes of the plain level in the
  // samples being rendered, in order of their samples (one a sample), each the level from that sample on.
  std::array<float, kRing> residue_{};
  struct LevelChange {
    std::uint64_t sample = 0;
    float level = 0;
  };
  std::array<LevelChange, kChunk> level_changes_{};
  std::size_t level_change_count_ = 0;
  float naive_now_ = 0;
  std::uint64_t quiet_from_ = 0;  // from this sample on the ring holds nothing, until the next step

  // The pc speaker: the slow part of the steps so far, as at the first of the kChunk samples that the next
  // one to render belongs to, and of the steps that the chunk starts, by their sample among those (in order).
  SpeakerModel model_ = SpeakerModel::Clean;
  std::complex<double> slow_{};
  struct SlowStart {
    std::size_t offset = 0;
    std::complex<double> amount{};
  };
  std::array<SlowStart, kChunk> slow_starts_{};
  std::size_t slow_start_count_ = 0;
};

}  // namespace korva
