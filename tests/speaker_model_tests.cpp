// SPDX-License-Identifier: GPL-2.0-or-later
// The pc speaker model: the filter it is, rendered exactly as that filter would play the clean sound,
// and heard through korva-play against clean: the bass and the highs down, the middle as loud, every note
// where it was.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "sound/speaker_model.h"
#include "sound/speaker_renderer.h"
#include "support/harness.h"
#include "support/sound_analysis.h"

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
  EXPECT_NEAR(make_up, 0.31 + PcSpeakerFilter::kHeadroomDb, 0.02);  // loudness matched, less the headroom
  // Each corner 3 dB down; an octave beyond it 12 dB more, as second order falls.
  EXPECT_NEAR(db(120) - make_up, -3.01, 0.02);
  EXPECT_NEAR(db(4300) - make_up, -3.01, 0.02);
  EXPECT_NEAR(db(30) - db(60), -12, 0.5);
  EXPECT_NEAR(db(12000) - db(6000), -12, 2.5);  // steeper towards half the rate (the bilinear transform)
  for (double hz : {300.0, 523.0, 775.0, 1000.0, 2000.0}) EXPECT_NEAR(db(hz), PcSpeakerFilter::kHeadroomDb, 0.5) << hz;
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

// korva-play's sound of one run, clean or through the pc speaker, with the notes' divisors from its trace.
struct Played {
  std::vector<float> samples;
  std::string wav;
  std::vector<std::uint32_t> divisors;  // of the notes, in order
  std::vector<double> starts;           // the sample each note's tick stands at
};

Played play(const std::string& speaker, const std::string& strings) {
  TempDir dir;
  const std::string option = speaker.empty() ? "" : " --speaker " + speaker;
  const CommandResult r = run_command(
      "'" + bin("korva-play") + "' --headless --trace t.tsv --wav t.wav" + option + " " + strings, dir.path());
  EXPECT_EQ(r.status, 0) << r.err;
  Played p;
  p.wav = read_file(dir.file("t.wav"));
  p.samples = wav_samples(p.wav);
  std::istringstream trace(read_file(dir.file("t.tsv")));
  std::string pit, event, kind, ticks, divisor;
  while (std::getline(trace, pit, '\t') && std::getline(trace, event, '\t')) {
    if (event == "tone" && std::getline(trace, kind, '\t') && std::getline(trace, ticks, '\t') &&
        std::getline(trace, divisor) && kind == "1" && divisor != "18") {  // 18: a rest
      p.divisors.push_back(static_cast<std::uint32_t>(std::stoul(divisor)));
      p.starts.push_back(static_cast<double>(std::stoull(pit)) * kAudioRate / kTimerHz);
    } else if (event != "tone") {
      std::getline(trace, event);
    }
  }
  return p;
}

double hz_of(std::uint32_t divisor) { return static_cast<double>(kTimerHz) / divisor; }

// One note of a second, heard from 0.2 s to 0.7 s: steady, its start long past.
struct Note {
  Played clean, pc;
  double hz = 0;
  explicit Note(const std::string& note) {
    const std::string strings = "'t120 l2 mn " + note + "'";
    clean = play("clean", strings);
    pc = play("pc", strings);
    EXPECT_EQ(clean.divisors.size(), 1u);
    hz = clean.divisors.empty() ? 1 : hz_of(clean.divisors[0]);
  }
  static constexpr std::size_t kFrom = 9600, kCount = 24000;
  double level_change_db(double at_hz) const {
    return level_db(pc.samples.data() + kFrom, kCount, at_hz) - level_db(clean.samples.data() + kFrom, kCount, at_hz);
  }
  double loudness_change_db() const {
    return rms_db(pc.samples.data() + kFrom, kCount) - rms_db(clean.samples.data() + kFrom, kCount);
  }
};

TEST(PcSpeaker, TheLowestNotesLoseTheirFundamental) {
  struct Case {
    const char* note;
    double at_least_db;  // quieter
  };
  for (const Case& c : {Case{"o0 c", 6}, Case{"o0 d", 6}}) {
    SCOPED_TRACE(c.note);
    const Note n(c.note);
    EXPECT_LT(n.hz, 75);
    EXPECT_LE(n.level_change_db(n.hz), -c.at_least_db);
  }
}

TEST(PcSpeaker, HarmonicsAbove8kHzAreAtLeast9dBQuieter) {
  struct Case {
    const char* note;
    int harmonic;
  };
  for (const Case& c : {Case{"o3 a", 11}, Case{"o4 c", 9}, Case{"o5 c", 5}, Case{"o6 c", 3}}) {
    SCOPED_TRACE(c.note);
    const Note n(c.note);
    const double at = n.hz * c.harmonic;
    EXPECT_GT(at, 8000);
    EXPECT_LE(n.level_change_db(at), -9) << at << " Hz";
  }
}

TEST(PcSpeaker, NotesFrom300HzTo2kHzAreAsLoudAsCleanLessTheHeadroom) {
  for (const char* note : {"o2 e", "o3 c", "o3 a", "o4 e", "o4 b"}) {
    SCOPED_TRACE(note);
    const Note n(note);
    EXPECT_GE(n.hz, 300);
    EXPECT_LE(n.hz, 2000);
    EXPECT_NEAR(n.loudness_change_db(), PcSpeakerFilter::kHeadroomDb, 1);
    EXPECT_NEAR(n.level_change_db(n.hz), PcSpeakerFilter::kHeadroomDb, 1);
  }
}

TEST(PcSpeaker, NotesBeginWhereTheyDidWithinTheFiltersGroupDelay) {
  // Low, middle and high notes, each after a rest long enough for the high-pass to come to rest; the first
  // too, since the output's switch-on holds the speaker out until the first tick.
  const std::string strings = "'t120 l8 mn p8 o1 a p8 o2 c p8 o3 e p8 o4 g p8 o5 c p8 o0 c p8 o6 e'";
  const Played clean = play("clean", strings), pc = play("pc", strings);
  ASSERT_EQ(clean.starts.size(), 7u);
  ASSERT_EQ(pc.starts, clean.starts);
  // A note's onset: where its sound first reaches a quarter of full scale, after quiet, from its tick on.
  const auto onset_of = [](const Played& p, double start) {
    const std::vector<double> all = onsets(p.samples, 0.25f, 200);
    const auto at = std::lower_bound(all.begin(), all.end(), start);
    return at == all.end() ? -1.0 : *at;
  };
  const double delay = pc_speaker_filter().group_delay_samples(1000);
  for (std::size_t i = 0; i < clean.starts.size(); ++i) {
    SCOPED_TRACE(i);
    const double before = onset_of(clean, clean.starts[i]), after = onset_of(pc, clean.starts[i]);
    EXPECT_NEAR(before - clean.starts[i], 3.4, 1.5);  // the band-limited step's own rise
    EXPECT_GE(after - before, 0);
    EXPECT_LE(after - before, delay);
  }
  EXPECT_EQ(pc.samples.size(), clean.samples.size());
}

std::uint64_t fnv1a(const std::string& bytes) {
  std::uint64_t h = 0xcbf29ce484222325;
  for (const char c : bytes) h = (h ^ static_cast<std::uint8_t>(c)) * 0x100000001b3;
  return h;
}

TEST(PcSpeaker, CleanIsTheDefaultAndSoundsAsItAlwaysHas) {
  const std::string strings = "'t200l4o2mn e e l2e' 'o0 c o6 b'";
  const Played clean = play("clean", strings), plain = play("", strings);
  EXPECT_EQ(clean.wav, plain.wav);
  EXPECT_EQ(fnv1a(clean.wav), 0xbe611ee2f74e28bdu);  // the bytes of the WAV before there was a choice
  EXPECT_EQ(clean.wav.size(), 239794u);
}

TEST(PcSpeaker, KorvaPlaysTheSameCardThroughEitherSpeaker) {
  TempDir dir;
  dir.write("screen1.bsv", picture_file(0xB800, 0, pattern_bank(0)));
  dir.write("screen2.bsv", picture_file(0xB800, 0x2000, pattern_bank(1)));
  const auto korva = [&](const std::string& speaker) {
    const CommandResult r = run_command("'" + bin("korva") + "' --headless --speaker " + speaker + " --trace " +
                                            speaker + ".tsv --wav " + speaker + ".wav",
                                        dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
  };
  korva("clean");
  korva("pc");
  EXPECT_EQ(read_file(dir.file("pc.tsv")), read_file(dir.file("clean.tsv")));  // the same events at the same times
  const std::string clean = read_file(dir.file("clean.wav")), pc = read_file(dir.file("pc.wav"));
  EXPECT_EQ(pc.size(), clean.size());
  EXPECT_EQ(pc.substr(0, 44), clean.substr(0, 44));
  EXPECT_NE(pc, clean);
  // The card's own tune peaks at -1 dBFS or lower through the pc speaker: nothing is clipped.
  int peak = 0;
  for (std::size_t i = 44; i + 1 < pc.size(); i += 2) {
    peak = std::max(peak, std::abs(static_cast<std::int16_t>(static_cast<unsigned char>(pc[i]) |
                                                             static_cast<unsigned char>(pc[i + 1]) << 8)));
  }
  std::printf("the card through the pc speaker peaks at %.2f dBFS\n", 20 * std::log10(peak / 32768.0));
  EXPECT_LE(peak, static_cast<int>(32768 * std::pow(10, -1.0 / 20)));
  EXPECT_GT(peak, 16384);  // and is not made quiet for it
}

TEST(PcSpeaker, BothProgramsOfferTheChoiceAndRefuseAnyOther) {
  TempDir dir;
  for (const char* program : {"korva", "korva-play"}) {
    SCOPED_TRACE(program);
    const CommandResult help = run_command("'" + bin(program) + "' --help", dir.path());
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("--speaker MODEL"), std::string::npos);
    EXPECT_NE(help.out.find("clean (the default)"), std::string::npos);
    const CommandResult r = run_command("'" + bin(program) + "' --headless --speaker loud c", dir.path());
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("--speaker takes clean or pc, not 'loud'"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
    const CommandResult none = run_command("'" + bin(program) + "' --headless --speaker", dir.path());
    EXPECT_EQ(none.status, 2);
    EXPECT_NE(none.err.find("--speaker needs a value"), std::string::npos) << none.err;
  }
}

}  // namespace
}  // namespace korva::test
