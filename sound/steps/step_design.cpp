// SPDX-License-Identifier: GPL-2.0-or-later
#include "sound/steps/step_design.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

#include "sound/fft.h"

namespace korva {
namespace {

constexpr double kSampleRate = 48'000;
constexpr double kCutoffHz = 21'500;
constexpr double kKaiserBeta = 10;

double bessel_i0(double x) {
  double sum = 1, term = 1;
  for (int k = 1; k < 50; ++k) {
    term *= (x / (2 * k)) * (x / (2 * k));
    sum += term;
  }
  return sum;
}

}  // namespace

StepRows design_step_table() {
  constexpr int n = kStepPhases * kStepTaps;
  // A Kaiser-windowed sinc low-pass at the oversampled rate.
  std::vector<double> h(n);
  const double fc = kCutoffHz / kSampleRate;  // cycles per sample
  for (int k = 0; k < n; ++k) {
    const double x = (k - (n - 1) / 2.0) / kStepPhases;
    const double sinc = x == 0 ? 1 : std::sin(2 * std::numbers::pi * fc * x) / (2 * std::numbers::pi * fc * x);
    const double r = 2.0 * k / (n - 1) - 1;
    h[static_cast<std::size_t>(k)] = sinc * bessel_i0(kKaiserBeta * std::sqrt(std::max(0.0, 1 - r * r)));
  }
  // Its minimum-phase twin, through the real cepstrum: the same magnitude, with the energy up front.
  const std::size_t m = 4 * n;
  std::vector<std::complex<double>> x(m);
  for (int k = 0; k < n; ++k) x[static_cast<std::size_t>(k)] = h[static_cast<std::size_t>(k)];
  fft(x);
  for (std::complex<double>& v : x) v = std::log(std::max(std::abs(v), 1e-10));
  fft(x, true);
  for (std::size_t k = 1; k < m / 2; ++k) x[k] = 2.0 * x[k].real();
  x[0] = x[0].real();
  x[m / 2] = x[m / 2].real();
  for (std::size_t k = m / 2 + 1; k < m; ++k) x[k] = 0;
  fft(x);
  for (std::complex<double>& v : x) v = std::exp(v);
  fft(x, true);

  // The step: the running sum of the impulse, reaching 1 after kStepTaps samples.
  std::vector<double> step(n + 1);
  double sum = 0;
  for (int k = 0; k < n; ++k) {
    const double v = x[static_cast<std::size_t>(k)].real();
    step[static_cast<std::size_t>(k)] = sum + v / 2;
    sum += v;
  }
  step[n] = sum;
  StepRows t{};
  constexpr int kTaper = 8;  // samples over which the residue is eased to nothing
  for (int i = 0; i <= kStepPhases; ++i) {
    for (int j = 0; j < kStepTaps; ++j) {
      const int at = j * kStepPhases + i;
      const double x_samples = static_cast<double>(at) / kStepPhases;
      double residue = step[static_cast<std::size_t>(std::min(at, n))] / sum - 1;
      if (x_samples > kStepTaps - kTaper)
        residue *= 0.5 * (1 + std::cos(std::numbers::pi * (x_samples - (kStepTaps - kTaper)) / kTaper));
      t[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)] = static_cast<float>(residue);
    }
  }
  return t;
}

}  // namespace korva
