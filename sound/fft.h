// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// A plain radix-2 fast Fourier transform, for building the loudspeaker's step table and for measuring sound.

#include <complex>
#include <vector>

namespace korva {

// In place; the size must be a power of two. The inverse transform divides by the size.
void fft(std::vector<std::complex<double>>& data, bool inverse = false);

}  // namespace korva
