// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// How the loudspeaker sounds: the timer's square wave as it is, or as the small speaker in the PC's case
// gave it back. That speaker is a small cone in a metal case: almost no bass, little above a few kHz. Its
// model is a second-order Butterworth high-pass at 120 Hz and low-pass at 4,300 Hz in cascade, at the
// renderer's 48,000 Hz, with make-up gain so that the middle of the card's range sounds as loud as clean.

#include <array>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

namespace korva {

enum class SpeakerModel : std::uint8_t {
  Clean,  // the square wave, band-limited: exact, bright, full in the bass
  Pc,     // through the small speaker: thin, no deep bass, soft highs
};

// The models' names, in the order of their values.
inline constexpr std::string_view kSpeakerModelNames[] = {"clean", "pc"};

// "clean" or "pc"; nothing for any other name.
std::optional<SpeakerModel> speaker_model_named(std::string_view name);

// y[n] = b0 x[n] + b1 x[n-1] + b2 x[n-2] - a1 y[n-1] - a2 y[n-2], at the renderer's rate.
struct Biquad {
  double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
  std::complex<double> response(double hz) const;
};

struct PcSpeakerFilter {
  static constexpr double kHighPassHz = 120;
  static constexpr double kLowPassHz = 4300;
  // Butterworth: the flattest pass band, and a step that overshoots by only 4 %.
  static constexpr double kQ = 0.70710678118654752;
  // A square wave of this pitch is as loud (in RMS) through the filter as clean, less the headroom.
  static constexpr double kMiddleHz = 775;
  // Without the bass a low square wave is all edges, which overshoot: the card's own tune (262 to 392 Hz)
  // would swing 0.5 dB past full scale. With this much less it peaks at -1 dBFS, and is never clipped.
  static constexpr double kHeadroomDb = -1.5;

  Biquad high_pass, low_pass;
  double gain = 1;

  std::complex<double> response(double hz) const;
  // How long a tone at `hz` is held up, in samples (minus the phase's slope).
  double group_delay_samples(double hz) const;
};

const PcSpeakerFilter& pc_speaker_filter();

// The renderer's band-limited steps as the pc speaker gives them back, each step through the filter in
// two parts. What settles quickly (the step's own settling and the low-pass's, its poles 0.67 from the
// origin) is a table of kTaps samples from the step's first sample, a row per step position as the step
// table has them. The high-pass's slow return to rest lasts thousands of samples: it is one damped
// oscillation, Re(slow * pole^k) k samples after the step, rendered in closed form.
struct PcSteps {
  static constexpr std::size_t kTaps = 64;
  std::vector<std::array<float, kTaps>> quick;
  std::vector<std::complex<double>> slow;
  std::complex<double> pole;
};

// From the step table's rows: residue(row, tap) is the band-limited step's excess over a plain step,
// tap samples after it, for taps below `taps` (at most kTaps; zero from there on).
PcSteps shape_pc_steps(std::size_t rows, std::size_t taps,
                       const std::function<float(std::size_t, std::size_t)>& residue);

}  // namespace korva
