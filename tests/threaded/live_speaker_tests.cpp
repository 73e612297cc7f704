// SPDX-License-Identifier: GPL-2.0-or-later
// The loudspeaker played live: each buffer ending at the clock, rendered from the events' own times, with
// an audio device that asks for its buffers with jitter and at a rate of its own; the interrupts of each
// buffer's span delivered before it is rendered, and the device paused after a silence.

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "hosts/live/live_speaker.h"
#include "sound/speaker_renderer.h"

namespace korva {
namespace {

constexpr std::size_t kBuffer = 256;
constexpr double kSamplePeriods = static_cast<double>(kTimerHz) / LiveSpeaker::kSampleRate;

// A device that plays `seconds` of sound in buffers of kBuffer samples, asking for each when the one
// before has played (its clock runs `rate` times as fast as the machine's), `jitter` late at random.
struct Device {
  double rate = 1.0;
  double jitter_ms = 0;
  std::vector<float> played;
  std::vector<Periods> asked_at;  // the clock when each buffer was asked for

  void run(LiveSpeaker& speaker, double seconds, const std::vector<SpeakerEvent>& events) {
    std::mt19937 random(7);
    std::uniform_real_distribution<double> late(0, jitter_ms);
    std::size_t next_event = 0;
    const std::size_t buffers = static_cast<std::size_t>(seconds * LiveSpeaker::kSampleRate / kBuffer);
    std::vector<float> buffer(kBuffer);
    for (std::size_t b = 0; b < buffers; ++b) {
      const double at_s = static_cast<double>(b * kBuffer) / LiveSpeaker::kSampleRate / rate + late(random) / 1000;
      const Periods now = seconds_to_periods(at_s);
      // The machine's events reach the speaker as they happen.
      while (next_event < events.size() && events[next_event].at <= now) speaker.on_speaker(events[next_event++]);
      speaker.fill(buffer.data(), kBuffer, now, true);
      played.insert(played.end(), buffer.begin(), buffer.end());
      asked_at.push_back(now);
    }
  }
};

std::vector<SpeakerEvent> tone(double from_s, double to_s, std::uint32_t divisor) {
  return {{seconds_to_periods(from_s), SpeakerEvent::Kind::Divisor, divisor},
          {seconds_to_periods(from_s), SpeakerEvent::Kind::On, 0},
          {seconds_to_periods(to_s), SpeakerEvent::Kind::Off, 0}};
}

// The first and last samples louder than a whisper.
std::pair<std::size_t, std::size_t> sounding(const std::vector<float>& s) {
  std::size_t first = s.size(), last = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (std::fabs(s[i]) > 0.02f) {
      first = std::min(first, i);
      last = i;
    }
  }
  return {first, last};
}

// The host's side as the speaker sees it: delivering a span's interrupts makes the events due in it
// happen, and a wish to pause is kept. While paused, the device does not call; the events then happen
// as the clock reaches them, as the tick thread would deliver them.
struct ScriptedClock final : SoundClock {
  explicit ScriptedClock(std::vector<SpeakerEvent> events) : script(std::move(events)) {}
  void deliver_before(Periods until) override {
    spans.push_back(until);
    happen_before(until);
  }
  void want_pause(bool pause) override {
    wishes.push_back({now, pause});
    paused = pause;
  }
  void happen_before(Periods until) {
    while (next < script.size() && script[next].at < until) speaker->on_speaker(script[next++]);
  }

  LiveSpeaker* speaker = nullptr;
  std::vector<SpeakerEvent> script;
  std::size_t next = 0;
  Periods now = 0;
  std::vector<Periods> spans;                    // each call's `until`
  std::vector<std::pair<Periods, bool>> wishes;  // the clock at each wish, and what was wished
  bool paused = false;
};

// The clock's seconds when a device asks for its buffer `b`: here every kBuffer samples of the clock.
using AskedAt = double (*)(std::size_t b);
double every_buffer(std::size_t b) { return static_cast<double>(b * kBuffer) / LiveSpeaker::kSampleRate; }

// A device that asks for its buffers at `asked_at`, except while paused; gives each buffer played with
// the clock at which it was asked for.
std::vector<std::pair<Periods, std::vector<float>>> play_with(ScriptedClock& clock, LiveSpeaker& speaker,
                                                              double seconds, AskedAt asked_at = every_buffer) {
  clock.speaker = &speaker;
  std::vector<std::pair<Periods, std::vector<float>>> played;
  std::vector<float> buffer(kBuffer);
  for (std::size_t b = 0; b < static_cast<std::size_t>(seconds * LiveSpeaker::kSampleRate / kBuffer); ++b) {
    clock.now = seconds_to_periods(asked_at(b));
    if (clock.paused) clock.happen_before(clock.now + 1);
    if (clock.paused) continue;
    speaker.fill(buffer.data(), kBuffer, clock.now, true);
    played.emplace_back(clock.now, buffer);
  }
  return played;
}

TEST(LiveSpeaker, EachBufferEndsAtTheClockWithTheEventsOfItsSpan) {
  ScriptedClock clock(tone(0.5, 1.5, 2711));
  LiveSpeaker speaker(1.0f, SpeakerModel::Clean, &clock);
  const auto played = play_with(clock, speaker, 2.0);
  ASSERT_EQ(clock.spans.size(), played.size());
  for (std::size_t i = 0; i < played.size(); ++i) {
    // The span delivered is the buffer's own, to the sample: it ends where the clock stands.
    EXPECT_NEAR(static_cast<double>(clock.spans[i]), static_cast<double>(played[i].first), kSamplePeriods) << i;
  }
  // The tone is in the buffer whose span holds its start, at its place there: no margin, no lag but the
  // buffer's own length.
  const Periods start = seconds_to_periods(0.5);
  std::size_t b = 0;
  while (played[b].first < start) ++b;
  const auto [first, last] = sounding(played[b].second);
  ASSERT_LT(first, kBuffer);
  const double at = static_cast<double>(played[b].first) - (kBuffer - static_cast<double>(first)) * kSamplePeriods;
  EXPECT_NEAR(at, static_cast<double>(start), 5 * kSamplePeriods);  // the step's rise comes 3.4 samples after it
  EXPECT_LE(periods_to_seconds(speaker.largest_lag()), static_cast<double>(kBuffer) / LiveSpeaker::kSampleRate);
}

TEST(LiveSpeaker, ADeviceThatCallsEarlyOrInBurstsNeverHasTheMachineRunAheadOfTheClock) {
  struct Case {
    const char* device;
    AskedAt asked_at;
    double rate;  // samples the device plays in a second of the clock, by 48,000
  };
  const Case cases[] = {
      {"5 % fast", [](std::size_t b) { return every_buffer(b) / 1.05; }, 1.05},
      {"in pairs", [](std::size_t b) { return every_buffer(b / 2 * 2); }, 1.0},
      {"in fours", [](std::size_t b) { return every_buffer(b / 4 * 4); }, 1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.device);
    ScriptedClock clock(tone(0.5, 1.5, 2711));
    LiveSpeaker speaker(1.0f, SpeakerModel::Clean, &clock);
    const auto played = play_with(clock, speaker, 2.0, c.asked_at);
    ASSERT_EQ(clock.spans.size(), played.size());
    Periods ahead = 0;  // the most any span ran past the clock at its call
    for (std::size_t i = 0; i < played.size(); ++i) {
      if (clock.spans[i] > played[i].first + 1) ahead = std::max(ahead, clock.spans[i] - (played[i].first + 1));
    }
    EXPECT_EQ(ahead, 0u);
    // The tone is still heard, and for as long as its events say (a fast device's extra samples silent).
    std::vector<float> all;
    for (const auto& [asked, samples] : played) all.insert(all.end(), samples.begin(), samples.end());
    const auto [first, last] = sounding(all);
    ASSERT_LT(first, all.size());
    EXPECT_NEAR(static_cast<double>(last - first) / LiveSpeaker::kSampleRate, c.rate, 0.02);
  }
}

TEST(LiveSpeaker, AShortSilencePausesTheDeviceAndTheNextSoundResumesItCleanly) {
  std::vector<SpeakerEvent> events = tone(0.1, 0.4, 2711);  // before a silence from the start would pause
  const std::vector<SpeakerEvent> second = tone(2.0, 2.2, 2711);
  events.insert(events.end(), second.begin(), second.end());
  ScriptedClock clock(events);
  LiveSpeaker speaker(1.0f, SpeakerModel::Clean, &clock);
  const auto played = play_with(clock, speaker, 3.0);
  // Paused once the first tone has been silent a while, resumed by the second, paused after it again.
  ASSERT_EQ(clock.wishes.size(), 3u);
  EXPECT_TRUE(clock.wishes[0].second);
  EXPECT_GE(clock.wishes[0].first, seconds_to_periods(0.4) + LiveSpeaker::kPauseAfter);
  EXPECT_LE(clock.wishes[0].first, seconds_to_periods(0.4) + LiveSpeaker::kPauseAfter + seconds_to_periods(0.02));
  EXPECT_FALSE(clock.wishes[1].second);
  EXPECT_GE(clock.wishes[1].first, seconds_to_periods(2.0));
  EXPECT_LE(clock.wishes[1].first, seconds_to_periods(2.0) + 2 * kBuffer * kSamplePeriods);
  EXPECT_TRUE(clock.wishes[2].second);

  // After the pause: silent up to the tone's start, which sounds where the clock says; nothing of the
  // pause is heard, and nothing jumps before the tone.
  std::size_t b = 0;
  while (played[b].first < seconds_to_periods(1.0)) ++b;
  EXPECT_EQ(played[b - 1].second, std::vector<float>(kBuffer, 0.0f)) << "the last buffer before the pause";
  EXPECT_GE(played[b].first, seconds_to_periods(2.0));
  for (; b < played.size() && sounding(played[b].second).first == kBuffer; ++b) {
    EXPECT_EQ(played[b].second, std::vector<float>(kBuffer, 0.0f)) << b;
  }
  ASSERT_LT(b, played.size());
  const auto& [asked, samples] = played[b];
  const std::size_t first = sounding(samples).first;
  const double at = static_cast<double>(asked) - (kBuffer - static_cast<double>(first)) * kSamplePeriods;
  EXPECT_NEAR(at, static_cast<double>(seconds_to_periods(2.0)), 5 * kSamplePeriods);
  EXPECT_LE(asked, seconds_to_periods(2.0) + 2 * kBuffer * kSamplePeriods);
  for (std::size_t i = 0; i + 4 < first; ++i) EXPECT_EQ(samples[i], 0.0f) << i;
}

TEST(LiveSpeaker, PlaysTheToneItsEventsTimeAFixedLatencyBehindTheClock) {
  for (const double jitter_ms : {0.0, 3.0}) {
    LiveSpeaker speaker(1.0f);
    Device device;
    device.jitter_ms = jitter_ms;
    device.run(speaker, 2.0, tone(0.5, 1.5, 2711));  // 440 Hz for one second
    const auto [first, last] = sounding(device.played);
    ASSERT_LT(first, device.played.size()) << jitter_ms;
    // Where the device played it, against when the clock said it: the latency.
    const double starts_s = static_cast<double>(first) / LiveSpeaker::kSampleRate;
    const double lag_ms = (starts_s - 0.5) * 1000;
    std::printf("jitter %.0f ms: the tone starts %.2f ms behind the clock, lasts %.4f s; largest lag %.2f ms\n",
                jitter_ms, lag_ms, static_cast<double>(last - first) / LiveSpeaker::kSampleRate,
                periods_to_seconds(speaker.largest_lag()) * 1000);
    EXPECT_GE(lag_ms, 0) << jitter_ms;
    EXPECT_LE(lag_ms, 20) << jitter_ms;
    // Its length comes from the events, not from when the device asked.
    EXPECT_NEAR(static_cast<double>(last - first) / LiveSpeaker::kSampleRate, 1.0, 0.002) << jitter_ms;
    EXPECT_LE(periods_to_seconds(speaker.largest_lag()), 0.030) << jitter_ms;
  }
}

TEST(LiveSpeaker, ADeviceRunningFastOrSlowIsKeptNearTheClock) {
  for (const double rate : {0.99, 1.01}) {  // 1%: far more than any real device drifts
    LiveSpeaker speaker(1.0f);
    Device device;
    device.rate = rate;
    std::vector<SpeakerEvent> events;
    for (int i = 0; i < 8; ++i) {
      const auto t = tone(1.0 + i, 1.5 + i, 2711);
      events.insert(events.end(), t.begin(), t.end());
    }
    device.run(speaker, 9.7, events);
    // The last tone, at 8.0 s of clock time, still starts a small latency behind it.
    // The device's clock runs `rate` times as fast: it is at 7.9 r seconds when the machine is at 7.9.
    const double tail_from = 7.9 * rate * LiveSpeaker::kSampleRate;
    std::vector<float> tail(device.played.begin() + static_cast<std::ptrdiff_t>(tail_from), device.played.end());
    const auto [first, last] = sounding(tail);
    ASSERT_LT(first, tail.size()) << rate;
    const double device_s = (tail_from + static_cast<double>(first)) / LiveSpeaker::kSampleRate;
    const double lag_ms = (device_s / rate - 8.0) * 1000;  // in the machine's time
    EXPECT_GE(lag_ms, -1) << rate;
    EXPECT_LE(lag_ms, 25) << rate;
    std::printf("device at %.2f times the clock's rate: the last tone starts %.2f ms behind the clock\n", rate, lag_ms);
    EXPECT_LE(periods_to_seconds(speaker.largest_lag()), 0.030) << rate;
  }
}

TEST(LiveSpeaker, CutSilencesAtOnce) {
  LiveSpeaker speaker(1.0f);
  std::vector<SpeakerEvent> events = tone(0.1, 10.0, 2711);
  Device device;
  device.run(speaker, 0.5, events);
  speaker.cut();
  std::vector<float> buffer(kBuffer, 1.0f);
  speaker.fill(buffer.data(), kBuffer, seconds_to_periods(0.51), true);
  EXPECT_EQ(buffer, std::vector<float>(kBuffer, 0.0f));
}

TEST(LiveSpeaker, BeforeTheClockStartsThereIsSilence) {
  LiveSpeaker speaker(1.0f);
  speaker.on_speaker({0, SpeakerEvent::Kind::On, 0});
  std::vector<float> buffer(kBuffer, 1.0f);
  speaker.fill(buffer.data(), kBuffer, 0, false);
  EXPECT_EQ(buffer, std::vector<float>(kBuffer, 0.0f));
}

TEST(LiveSpeaker, TheVolumeScalesTheSound) {
  LiveSpeaker loud(1.0f), quiet(0.25f);
  Device a, b;
  a.run(loud, 1.0, tone(0.2, 0.8, 2711));
  b.run(quiet, 1.0, tone(0.2, 0.8, 2711));
  ASSERT_EQ(a.played.size(), b.played.size());
  for (std::size_t i = 0; i < a.played.size(); i += 97) EXPECT_NEAR(b.played[i], a.played[i] * 0.25f, 1e-6f) << i;
}

TEST(LiveSpeaker, PlaysTheSpeakerModelItIsGiven) {
  const std::vector<SpeakerEvent> events = tone(0.2, 0.8, 9000);
  for (SpeakerModel model : {SpeakerModel::Clean, SpeakerModel::Pc}) {
    SCOPED_TRACE(model == SpeakerModel::Pc ? "pc" : "clean");
    LiveSpeaker speaker(1.0f, model);
    Device device;
    device.run(speaker, 1.0, events);
    SpeakerRenderer renderer(model);
    for (const SpeakerEvent& e : events) renderer.push(e);
    std::vector<float> rendered(device.played.size());
    renderer.render(rendered.data(), rendered.size());
    // The same samples, a fixed latency later.
    const std::size_t live = sounding(device.played).first, own = sounding(rendered).first;
    ASSERT_LT(live, device.played.size());
    ASSERT_GE(live, own);
    const std::size_t count = LiveSpeaker::kSampleRate / 2;
    ASSERT_LE(live + count, device.played.size());
    EXPECT_TRUE(std::equal(rendered.begin() + own, rendered.begin() + own + count, device.played.begin() + live));
  }
}

}  // namespace
}  // namespace korva
