// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Measuring rendered sound: its spectrum's purity, its frequency and where its notes begin.

#include <cstddef>
#include <string>
#include <vector>

namespace korva::test {

inline constexpr double kAudioRate = 48000;

// The strongest component of the stretch that is no harmonic of `fundamental_hz` (DC included), in dB
// relative to the fundamental. Blackman-Harris window; `count` must be a power of two.
double worst_inharmonic_db(const float* samples, std::size_t count, double fundamental_hz);

// The amplitude of the stretch's component at `hz`, in dB of full scale (a sine from -1 to 1 is 0 dB).
// Blackman-Harris window: components a few hertz apart do not leak into each other over a second.
double level_db(const float* samples, std::size_t count, double hz);

// The stretch's RMS, in dB of full scale.
double rms_db(const float* samples, std::size_t count);

// The samples of a mono 16-bit WAV file, as --wav writes it, in [-1, 1].
std::vector<float> wav_samples(const std::string& file_bytes);

// The frequency of a steady wave, from the first and last of its rising zero crossings.
double measured_frequency(const float* samples, std::size_t count);

// Where sound begins after quiet: for every run of at least `quiet_samples` below 0.01 in magnitude,
// the fractional sample at which the magnitude first reaches `threshold`.
std::vector<double> onsets(const std::vector<float>& samples, float threshold, std::size_t quiet_samples);

// The fractional samples of every zero crossing, either way, in the stretch.
std::vector<double> zero_crossings(const float* samples, std::size_t count);

}  // namespace korva::test
