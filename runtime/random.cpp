// SPDX-License-Identifier: GPL-2.0-or-later
#include "runtime/random.h"

#include <cmath>

#include "runtime/runtime.h"

namespace korva {
namespace {

constexpr std::uint32_t kModulus = 1u << 24;

}  // namespace

float next_random(RandomState& state) {
  // Only the low 24 bits of the product and sum matter, so 32-bit wrap-around does no harm.
  state.x = (214013u * state.x + 2531011u) % kModulus;
  // Every 24-bit value over 2^24 is exact in single precision.
  return static_cast<float>(state.x) / static_cast<float>(kModulus);
}

float next_random(Runtime& rt) { return next_random(rt.random); }

Working floor_value(Working v) { return std::floor(v); }

Working round_half_even(Working v) {
  if (!std::isfinite(v)) return v;
  const Working below = std::floor(v);
  // Exact: the distance from a value to its floor is always representable.
  const Working fraction = v - below;
  if (fraction > 0.5L) return below + 1;
  if (fraction < 0.5L) return below;
  return std::fmod(below, 2.0L) == 0 ? below : below + 1;
}

std::int16_t round_to_int16(Runtime& rt, Working v) {
  const Working r = round_half_even(v);
  if (!(r >= -32768.0L && r <= 32767.0L)) raise_error(rt, msg::kOverflow);
  return static_cast<std::int16_t>(r);
}

Comparison compare_values(Working a, Working b) {
  if (a < b) return Comparison::Below;
  if (a == b) return Comparison::Equal;
  return Comparison::Above;
}

}  // namespace korva
