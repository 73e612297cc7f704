// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The card's random numbers and the conversions of its arithmetic.

#include <cstdint>

namespace korva {

struct Runtime;

// The working precision of floating-point work: long double, whose significand is 64 bits on x86-64.
// The card's variables are single precision (float); a value is rounded to float only when stored.
using Working = long double;

// The 24-bit generator: the same start in every run, so every run draws the same sequence.
struct RandomState {
  std::uint32_t x = 0x50000;
};

// The next number of the sequence, a multiple of 2^-24 in [0, 1 - 2^-24]; 0 itself can occur.
float next_random(RandomState& state);
float next_random(Runtime& rt);

// The greatest whole number not above v; no range limit and no error.
Working floor_value(Working v);

// v rounded to the nearest whole number, a value halfway between two going to the even one. Infinities and
// NaN stay as they are.
Working round_half_even(Working v);

// round_half_even as a 16-bit integer; a result outside -32768..32767 (or no number at all) raises "Overflow".
std::int16_t round_to_int16(Runtime& rt, Working v);

enum class Comparison : std::int8_t { Below = -1, Equal = 0, Above = 1 };

// Exact, with no tolerance. The card's values are always numbers; a NaN would compare as Above, which ends
// any of the card's loops rather than running it for ever.
Comparison compare_values(Working a, Working b);

}  // namespace korva
