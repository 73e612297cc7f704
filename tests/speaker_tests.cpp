// SPDX-License-Identifier: GPL-2.0-or-later
// The loudspeaker rendered as sound: pitch, centring, band limits, the mode-3 count change, and
// rendering in pieces as a live host does.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <numeric>
#include <vector>

#include "capture/wav_recorder.h"
#include "sound/speaker_renderer.h"
#include "sound/step_table.h"
#include "sound/steps/step_design.h"
#include "support/sound_analysis.h"

namespace korva::test {
namespace {

using Kind = SpeakerEvent::Kind;

SpeakerEvent ev(Periods at, Kind kind, std::uint32_t divisor = 0) { return {at, kind, divisor}; }

std::vector<float> render(const std::vector<SpeakerEvent>& events, std::size_t count,
                          SpeakerModel model = SpeakerModel::Clean) {
  SpeakerRenderer r(model);
  for (const SpeakerEvent& e : events) r.push(e);
  std::vector<float> out(count);
  r.render(out.data(), out.size());
  return out;
}

double samples_of(Periods p) { return static_cast<double>(p) * kAudioRate / kTimerHz; }

TEST(SpeakerRenderer, TheStepTableBuiltInIsTheOneItsDesignGives) {
  const StepRows designed = design_step_table();
  const StepRows& built_in = step_table();
  for (std::size_t i = 0; i < designed.size(); ++i) {
    for (std::size_t j = 0; j < designed[i].size(); ++j) {
      // Bit for bit: the same floats make the same samples.
      ASSERT_EQ(std::bit_cast<std::uint32_t>(built_in[i][j]), std::bit_cast<std::uint32_t>(designed[i][j]))
          << "phase " << i << ", sample " << j;
    }
  }
  // A step settles: its residue starts near -1 (nothing risen yet) and eases to nothing.
  EXPECT_LT(built_in[0][0], -0.5f);
  for (const auto& row : built_in) EXPECT_LT(std::abs(row.back()), 1e-6f);
}

TEST(SpeakerRenderer, SilentUntilSwitchedOnAndAfterSwitchedOff) {
  const std::vector<float> none = render({}, 1000);
  EXPECT_TRUE(std::all_of(none.begin(), none.end(), [](float v) { return v == 0; }));
  const std::vector<float> out = render(
      {ev(1000, Kind::Divisor, 3615), ev(24000, Kind::On), ev(30000, Kind::Divisor, 3615), ev(600000, Kind::Off)},
      30000);
  for (std::size_t i = 0; i < 900; ++i) ASSERT_EQ(out[i], 0) << i;  // a divisor with the gate low sounds nothing
  for (std::size_t i = static_cast<std::size_t>(samples_of(600000)) + 70; i < out.size(); ++i) {
    ASSERT_LT(std::abs(out[i]), 1e-6) << i;
  }
}

TEST(SpeakerRenderer, ASquareSoundsAtItsPitchCentredAndBandLimited) {
  for (std::uint32_t divisor : {4554u, 3615u, 3043u, 2711u, 1139u, 151u, 65536u}) {
    SCOPED_TRACE(divisor);
    const std::vector<float> out = render({ev(100, Kind::On), ev(3000, Kind::Divisor, divisor)}, 48000);
    const float* steady = out.data() + 8192;
    const double hz = static_cast<double>(kTimerHz) / divisor;
    EXPECT_NEAR(measured_frequency(steady, 32768) / hz, 1.0, 1e-4);
    // Over whole periods the wave's mean is zero.
    const double period = kAudioRate / hz;
    const auto whole = static_cast<std::size_t>(std::floor(32768 / period) * period);
    const double mean = std::accumulate(steady, steady + whole, 0.0) / static_cast<double>(whole);
    EXPECT_LT(std::abs(mean), 2e-3);
    EXPECT_LT(worst_inharmonic_db(steady, 32768, hz), -60);
    // Levels of a half, and the band-limited edges' overshoot.
    EXPECT_LE(*std::max_element(out.begin(), out.end()), 0.75f);
    EXPECT_GE(*std::min_element(out.begin(), out.end()), -0.75f);
  }
}

TEST(SpeakerRenderer, ASquareTooHighToHearIsHeardAsItsMean) {
  // E, then the divisor for silence: once E's half-wave in progress has ended and its step settled,
  // nothing is heard while the speaker stays on.
  const std::vector<float> out =
      render({ev(0, Kind::On), ev(2048, Kind::Divisor, 3615), ev(200000, Kind::Divisor, 18)}, 12000);
  const std::size_t settled = static_cast<std::size_t>(samples_of(200000 + 3615)) + 64;
  for (std::size_t i = settled; i < out.size(); ++i) ASSERT_LT(std::abs(out[i]), 1e-6) << i;
}

TEST(SpeakerRenderer, ANewCountBeginsAtTheEndOfTheHalfWaveInProgress) {
  // 4,000 from 1,000: edges at 3,000, 5,000 and 7,000. 2,000 loaded at 5,500, in the low half that
  // ends at 7,000: from there half-waves of 1,000.
  const std::vector<float> out =
      render({ev(0, Kind::On), ev(1000, Kind::Divisor, 4000), ev(5500, Kind::Divisor, 2000)}, 600);
  const std::vector<double> crossings = zero_crossings(out.data(), out.size());
  const Periods edges[] = {3000, 5000, 7000, 8000, 9000, 10000, 11000};
  ASSERT_GE(crossings.size(), std::size(edges));
  for (std::size_t i = 1; i < std::size(edges); ++i) {
    EXPECT_NEAR(crossings[i] - crossings[0], samples_of(edges[i] - edges[0]), 0.1) << i;
  }
}

TEST(SpeakerRenderer, RenderingInPiecesAsEventsArriveGivesTheSameSamples) {
  const std::vector<SpeakerEvent> events = {ev(0, Kind::On),
                                            ev(2048, Kind::Divisor, 3615),
                                            ev(323584, Kind::Divisor, 18),
                                            ev(368640, Kind::Divisor, 4554),
                                            ev(690000, Kind::Divisor, 18),
                                            ev(735232, Kind::Off)};
  for (SpeakerModel model : {SpeakerModel::Clean, SpeakerModel::Pc}) {
    SCOPED_TRACE(model == SpeakerModel::Pc ? "pc" : "clean");
    const std::vector<float> whole = render(events, 40000, model);
    for (std::size_t piece : {1u, 7u, 256u, 1000u, 4096u}) {
      SCOPED_TRACE(piece);
      SpeakerRenderer r(model);
      std::vector<float> out(whole.size());
      std::size_t next_event = 0;
      for (std::size_t done = 0; done < out.size(); done += piece) {
        const std::size_t n = std::min(piece, out.size() - done);
        // Only what has happened by the last sample of the piece.
        const auto last_time = static_cast<Periods>(static_cast<double>(done + n - 1) * kTimerHz / kAudioRate);
        while (next_event < events.size() && events[next_event].at <= last_time) r.push(events[next_event++]);
        r.render(out.data() + done, n);
        EXPECT_LE(r.rendered_until(),
                  static_cast<Periods>(std::ceil(static_cast<double>(done + n) * kTimerHz / kAudioRate)));
      }
      EXPECT_EQ(out, whole);
    }
  }
}

// The 16-bit samples, rendered at once or in pieces of any length, are the float samples rounded by pcm16,
// those that the pc speaker clips at full scale (a low square's overshoot) among them.
TEST(SpeakerRenderer, SixteenBitSamplesAreTheFloatSamplesRounded) {
  // 165 Hz, below the card's notes: its edges still overshoot full scale through the pc speaker.
  const std::vector<SpeakerEvent> events = {ev(0, Kind::On), ev(2048, Kind::Divisor, 7231),
                                            ev(300000, Kind::Divisor, 1193), ev(500000, Kind::Off)};
  for (SpeakerModel model : {SpeakerModel::Clean, SpeakerModel::Pc}) {
    SCOPED_TRACE(model == SpeakerModel::Pc ? "pc" : "clean");
    const std::vector<float> floats = render(events, 24000, model);
    if (model == SpeakerModel::Pc) {
      EXPECT_NE(std::find_if(floats.begin(), floats.end(), [](float f) { return std::fabs(f) == 1.0f; }), floats.end())
          << "no sample clipped";
    }
    std::vector<std::int16_t> expected;
    for (float f : floats) expected.push_back(pcm16(f));
    for (std::size_t piece : {7u, 24000u}) {
      SpeakerRenderer r(model);
      for (const SpeakerEvent& e : events) r.push(e);
      std::vector<std::int16_t> out(floats.size());
      for (std::size_t done = 0; done < out.size(); done += piece)
        r.render(out.data() + done, std::min(piece, out.size() - done));
      EXPECT_EQ(out, expected) << piece;
    }
  }
}

TEST(WavFile, HoldsEverySampleFromTheStartToTheEnd) {
  std::string bytes;
  const Periods end = kTimerHz;  // one second: samples 0 to 48,000
  const std::size_t samples =
      render_wav({ev(0, Kind::On), ev(2048, Kind::Divisor, 3615)}, end, [&](std::string_view b) { bytes.append(b); });
  EXPECT_EQ(samples, 48001u);
  ASSERT_EQ(bytes.size(), 44 + 2 * samples);
  auto u32 = [&](std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[at]) |
                                      static_cast<std::uint8_t>(bytes[at + 1]) << 8 |
                                      static_cast<std::uint8_t>(bytes[at + 2]) << 16 |
                                      static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[at + 3])) << 24);
  };
  EXPECT_EQ(bytes.substr(0, 4), "RIFF");
  EXPECT_EQ(u32(4), bytes.size() - 8);
  EXPECT_EQ(bytes.substr(8, 8), "WAVEfmt ");
  EXPECT_EQ(u32(16), 16u);
  EXPECT_EQ(u32(20), 1u | 1u << 16);  // PCM, mono
  EXPECT_EQ(u32(24), 48000u);
  EXPECT_EQ(u32(28), 96000u);
  EXPECT_EQ(u32(32), 2u | 16u << 16);
  EXPECT_EQ(bytes.substr(36, 4), "data");
  EXPECT_EQ(u32(40), 2 * samples);
}

TEST(WavFile, SamplesAreRoundedToSixteenBitsAsLroundRoundsThem) {
  auto check = [](float f) {
    ASSERT_EQ(pcm16(f), static_cast<std::int16_t>(std::lround(f * 32767.0f))) << std::hexfloat << f;
  };
  struct Case {
    const char* what;
    float sample;
  };
  const Case cases[] = {
      {"zero", 0.0f},
      {"negative zero", -0.0f},
      {"full scale", 1.0f},
      {"full scale down", -1.0f},
      {"the smallest float", std::numeric_limits<float>::denorm_min()},
      {"half a step up: away from zero", 0.5f / 32767.0f},
      {"half a step down: away from zero", -0.5f / 32767.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    check(c.sample);
  }
  // Where the rounding turns: the floats nearest each half-way point, either side of it, of either sign.
  for (int k = 0; k < 32767; ++k) {
    float f = (static_cast<float>(k) + 0.5f) / 32767.0f;
    for (int i = 0; i < 4; ++i) f = std::nextafter(f, 0.0f);
    for (int i = 0; i < 9; ++i, f = std::nextafter(f, 2.0f)) {
      check(f);
      check(-f);
    }
  }
  // And a spread of every size from the smallest float up to full scale.
  for (std::uint32_t bits = 0; bits <= std::bit_cast<std::uint32_t>(1.0f); bits += 4099) {
    check(std::bit_cast<float>(bits));
    check(-std::bit_cast<float>(bits));
  }
}

}  // namespace
}  // namespace korva::test
