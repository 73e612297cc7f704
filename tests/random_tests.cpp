// SPDX-License-Identifier: GPL-2.0-or-later
// The random sequence and the conversions of the card's arithmetic.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "runtime/random.h"
#include "support/harness.h"
#include "support/raised.h"

namespace korva::test {
namespace {

// Pins the random sequence and the conversions that turn a draw into a frame choice. The state is
// a 24-bit number x and a draw is x / 2^24; the choice is the floor of three times that.
// next_random moves the state on with each call, so every expected list depends on starting from a
// fresh RandomState or Harness. The rest checks floor, rounding to 16 bits and comparison at the
// values where a small error would change the result.
constexpr std::uint32_t kPeriod = 1u << 24;

TEST(Random, FirstDrawsAfterStartUp) {
  struct Draw {
    std::uint32_t x;
    double approx;
  };
  const Draw draws[] = {{1547971, 0.092266262}, {5541498, 0.330299020},  {7297877, 0.434987366},
                        {1712324, 0.102062464}, {14175351, 0.844916761}, {5395806, 0.321615100}};
  RandomState state;
  for (std::size_t n = 0; n < std::size(draws); ++n) {
    const float r = next_random(state);
    SCOPED_TRACE("draw " + std::to_string(n + 1));
    EXPECT_EQ(state.x, draws[n].x);
    // The comparison can be exact because a float has 24 significant bits, enough for any 24-bit
    // x, and dividing by a power of two changes only the exponent.
    EXPECT_EQ(static_cast<double>(r), std::ldexp(static_cast<double>(draws[n].x), -24));  // exactly x / 2^24
    EXPECT_NEAR(r, draws[n].approx, 5e-9);
  }
}

TEST(Random, EveryRunStartsTheSameSequence) {
  // Two harnesses live side by side: a draw from the first must not move the sequence of the
  // second.
  Harness first_run, second_run;
  EXPECT_EQ(next_random(first_run.rt), 1547971.0f / 16777216.0f);
  EXPECT_EQ(next_random(second_run.rt), 1547971.0f / 16777216.0f);
}

TEST(Random, FirstTwentyFrameChoices) {
  // The first draw, 0.0923, tripled is 0.277 and gives 0; the third, 0.4350, gives 1.305 and so 1.
  const int expected[] = {0, 0, 1, 0, 2, 0, 2, 0, 1, 2, 2, 1, 1, 1, 0, 1, 0, 0, 1, 0};
  RandomState state;
  for (int choice : expected) {
    EXPECT_EQ(floor_value(static_cast<Working>(next_random(state)) * 3), choice);
  }
}

// Every 24-bit state comes up once in a period, the period ends where it began, and for every one of
// them the whole part of 3r is the frame choice floor(3x / 2^24), both in the working precision and after
// the triple is rounded to single precision.
TEST(Random, FullPeriodAndEveryChoice) {
  std::vector<bool> seen(kPeriod);
  RandomState state;
  // Wrong choices are counted and checked once after the loop, which spares millions of separate
  // checks.
  int wrong_choices = 0;
  bool repeated = false;
  for (std::uint32_t n = 0; n < kPeriod; ++n) {
    const float r = next_random(state);
    // The test must come before the mark, or every state would look repeated. With 2^24 draws and
    // no repeat, every state has come up.
    repeated = repeated || seen[state.x];
    seen[state.x] = true;
    const Working choice = (3 * static_cast<std::uint64_t>(state.x)) >> 24;
    const Working triple = static_cast<Working>(r) * 3;
    // The largest triple, 3 - 3/2^24, needs rounding to fit a float, whose steps there are 4/2^24.
    // It goes to 3 - 4/2^24, not up to 3, so the choice stays 2.
    if (floor_value(triple) != choice || floor_value(static_cast<float>(triple)) != choice) ++wrong_choices;
  }
  EXPECT_FALSE(repeated);
  EXPECT_EQ(wrong_choices, 0);
  EXPECT_EQ(state.x, 327680u);
}

TEST(Random, FloorValue) {
  struct Case {
    Working v, floor;
  };
  const Working largest = static_cast<Working>(kPeriod - 1) / kPeriod;
  // The last four rows stand on both sides of a change of choice: 3 x 5592405 is 2^24 - 1 and
  // gives 0, while 3 x 5592406 is 2^24 + 2 and gives 1. The row with 1e30 rules out a detour
  // through an integer type.
  const Case cases[] = {{2.99L, 2},
                        {-0.5L, -1},
                        {3, 3},
                        {-3, -3},
                        {0, 0},
                        {3 * largest, 2},
                        {1e30L, 1e30L},
                        {-1e-30L, -1},
                        {3 * (5592405.0L / kPeriod), 0},
                        {3 * (5592406.0L / kPeriod), 1},
                        {3 * (11184810.0L / kPeriod), 1},
                        {3 * (11184811.0L / kPeriod), 2}};
  for (const Case& c : cases) EXPECT_EQ(floor_value(c.v), c.floor) << static_cast<double>(c.v);
}

TEST(Random, RoundToInt16TiesGoToEven) {
  Harness h;
  struct Case {
    Working v;
    std::int16_t rounded;
  };
  // -32768.5 is a tie that goes to the even -32768 and so still fits; 32767.5 would go to 32768,
  // which is why it is among the overflows below.
  const Case cases[] = {{0.5L, 0},           {1.5L, 2},           {2.5L, 2},       {-0.5L, 0},     {-1.5L, -2},
                        {-2.5L, -2},         {0.4999999L, 0},     {2.5000001L, 3}, {32, 32},       {32767.4L, 32767},
                        {-32768.4L, -32768}, {-32768.5L, -32768}, {16.0L, 16},     {32767, 32767}, {-32768, -32768}};
  for (const Case& c : cases) EXPECT_EQ(round_to_int16(h.rt, c.v), c.rounded) << static_cast<double>(c.v);
}

TEST(Random, RoundToInt16OverflowsOutsideSixteenBits) {
  // NaN compares false with everything, so a test for "too large" or "too small" alone would let
  // it through.
  const Working cases[] = {32767.5L,
                           32768,
                           -32768.6L,
                           -32769,
                           1e10L,
                           std::numeric_limits<Working>::infinity(),
                           -std::numeric_limits<Working>::infinity(),
                           std::numeric_limits<Working>::quiet_NaN()};
  for (Working v : cases) {
    // A new harness for each value, so the text found in the output is that value's own report.
    Harness h;
    EXPECT_EQ(raised([&] { round_to_int16(h.rt, v); }), msg::kOverflow) << static_cast<double>(v);
    EXPECT_NE(h.output.find("Overflow"), std::string::npos);
  }
}

TEST(Random, CompareValuesIsExact) {
  struct Case {
    Working a, b;
    Comparison result;
  };
  // 19 + 2^-50 needs 55 significant bits, more than a double's 53. Narrowing the values to double
  // would turn this row into Equal.
  const Case cases[] = {
      {20, 19, Comparison::Above},      {19, 19, Comparison::Equal},
      {0, 19, Comparison::Below},       {19 + std::ldexp(1.0L, -50), 19, Comparison::Above},  // no tolerance
      {-0.0L, 0.0L, Comparison::Equal}, {-1, 1, Comparison::Below}};
  for (const Case& c : cases) {
    EXPECT_EQ(compare_values(c.a, c.b), c.result)
        << static_cast<double>(c.a) << " against " << static_cast<double>(c.b);
  }
}

}  // namespace
}  // namespace korva::test
