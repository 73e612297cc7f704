// SPDX-License-Identifier: GPL-2.0-or-later
#include "support/sound_analysis.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <numbers>

#include "sound/fft.h"

namespace korva::test {

// Measures buffers of float samples taken at kAudioRate, giving levels in decibels, a frequency in
// hertz, or positions as fractional sample indices. The two spectral measurements weight the
// stretch with the same four-term window, one before an FFT and one while correlating with a
// single frequency. Crossings and onsets are placed by a straight line between two neighbouring
// samples. wav_samples turns a file's bytes into floats the others can take, and no state is kept
// between calls.
double worst_inharmonic_db(const float* samples, std::size_t count, double fundamental_hz) {
  std::vector<std::complex<double>> x(count);
  for (std::size_t i = 0; i < count; ++i) {
    const double t = 2 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(count - 1);
    const double w = 0.35875 - 0.48829 * std::cos(t) + 0.14128 * std::cos(2 * t) - 0.01168 * std::cos(3 * t);
    x[i] = samples[i] * w;
  }
  fft(x);
  const double bin_hz = kAudioRate / static_cast<double>(count);
  const auto magnitude = [&](std::size_t bin) { return std::abs(x[bin]); };
  // Blackman-Harris's main lobe is 4 bins either side.
  constexpr double kLobe = 6;
  // The nearest bin: with 4096 samples a bin is 11.72 Hz wide, so 440 Hz is 37.5 bins and rounds
  // to 38. The search two bins either side allows for that rounding; the index is unsigned, so the
  // fundamental must lie at least two bins above zero.
  const auto f0_bin = static_cast<std::size_t>(std::lround(fundamental_hz / bin_hz));
  double fundamental = 0;
  for (std::size_t b = f0_bin - 2; b <= f0_bin + 2; ++b) fundamental = std::max(fundamental, magnitude(b));
  double worst = 0;
  for (std::size_t b = 0; b <= count / 2; ++b) {
    const double f = static_cast<double>(b) * bin_hz;
    const double k = std::round(f / fundamental_hz);
    // Requiring k >= 1 keeps DC and all below half the fundamental in the count: at 440 Hz, a 200
    // Hz hum gives k = 0.
    if (k >= 1 && std::abs(f - k * fundamental_hz) <= kLobe * bin_hz) continue;  // a harmonic
    worst = std::max(worst, magnitude(b));
  }
  return 20 * std::log10(worst / fundamental);
}

double level_db(const float* samples, std::size_t count, double hz) {
  std::complex<double> sum = 0;
  double weight = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const double t = 2 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(count - 1);
    const double w = 0.35875 - 0.48829 * std::cos(t) + 0.14128 * std::cos(2 * t) - 0.01168 * std::cos(3 * t);
    sum += w * static_cast<double>(samples[i]) *
           std::polar(1.0, -2 * std::numbers::pi * hz * static_cast<double>(i) / kAudioRate);
    weight += w;
  }
  // A real sine splits evenly between its positive and negative frequency, hence the 2; dividing
  // by the summed weights undoes the window's own attenuation.
  return 20 * std::log10(2 * std::abs(sum) / weight);
}

double rms_db(const float* samples, std::size_t count) {
  double sum = 0;
  for (std::size_t i = 0; i < count; ++i) sum += static_cast<double>(samples[i]) * samples[i];
  // The mean square is already a power, so the factor is 10: a full-scale sine has 0.5 and reads
  // about -3 dB. Silence gives minus infinity.
  return 10 * std::log10(sum / static_cast<double>(count));
}

std::vector<float> wav_samples(const std::string& file_bytes) {
  constexpr std::size_t kHeader = 44;
  // A file shorter than the header gives no samples, and an odd last byte is dropped.
  std::vector<float> out(file_bytes.size() < kHeader ? 0 : (file_bytes.size() - kHeader) / 2);
  for (std::size_t i = 0; i < out.size(); ++i) {
    // The bytes go through uint8_t because a plain char may be negative and its sign bits would
    // overwrite the high byte.
    const auto v = static_cast<std::int16_t>(static_cast<std::uint8_t>(file_bytes[kHeader + 2 * i]) |
                                             static_cast<std::uint8_t>(file_bytes[kHeader + 2 * i + 1]) << 8);
    out[i] = static_cast<float>(v) / 32767.0f;
  }
  return out;
}

std::vector<double> zero_crossings(const float* samples, std::size_t count) {
  std::vector<double> out;
  for (std::size_t i = 1; i < count; ++i) {
    const float a = samples[i - 1], b = samples[i];
    // Zero counts as positive, so touching it from above is no crossing. From -1 to 3 the fraction
    // is -1 / -4 = 0.25.
    if ((a < 0) != (b < 0)) out.push_back(static_cast<double>(i - 1) + a / (a - b));
  }
  return out;
}

double measured_frequency(const float* samples, std::size_t count) {
  std::vector<double> rising;
  for (std::size_t i = 1; i < count; ++i) {
    const float a = samples[i - 1], b = samples[i];
    if (a < 0 && b >= 0) rising.push_back(static_cast<double>(i - 1) + a / (a - b));
  }
  if (rising.size() < 2) return 0;
  // N crossings enclose N - 1 periods.
  return static_cast<double>(rising.size() - 1) / (rising.back() - rising.front()) * kAudioRate;
}

std::vector<double> onsets(const std::vector<float>& samples, float threshold, std::size_t quiet_samples) {
  std::vector<double> out;
  std::size_t quiet = 0;
  bool after_quiet = false;  // stays set through the rise, until the threshold is reached
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const float m = std::abs(samples[i]);
    if (m < 0.01f) {
      if (++quiet >= quiet_samples) after_quiet = true;
      continue;
    }
    quiet = 0;
    if (m >= threshold) {
      if (after_quiet && i > 0) {
        const float before = std::abs(samples[i - 1]);
        // The sample before is under the threshold, or after_quiet would be cleared already, so
        // the divisor is positive. With threshold 0.2, a step from 0.1 to 0.3 ending at sample 100
        // gives 99.5.
        out.push_back(static_cast<double>(i - 1) + (threshold - before) / (m - before));
      }
      after_quiet = false;
    }
  }
  return out;
}

}  // namespace korva::test
