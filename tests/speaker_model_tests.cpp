// The pc speaker model: the filter it is, rendered exactly as that filter would play the clean sound.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "capture/speaker_model.h"
#include "capture/speaker_renderer.h"

namespace korva::test {
namespace {

using Kind = SpeakerEvent::Kind;

std::vector<float> render(SpeakerModel model, const std::vector<SpeakerEvent>& events, std::size_t count) {
  SpeakerRenderer r(model);
  for (const SpeakerEvent& e : events) r.push(e);
  std::vector<float> out(count);
  r.render(out.data(), out.size());
  return out;
}

// The filter as its difference equations, one sample after the other.
std::vector<double> filtered(const std::vector<float>& in) {
  const PcSpeakerFilter& f = pc_speaker_filter();
  std::vector<double> out(in.size());
  double h[4] = {}, l[4] = {};  // x1, x2, y1, y2 of each
  for (std::size_t n = 0; n < in.size(); ++n) {
    const Biquad& hp = f.high_pass;
    const Biquad& lp = f.low_pass;
    const double x = in[n];
    const double y = hp.b0 * x + hp.b1 * h[0] + hp.b2 * h[1] - hp.a1 * h[2] - hp.a2 * h[3];
    h[1] = h[0], h[0] = x, h[3] = h[2], h[2] = y;
    const double z = lp.b0 * y + lp.b1 * l[0] + lp.b2 * l[1] - lp.a1 * l[2] - lp.a2 * l[3];
    l[1] = l[0], l[0] = y, l[3] = l[2], l[2] = z;
    out[n] = f.gain * z;
  }
  return out;
}

TEST(PcSpeaker, IsASecondOrderHighPassAt120HzAndLowPassAt4300Hz) {
  const PcSpeakerFilter& f = pc_speaker_filter();
  const auto db = [&](double hz) { return 20 * std::log10(std::abs(f.response(hz))); };
  const double make_up = 20 * std::log10(f.gain);
  EXPECT_NEAR(make_up, 0.31, 0.02);
  // Each corner 3 dB down; an octave beyond it 12 dB more, as second order falls.
  EXPECT_NEAR(db(120) - make_up, -3.01, 0.02);
  EXPECT_NEAR(db(4300) - make_up, -3.01, 0.02);
  EXPECT_NEAR(db(30) - db(60), -12, 0.5);
  EXPECT_NEAR(db(12000) - db(6000), -12, 2.5);  // steeper towards half the rate (the bilinear transform)
  for (double hz : {300.0, 523.0, 775.0, 1000.0, 2000.0}) EXPECT_NEAR(db(hz), 0, 0.5) << hz;
  EXPECT_NEAR(f.group_delay_samples(1000), 3.89, 0.01);  // 81 microseconds
}

TEST(PcSpeaker, RendersWhatTheFilterMakesOfTheCleanSound) {
  // Notes high and low, a count changed mid-wave, the divisor for silence, off and on again, and a
  // switch-on that holds the output high (a level the high-pass lets go of). The low notes' edges swing
  // past full scale, where the sound is clipped as clean's is.
  const std::vector<SpeakerEvent> events = {
      {100, Kind::On, 0},           {3000, Kind::Divisor, 4554},    {150000, Kind::Divisor, 1139},
      {151000, Kind::Divisor, 151}, {250000, Kind::Divisor, 18},    {300000, Kind::Divisor, 65536},
      {520000, Kind::Off, 0},       {700000, Kind::On, 0},          {760000, Kind::Divisor, 3615},
      {900000, Kind::Divisor, 18},  {1000000, Kind::Divisor, 2281}, {1100000, Kind::Off, 0}};
  const std::vector<float> clean = render(SpeakerModel::Clean, events, 60000);
  ASSERT_LT(*std::max_element(clean.begin(), clean.end()), 1.0f);  // unclipped: the filter's whole input
  ASSERT_GT(*std::min_element(clean.begin(), clean.end()), -1.0f);
  const std::vector<double> expected = filtered(clean);
  const std::vector<float> pc = render(SpeakerModel::Pc, events, clean.size());
  double worst = 0;
  for (std::size_t i = 0; i < pc.size(); ++i) {
    worst = std::max(worst, std::abs(pc[i] - std::clamp(expected[i], -1.0, 1.0)));
  }
  EXPECT_LT(worst, 1e-6);
  // And it dies away after the speaker is switched off.
  for (std::size_t i = pc.size() - 1000; i < pc.size(); ++i) ASSERT_LT(std::abs(pc[i]), 1e-6) << i;
}

}  // namespace
}  // namespace korva::test
