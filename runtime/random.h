#pragma once
// The card's random numbers and the conversions of its arithmetic.

#include <cstdint>

namespace korva {

// The 24-bit generator: the same start in every run, so every run draws the same sequence.
struct RandomState {
  std::uint32_t x = 0x50000;
};

}  // namespace korva
