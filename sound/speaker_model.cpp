// SPDX-License-Identifier: GPL-2.0-or-later
#include "sound/speaker_model.h"

#include <cmath>
#include <numbers>

namespace korva {
namespace {

constexpr double kRate = 48000;  // the renderer's

// The bilinear transform of the analogue prototypes, their corner frequency kept where it belongs.
Biquad butterworth(bool high, double hz, double q) {
  const double w = 2 * std::numbers::pi * hz / kRate;
  const double c = std::cos(w), alpha = std::sin(w) / (2 * q), a0 = 1 + alpha;
  Biquad b;
  b.b0 = (high ? (1 + c) : (1 - c)) / 2 / a0;
  b.b1 = (high ? -(1 + c) : (1 - c)) / a0;
  b.b2 = b.b0;
  b.a1 = -2 * c / a0;
  b.a2 = (1 - alpha) / a0;
  return b;
}

// The mean square of a square wave at `hz` from its harmonics up to half the rate, each as the filter
// passes it (or all of it with none).
double square_power(double hz, const PcSpeakerFilter* filter) {
  double sum = 0;
  for (int k = 1; k * hz < kRate / 2; k += 2) {
    const double through = filter != nullptr ? std::norm(filter->response(k * hz)) : 1;
    sum += through / (k * k);
  }
  return sum;
}

PcSpeakerFilter design() {
  PcSpeakerFilter f;
  f.high_pass = butterworth(true, PcSpeakerFilter::kHighPassHz, PcSpeakerFilter::kQ);
  f.low_pass = butterworth(false, PcSpeakerFilter::kLowPassHz, PcSpeakerFilter::kQ);
  f.gain = std::sqrt(square_power(PcSpeakerFilter::kMiddleHz, nullptr) / square_power(PcSpeakerFilter::kMiddleHz, &f)) *
           std::pow(10, PcSpeakerFilter::kHeadroomDb / 20);
  return f;
}

struct BiquadState {
  double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
  double run(const Biquad& b, double x) {
    const double y = b.b0 * x + b.b1 * x1 + b.b2 * x2 - b.a1 * y1 - b.a2 * y2;
    x2 = x1;
    x1 = x;
    y2 = y1;
    y1 = y;
    return y;
  }
};

}  // namespace

std::optional<SpeakerModel> speaker_model_named(std::string_view name) {
  for (std::size_t i = 0; i < std::size(kSpeakerModelNames); ++i) {
    if (name == kSpeakerModelNames[i]) return static_cast<SpeakerModel>(i);
  }
  return std::nullopt;
}

std::complex<double> Biquad::response(double hz) const {
  const std::complex<double> z1 = std::polar(1.0, -2 * std::numbers::pi * hz / kRate);  // z^-1
  return (b0 + b1 * z1 + b2 * z1 * z1) / (1.0 + a1 * z1 + a2 * z1 * z1);
}

std::complex<double> PcSpeakerFilter::response(double hz) const {
  return gain * high_pass.response(hz) * low_pass.response(hz);
}

double PcSpeakerFilter::group_delay_samples(double hz) const {
  constexpr double kDelta = 0.01;  // Hz either side
  const double turned = std::arg(response(hz + kDelta) / response(hz - kDelta));
  return -turned / (2 * std::numbers::pi * 2 * kDelta / kRate);
}

const PcSpeakerFilter& pc_speaker_filter() {
  static const PcSpeakerFilter filter = design();
  return filter;
}

PcSteps shape_pc_steps(std::size_t rows, std::size_t taps,
                       const std::function<float(std::size_t, std::size_t)>& residue) {
  const PcSpeakerFilter& f = pc_speaker_filter();
  PcSteps out;
  // The high-pass's poles: a complex pair, the damped oscillation that is left once the rest has settled.
  const Biquad& hp = f.high_pass;
  out.pole = {-hp.a1 / 2, std::sqrt(hp.a2 - hp.a1 * hp.a1 / 4)};
  // Where the low-pass has settled far below any sample's precision (0.67^128).
  const std::size_t fit = PcSteps::kTaps + 128;
  for (std::size_t row = 0; row < rows; ++row) {
    std::vector<double> y(fit + 2);
    BiquadState high, low;
    for (std::size_t k = 0; k < y.size(); ++k) {
      const double x = 1.0 + (k < taps ? residue(row, k) : 0.0);
      y[k] = f.gain * low.run(f.low_pass, high.run(hp, x));
    }
    // y[k] = Re(b * pole^(k - fit)) from `fit` on: b from two samples, then back to the step's first sample.
    const std::complex<double> b(y[fit], (y[fit] * out.pole.real() - y[fit + 1]) / out.pole.imag());
    const std::complex<double> slow = b * std::pow(out.pole, -static_cast<double>(fit));
    std::array<float, PcSteps::kTaps> quick{};
    std::complex<double> ring = slow;
    for (std::size_t k = 0; k < PcSteps::kTaps; ++k) {
      quick[k] = static_cast<float>(y[k] - ring.real());
      ring *= out.pole;
    }
    out.quick.push_back(quick);
    out.slow.push_back(slow);
  }
  return out;
}

}  // namespace korva
