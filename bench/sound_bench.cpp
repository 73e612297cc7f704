// SPDX-License-Identifier: GPL-2.0-or-later
// The card's tune as sound: what rendering it to a WAV costs, and how exactly the WAV holds it (note
// timing, pitch, aliasing). The measurements run once and report as counters.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "capture/wav_recorder.h"
#include "hosts/headless/headless_host.h"
#include "session/session.h"
#include "sound/speaker_renderer.h"
#include "support/card_tune.h"
#include "support/sound_analysis.h"
#include "tools/play/play_session.h"

namespace korva {
namespace {

struct Tone {
  Periods at;
  int kind, ticks, divisor;
};

struct TuneRun final : MachineObserver {
  std::vector<SpeakerEvent> events;
  std::vector<Tone> tones;
  Periods end = 0;
  void on_speaker(const SpeakerEvent& e) override { events.push_back(e); }
  void on_event(const Event& e) override {
    if (e.kind == EventKind::Tone) tones.push_back({e.at, e.tone_kind, e.ticks, e.divisor});
  }
};

// The card's 52 strings played headless, as korva-play plays them.
const TuneRun& card_tune() {
  static const TuneRun run = [] {
    TuneRun r;
    Session<HeadlessHost> session(SessionSetup{.handles = StandardHandles{false, false, [](std::string_view) {}}});
    Platform& platform = session.platform;
    platform.machine.add_observer(&r);
    PlayRuntime rt(platform);
    PlayOptions o;
    o.headless = true;
    for (std::string_view s : test::kCardTune) o.strings.emplace_back(s);
    play_program(rt, o);
    r.end = platform.machine.now();
    return r;
  }();
  return run;
}

// The tune's WAV, decoded back to samples.
std::vector<float> card_tune_wav() {
  const TuneRun& t = card_tune();
  std::string bytes;
  render_wav(t.events, t.end, [&](std::string_view b) { bytes.append(b); });
  std::vector<float> samples((bytes.size() - 44) / 2);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const auto v = static_cast<std::int16_t>(static_cast<std::uint8_t>(bytes[44 + 2 * i]) |
                                             static_cast<std::uint8_t>(bytes[45 + 2 * i]) << 8);
    samples[i] = static_cast<float>(v) / 32767.0f;
  }
  return samples;
}

double samples_of(double periods) { return periods * test::kAudioRate / kTimerHz; }

// Clean and through the pc speaker, side by side.
void BM_RenderCardTuneToWav(benchmark::State& state, SpeakerModel model) {
  const TuneRun& t = card_tune();
  std::string bytes;
  const SpeakerRenderer warm(model);  // the step tables are built once per process
  for (auto _ : state) {
    bytes.clear();
    render_wav(
        t.events, t.end, [&](std::string_view b) { bytes.append(b); }, model);
    benchmark::DoNotOptimize(bytes.data());
  }
  state.counters["audio_s"] = static_cast<double>(t.end) / kTimerHz;
  state.counters["wav_bytes"] = static_cast<double>(bytes.size());
}
BENCHMARK_CAPTURE(BM_RenderCardTuneToWav, clean, SpeakerModel::Clean)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RenderCardTuneToWav, pc, SpeakerModel::Pc)->Unit(benchmark::kMillisecond);

// Every note after the first begins after a silence: where it begins in the WAV against the tick that
// loads it, and how far apart the beginnings are against the ticks between them.
void BM_CardTuneNoteTiming(benchmark::State& state) {
  const TuneRun& t = card_tune();
  std::vector<float> wav;
  for (auto _ : state) wav = card_tune_wav();
  const std::vector<double> onsets = test::onsets(wav, 0.25f, 200);
  std::vector<Tone> notes;
  for (const Tone& x : t.tones) {
    if (x.kind == 1) notes.push_back(x);
  }
  // The first note sounds from the switch-on, with no quiet before it: onsets[i - 1] is note i + 1's.
  double lo = 1e9, hi = -1e9, worst_interval = 0, worst_pitch = 0, worst_tail = 0;
  std::size_t checked = 0;
  for (std::size_t i = 1; i < notes.size() && i - 1 < onsets.size(); ++i, ++checked) {
    const double onset = onsets[i - 1];
    const double offset = onset - samples_of(static_cast<double>(notes[i].at));
    lo = std::min(lo, offset);
    hi = std::max(hi, offset);
    if (i + 1 < notes.size() && i < onsets.size()) {
      const double expected = samples_of(static_cast<double>(notes[i + 1].at - notes[i].at));
      worst_interval = std::max(worst_interval, std::abs(onsets[i] - onset - expected));
    }
    // Pitch over the note's steady part.
    const double sounding = samples_of(notes[i].ticks * double{kFastCount});
    const auto from = static_cast<std::size_t>(onset + 64);
    const auto count = static_cast<std::size_t>(sounding - 128);
    const double hz = test::measured_frequency(wav.data() + from, count);
    worst_pitch = std::max(worst_pitch, std::abs(hz * notes[i].divisor / kTimerHz - 1));
    // The sounding part ends at the end of the half-wave in progress when the silence is loaded.
    auto last = static_cast<std::size_t>(onset + sounding + samples_of(notes[i].divisor) + 200);
    while (std::abs(wav[last]) < 0.25f) --last;
    const double tail = (static_cast<double>(last) - onset - sounding) / samples_of(notes[i].divisor / 2.0);
    worst_tail = std::max(worst_tail, tail);
  }
  state.counters["notes_checked"] = static_cast<double>(checked);
  state.counters["onset_after_tick_min_samples"] = lo;
  state.counters["onset_after_tick_max_samples"] = hi;
  state.counters["onset_interval_worst_error_samples"] = worst_interval;
  state.counters["pitch_worst_error_ppm"] = worst_pitch * 1e6;
  state.counters["sounding_tail_worst_half_waves"] = worst_tail;
}
BENCHMARK(BM_CardTuneNoteTiming)->Iterations(1)->Unit(benchmark::kMillisecond);

// Every note of the tune: the strongest component that is no harmonic of it, against its fundamental.
void BM_CardTuneAliasing(benchmark::State& state) {
  const TuneRun& t = card_tune();
  std::vector<float> wav;
  for (auto _ : state) wav = card_tune_wav();
  double worst = -1e9, best = 0;
  int notes = 0;
  for (const Tone& x : t.tones) {
    if (x.kind != 1 || x.divisor == 18) continue;
    const double from = samples_of(static_cast<double>(x.at)) + 256;
    const double length = samples_of(x.ticks * double{kFastCount}) - 512;
    std::size_t window = 1;
    while (window * 2 <= length) window *= 2;
    const double db = test::worst_inharmonic_db(wav.data() + static_cast<std::size_t>(from), window,
                                                static_cast<double>(kTimerHz) / x.divisor);
    worst = std::max(worst, db);
    best = std::min(best, db);
    ++notes;
  }
  state.counters["notes"] = notes;
  state.counters["worst_inharmonic_dB"] = worst;
  state.counters["best_inharmonic_dB"] = best;
}
BENCHMARK(BM_CardTuneAliasing)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace korva
