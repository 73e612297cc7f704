// SPDX-License-Identifier: GPL-2.0-or-later
#include "sound/fft.h"

#include <cmath>
#include <numbers>
#include <utility>

namespace korva {

// Puts the samples in bit-reversed order, then merges neighbouring blocks in place, their length
// doubling from 2 to the full size.
void fft(std::vector<std::complex<double>>& data, bool inverse) {
  const std::size_t n = data.size();
  for (std::size_t i = 1, j = 0; i < n; ++i) {
    // Adds one to j from its top bit down, carrying rightwards: for n = 8, j runs 4, 2, 6, 1, 5,
    // 3, 7.
    std::size_t bit = n >> 1;
    for (; (j & bit) != 0; bit >>= 1) j ^= bit;
    j ^= bit;
    // Each pair is met twice; swapping only when i < j keeps it from being swapped back.
    if (i < j) std::swap(data[i], data[j]);
  }
  for (std::size_t len = 2; len <= n; len <<= 1) {
    const double angle = 2 * std::numbers::pi / static_cast<double>(len) * (inverse ? 1 : -1);
    const std::complex<double> step(std::cos(angle), std::sin(angle));
    for (std::size_t i = 0; i < n; i += len) {
      std::complex<double> w(1);
      for (std::size_t k = 0; k < len / 2; ++k) {
        const std::complex<double> a = data[i + k];
        const std::complex<double> b = data[i + k + len / 2] * w;
        data[i + k] = a + b;
        data[i + k + len / 2] = a - b;
        w *= step;
      }
    }
  }
  if (inverse) {
    for (std::complex<double>& x : data) x /= static_cast<double>(n);
  }
}

}  // namespace korva
