// SPDX-License-Identifier: GPL-2.0-or-later
#include "sound/speaker_renderer.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <type_traits>
#include <vector>

#include "sound/step_table.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace korva {
namespace {

constexpr Periods kNever = std::numeric_limits<Periods>::max();

// A square whose half-wave is this short lies above half the sample rate: it is heard as its mean.
constexpr std::uint32_t kLowestAudibleCount = 50;

// The steps through the pc speaker, and the slow part's turn over the samples of a chunk.
constexpr std::size_t kPcSpan = 256;
struct PcTable {
  PcSteps steps;
  std::vector<std::complex<double>> wind;    // pole^k, k from 0 to kPcSpan
  std::vector<std::complex<double>> unwind;  // pole^-k
  std::vector<float> wind_re, wind_im;       // pole^k again, for the samples
};

const PcTable& pc_table() {
  static const PcTable table = [] {
    const StepRows& t = step_table();
    PcTable pc;
    pc.steps =
        shape_pc_steps(kStepPhases + 1, kStepTaps, [&t](std::size_t row, std::size_t tap) { return t[row][tap]; });
    for (std::size_t k = 0; k <= kPcSpan; ++k) {
      pc.wind.push_back(std::pow(pc.steps.pole, static_cast<double>(k)));
      pc.unwind.push_back(std::pow(pc.steps.pole, -static_cast<double>(k)));
      pc.wind_re.push_back(static_cast<float>(pc.wind.back().real()));
      pc.wind_im.push_back(static_cast<float>(pc.wind.back().imag()));
    }
    return pc;
  }();
  return table;
}

// The first sample at or after a clock time, and how far past the time it lies (in samples).
struct SamplePosition {
  std::uint64_t sample;
  double past;
};
SamplePosition sample_position(Periods at) {
  const std::uint64_t whole = at / kTimerHz, rest = at % kTimerHz;
  const std::uint64_t scaled = rest * SpeakerRenderer::kSampleRate;
  const std::uint64_t up = (scaled + kTimerHz - 1) / kTimerHz;
  return {whole * SpeakerRenderer::kSampleRate + up, static_cast<double>(up * kTimerHz - scaled) / kTimerHz};
}

// The clock time a sample stands for, rounded down.
Periods sample_time(std::uint64_t sample) {
  const std::uint64_t whole = sample / SpeakerRenderer::kSampleRate, rest = sample % SpeakerRenderer::kSampleRate;
  return whole * kTimerHz + rest * kTimerHz / SpeakerRenderer::kSampleRate;
}

// A sample in [-1, 1] as the renderer gives it.
template <typename Sample>
Sample as_sample(float v) {
  if constexpr (std::is_same_v<Sample, std::int16_t>) {
    return pcm16(v);
  } else {
    return v;
  }
}

// The samples of a stretch of the ring: each the plain level and the residue at its sample, clipped at full
// scale, the residue taken. Eight at once, all read before any is written, in loops without a branch, which
// the compiler turns into vector code.
template <typename Sample>
void take_residue(const float* level, float* residue, Sample* to, std::size_t n) {
  std::size_t i = 0;
#if defined(__SSE2__)
  if constexpr (std::is_same_v<Sample, std::int16_t>) {
    // pcm16 in vector code written out: the compiler turns the clip and the rounding into a branch for
    // every sample, and the narrowing to 16 bits into a row of shuffles. The same operations on each
    // sample in the same order, so the same samples; the saturating pack is exact, all lying within 32,767.
    const __m128 lowest = _mm_set1_ps(-1.0f), highest = _mm_set1_ps(1.0f);
    const __m128 scale = _mm_set1_ps(32767.0f), half = _mm_set1_ps(0.5f), sign = _mm_set1_ps(-0.0f);
    const auto pcm = [&](const float* l, const float* r) {
      const __m128 v =
          _mm_mul_ps(_mm_min_ps(_mm_max_ps(_mm_add_ps(_mm_loadu_ps(l), _mm_loadu_ps(r)), lowest), highest), scale);
      return _mm_cvttps_epi32(_mm_add_ps(v, _mm_or_ps(_mm_and_ps(v, sign), half)));
    };
    for (; i + 8 <= n; i += 8) {
      const __m128i low = pcm(level + i, residue + i), high = pcm(level + i + 4, residue + i + 4);
      _mm_storeu_ps(residue + i, _mm_setzero_ps());
      _mm_storeu_ps(residue + i + 4, _mm_setzero_ps());
      _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i), _mm_packs_epi32(low, high));
    }
  }
#endif
  for (; i + 8 <= n; i += 8) {
    float v[8];
    for (std::size_t k = 0; k < 8; ++k) v[k] = std::min(std::max(level[i + k] + residue[i + k], -1.0f), 1.0f);
    for (std::size_t k = 0; k < 8; ++k) residue[i + k] = 0;
    for (std::size_t k = 0; k < 8; ++k) to[i + k] = as_sample<Sample>(v[k]);
  }
  for (; i < n; ++i) {
    to[i] = as_sample<Sample>(std::min(std::max(level[i] + residue[i], -1.0f), 1.0f));
    residue[i] = 0;
  }
}

// A step's taps into a stretch of the ring: each residue plus delta times the table's value between rows a and
// b at frac. Four at once where the machine has vectors: the same operations on each tap in the same order,
// so the same sums.
void add_step(float* residue, const float* a, const float* b, float frac, float delta, std::size_t n) {
  std::size_t j = 0;
#if defined(__SSE2__)
  const __m128 f = _mm_set1_ps(frac), d = _mm_set1_ps(delta);
  for (; j + 4 <= n; j += 4) {
    const __m128 low = _mm_loadu_ps(a + j);
    const __m128 tap = _mm_add_ps(low, _mm_mul_ps(f, _mm_sub_ps(_mm_loadu_ps(b + j), low)));
    _mm_storeu_ps(residue + j, _mm_add_ps(_mm_loadu_ps(residue + j), _mm_mul_ps(d, tap)));
  }
#endif
  for (; j < n; ++j) residue[j] += delta * (a[j] + frac * (b[j] - a[j]));
}

}  // namespace

SpeakerRenderer::SpeakerRenderer(SpeakerModel model) : model_(model) {
  static_assert(kChunk == kPcSpan && PcSteps::kTaps + kChunk <= kRing);
  if (model_ == SpeakerModel::Pc) (void)pc_table();
}

void SpeakerRenderer::push(const SpeakerEvent& e) { events_.push_back(e); }

Periods SpeakerRenderer::rendered_until() const { return time_after(0); }

Periods SpeakerRenderer::time_after(std::size_t samples) const {
  const std::uint64_t sample = next_sample_ + samples;
  const std::uint64_t whole = sample / kSampleRate, rest = sample % kSampleRate;
  return whole * kTimerHz + (rest * kTimerHz + kSampleRate - 1) / kSampleRate;
}

bool SpeakerRenderer::silent() const {
  return level_ == 0 && naive_now_ == 0 && next_sample_ >= quiet_from_ && events_.empty();
}

void SpeakerRenderer::render(float* out, std::size_t count) { render_samples(out, count); }

void SpeakerRenderer::render(std::int16_t* out, std::size_t count) { render_samples(out, count); }

template <typename Sample>
void SpeakerRenderer::render_samples(Sample* out, std::size_t count) {
  constexpr bool kPcm = std::is_same_v<Sample, std::int16_t>;
  while (count > 0) {
    // Through the pc speaker a chunk ends where a multiple of kChunk samples does, the slow part's turn
    // with it: the samples come out the same however the rendering is cut into pieces.
    const std::size_t n =
        std::min(count, model_ == SpeakerModel::Pc ? static_cast<std::size_t>(kChunk - next_sample_ % kChunk) : kChunk);
    advance_to(sample_time(next_sample_ + n - 1));
    if (model_ == SpeakerModel::Pc) {
      if constexpr (kPcm) {
        std::array<float, kChunk> block;  // every sample is written before it is read
        render_pc(block.data(), n);
        for (std::size_t i = 0; i < n; ++i) out[i] = pcm16(block[i]);
      } else {
        render_pc(out, n);
      }
    } else if (naive_now_ == 0 && next_sample_ >= quiet_from_) {
      std::fill(out, out + n, Sample{0});  // silence: nothing in the ring to take
    } else {
      // The plain level at each sample, then the samples in at most two stretches of the ring, each
      // without a wrap.
      std::array<float, kChunk> plain;  // every sample is written before it is read
      std::size_t from = 0;
      for (std::size_t c = 0; c < level_change_count_; ++c) {
        const auto to = static_cast<std::size_t>(level_changes_[c].sample - next_sample_);
        std::fill(plain.data() + from, plain.data() + to, naive_now_);
        naive_now_ = level_changes_[c].level;
        from = to;
      }
      std::fill(plain.data() + from, plain.data() + n, naive_now_);
      for (std::size_t done = 0; done < n;) {
        const std::size_t first = (next_sample_ + done) % kRing;
        const std::size_t length = std::min(n - done, kRing - first);
        take_residue(plain.data() + done, residue_.data() + first, out + done, length);
        done += length;
      }
    }
    level_change_count_ = 0;
    next_sample_ += n;
    out += n;
    count -= n;
  }
}

void SpeakerRenderer::advance_to(Periods time) {
  for (;;) {
    const Periods edge = on_ && counting_ ? channel2_.half_wave_end() : kNever;
    const Periods event = events_.empty() ? kNever : events_.front().at;
    if (edge <= event) {  // an edge at the moment of an event comes first
      if (edge > time) return;
      if (channel2_.waiting() == 0 && channel2_.count() < kLowestAudibleCount) {
        skip_inaudible_half_waves(std::min(event, time + 1));
      } else {
        next_half_wave();
      }
    } else {
      if (event > time) return;
      apply(events_.front());
      events_.pop_front();
    }
  }
}

void SpeakerRenderer::apply(const SpeakerEvent& e) {
  switch (e.kind) {
    case SpeakerEvent::Kind::On:
      if (on_) return;
      // The tone output writes channel 2's control word before it switches the speaker on: the channel
      // then holds its output high and waits for a count.
      on_ = true;
      counting_ = false;
      break;
    case SpeakerEvent::Kind::Off:
      on_ = false;
      counting_ = false;
      break;
    case SpeakerEvent::Kind::Divisor:
      if (!on_) return;  // the gate is low: nothing to hear until the next switch-on
      if (counting_) {
        channel2_.load(e.divisor);
        return;
      }
      counting_ = true;
      channel2_.start(e.divisor, e.at);
      break;
  }
  take_level(e.at);
}

void SpeakerRenderer::next_half_wave() {
  const Periods at = channel2_.half_wave_end();
  channel2_.next_half_wave();
  take_level(at);
}

// Half-waves that change nothing that can be heard: the due one, then whole periods at once, until
// the next half-wave ends at or after `limit`.
void SpeakerRenderer::skip_inaudible_half_waves(Periods limit) {
  next_half_wave();
  if (channel2_.half_wave_end() >= limit) return;
  channel2_.skip_periods((limit - channel2_.half_wave_end()) / channel2_.count());
  while (channel2_.half_wave_end() < limit) next_half_wave();
}

double SpeakerRenderer::level() const {
  if (!on_) return 0;
  if (!counting_) return 0.5;
  const std::uint32_t count = channel2_.count();
  if (count < kLowestAudibleCount) return 0;
  // An odd count's high half is one period longer: shift both halves so that the wave's mean is zero.
  const double mean = count % 2 != 0 ? 0.5 / count : 0;
  return (channel2_.high() ? 0.5 : -0.5) - mean;
}

void SpeakerRenderer::take_level(Periods at) {
  const double to = level();
  if (to == level_) return;
  step(at, level_, to);
  level_ = to;
}

void SpeakerRenderer::step(Periods at, double from, double to) {
  SamplePosition p = sample_position(at);
  if (p.sample < next_sample_) p = {next_sample_, 0};  // too late for its own time
  if (model_ == SpeakerModel::Pc) {
    pc_step(p.sample, p.past, static_cast<float>(to - from));
    return;
  }
  const std::size_t first = p.sample % kRing;
  quiet_from_ = std::max(quiet_from_, p.sample + kStepTaps);
  // Steps come in time order, all within the samples about to be rendered: of two at one sample, the later
  // level holds.
  if (level_change_count_ > 0 && level_changes_[level_change_count_ - 1].sample == p.sample) {
    level_changes_[level_change_count_ - 1].level = static_cast<float>(to);
  } else {
    level_changes_[level_change_count_++] = {p.sample, static_cast<float>(to)};
  }
  const StepRows& table = step_table();
  const double phase = p.past * kStepPhases;
  const int row = std::min(static_cast<int>(phase), kStepPhases - 1);
  const auto frac = static_cast<float>(phase - row);
  const auto& a = table[static_cast<std::size_t>(row)];
  const auto& b = table[static_cast<std::size_t>(row) + 1];
  const auto delta = static_cast<float>(to - from);
  // The ring in at most two stretches, each without a wrap, so that the taps go several at a time.
  constexpr auto kTaps = static_cast<std::size_t>(kStepTaps);
  const std::size_t head = std::min(kTaps, kRing - first);
  add_step(residue_.data() + first, a.data(), b.data(), frac, delta, head);
  add_step(residue_.data(), a.data() + head, b.data() + head, frac, delta, kTaps - head);
}

// Steps come in time order, each at a sample of the chunk being rendered.
void SpeakerRenderer::pc_step(std::uint64_t sample, double past, float delta) {
  const PcTable& pc = pc_table();
  const double phase = past * kStepPhases;
  const int row = std::min(static_cast<int>(phase), kStepPhases - 1);
  const auto frac = static_cast<float>(phase - row);
  const auto& a = pc.steps.quick[static_cast<std::size_t>(row)];
  const auto& b = pc.steps.quick[static_cast<std::size_t>(row) + 1];
  const std::size_t first = sample % kRing;
  quiet_from_ = std::max(quiet_from_, sample + PcSteps::kTaps);
  for (std::size_t j = 0; j < PcSteps::kTaps; ++j) {
    residue_[(first + j) % kRing] += delta * (a[j] + frac * (b[j] - a[j]));
  }
  const std::complex<double>& sa = pc.steps.slow[static_cast<std::size_t>(row)];
  const std::complex<double>& sb = pc.steps.slow[static_cast<std::size_t>(row) + 1];
  const std::complex<double> slow = static_cast<double>(delta) * (sa + static_cast<double>(frac) * (sb - sa));
  const auto offset = static_cast<std::size_t>(sample - (next_sample_ - next_sample_ % kChunk));
  if (slow_start_count_ > 0 && slow_starts_[slow_start_count_ - 1].offset == offset) {
    slow_starts_[slow_start_count_ - 1].amount += slow;
  } else {
    slow_starts_[slow_start_count_++] = {offset, slow};
  }
}

// The slow parts sum to one damped oscillation, Re(w * pole^j) at sample j of the kChunk samples, with w
// changing only where a step starts: no sample waits for the one before it.
void SpeakerRenderer::render_pc(float* out, std::size_t count) {
  const PcTable& pc = pc_table();
  const float* re = pc.wind_re.data();
  const float* im = pc.wind_im.data();
  const std::size_t from = next_sample_ % kChunk, to = from + count;
  std::complex<double> w = slow_;
  std::size_t start = 0;
  for (std::size_t j = from; j < to;) {
    for (; start < slow_start_count_ && slow_starts_[start].offset <= j; ++start) {
      w += slow_starts_[start].amount * pc.unwind[slow_starts_[start].offset];
    }
    const std::size_t end = start < slow_start_count_ ? slow_starts_[start].offset : to;
    const auto wr = static_cast<float>(w.real()), wi = static_cast<float>(w.imag());
    for (; j + 8 <= end; j += 8) {  // eight at once, all read before any is written: the compiler's vectors
      float v[8];
      for (std::size_t k = 0; k < 8; ++k) v[k] = wr * re[j + k] - wi * im[j + k];
      for (std::size_t k = 0; k < 8; ++k) out[j - from + k] = v[k];
    }
    for (; j < end; ++j) out[j - from] = wr * re[j] - wi * im[j];
  }
  slow_start_count_ = 0;
  if (to == kChunk) {
    w *= pc.wind[kChunk];
    if (std::norm(w) < 1e-30) w = 0;  // died away: no subnormal arithmetic through long silences
  }
  slow_ = w;

  // The quick parts, from the ring: at most two stretches of it.
  for (std::size_t done = 0; done < count;) {
    const std::size_t first = (next_sample_ + done) % kRing;
    const std::size_t n = std::min(count - done, kRing - first);
    float* q = residue_.data() + first;
    float* o = out + done;
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
      float v[8];
      for (std::size_t k = 0; k < 8; ++k) v[k] = o[i + k] + q[i + k];
      for (std::size_t k = 0; k < 8; ++k) q[i + k] = 0;
      for (std::size_t k = 0; k < 8; ++k) o[i + k] = std::min(std::max(v[k], -1.0f), 1.0f);
    }
    for (; i < n; ++i) {
      o[i] = std::min(std::max(o[i] + q[i], -1.0f), 1.0f);
      q[i] = 0;
    }
    done += n;
  }
}

}  // namespace korva
