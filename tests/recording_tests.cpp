// SPDX-License-Identifier: GPL-2.0-or-later
// What a run leaves behind as it goes: the trace a line at a time, the WAV with a header that never
// claims more than the file holds, and the errors of a file that cannot be written; the screen as a PNG.

#include <gtest/gtest.h>

#include "capture/png_file.h"
#include "capture/trace_and_snapshots.h"
#include "capture/wav_recorder.h"
#include "support/harness.h"

namespace korva::test {
namespace {

// Only the kind and the stage are set; the other fields keep the defaults of Event.
Event stage_event(Stage stage) {
  Event e;
  e.kind = EventKind::Stage;
  e.stage = stage;
  return e;
}

TEST(Trace, EachEventIsInTheFileAsAWholeLineAsItHappens) {
  Harness h;
  TraceAndSnapshots trace(h.platform.machine);
  OutputFile file;
  ASSERT_EQ(file.open(h.dir.file("t.tsv")), "");
  ASSERT_EQ(trace.trace_to(std::move(file)), "");
  h.platform.machine.emit(stage_event(Stage::SetUp));
  // The trace is still open while the file is read, so the line can be there only if it was handed
  // to the system at once and not kept in a buffer.
  EXPECT_EQ(read_file(h.dir.file("t.tsv")), "0\tstage\tset_up\n");
  // Moves the machine's clock on by 100 periods, which becomes the time at the start of the next
  // line.
  h.host.delay(100);
  Event tone;
  tone.kind = EventKind::Tone;
  tone.tone_kind = 1;
  tone.ticks = 157;
  tone.divisor = 3615;
  h.platform.machine.emit(tone);
  EXPECT_EQ(read_file(h.dir.file("t.tsv")), "0\tstage\tset_up\n100\ttone\t1\t157\t3615\n");
}

TEST(Trace, AFileThatCannotTakeALineIsSaidWithTheSystemsReason) {
  Harness h;
  TraceAndSnapshots trace(h.platform.machine);
  OutputFile file;
  // This Linux device opens normally and refuses every write with "no space left", so opening and
  // handing over the file succeed and the failure appears only once lines are written.
  ASSERT_EQ(file.open("/dev/full"), "");
  ASSERT_EQ(trace.trace_to(std::move(file)), "");
  h.platform.machine.emit(stage_event(Stage::SetUp));
  h.platform.machine.emit(stage_event(Stage::LightString));
  trace.finish();
  // Two events were emitted but one message is expected: a file that has failed is reported once,
  // not for each line.
  EXPECT_EQ(trace.errors(), std::vector<std::string>{"cannot write /dev/full: No space left on device"});
}

std::uint32_t be32_at(const std::string& bytes, std::size_t at) {
  std::uint32_t v = 0;
  // PNG stores numbers with the highest byte first. The cast matters where char is signed: a byte
  // of 0x80 or more would otherwise extend its sign and overwrite the bytes already gathered.
  for (std::size_t i = 0; i < 4; ++i) v = v << 8 | static_cast<std::uint8_t>(bytes[at + i]);
  return v;
}

// Every pixel as shown, whichever colour selection, a palette with a colour twice among them; the file a
// 2-bit palette image whose pHYs chunk says the pixel is 6:5, taller than wide.
TEST(Snapshot, APngIsTheScreenAsShownInTwoBitsAPixelWithItsShape) {
  TempDir dir;
  VideoMemory memory;
  // Without the i / 80 term the bytes would repeat every 256, and 80-byte rows 16 apart would be
  // identical. With it they differ by 16, so rows that are mixed up show in the comparison.
  for (std::size_t i = 0; i < memory.bytes.size(); ++i) memory.bytes[i] = static_cast<std::uint8_t>(i * 37 + i / 80);
  for (const std::uint8_t select : {0x00, 0x02, 0x3F}) {  // the card's colours; background green as pixel 1
    const ColorSelect colors{select};
    OutputFile file;
    ASSERT_EQ(file.open(dir.file("s.png")), "");
    ASSERT_EQ(file.begin(), "");
    ASSERT_EQ(write_png_screen(file, memory, colors, 1.2), "");
    ASSERT_EQ(file.close(), "");
    const PngImage png = read_png_rgb(dir.file("s.png"));
    ASSERT_EQ(png.error, "");
    ScreenImage shown;
    // The expected pixels come from the same memory and colour selection, so the PNG is held to
    // what the screen renderer shows, not to a stored picture.
    render_screen(memory, colors, shown);
    EXPECT_EQ(png.rgb, std::vector<std::uint8_t>(shown.begin(), shown.end())) << int{select};

    const std::string bytes = read_file(dir.file("s.png"));
    // Eight bytes of signature and four of chunk length come before the name IHDR at 12. Width and
    // height take 16 to 23, which puts the bit depth at 24 and the colour type at 25.
    ASSERT_EQ(bytes.substr(12, 4), "IHDR");
    EXPECT_EQ(bytes[24], 2) << "bits a pixel";
    EXPECT_EQ(bytes[25], 3) << "a palette image";
    const std::size_t phys = bytes.find("pHYs");
    ASSERT_NE(phys, std::string::npos);
    // The two densities follow the chunk's four-letter name. A pixel 1.2 times as tall as wide
    // needs 6 across for every 5 down, and multiplying crosswise tests that ratio without
    // rounding.
    EXPECT_EQ(be32_at(bytes, phys + 4) * 5, be32_at(bytes, phys + 8) * 6) << "pixels per unit across and down";
  }
}

std::uint32_t u32_at(const std::string& bytes, std::size_t at) {
  // WAV stores the lowest byte first. The top byte is widened to unsigned before its shift,
  // because as an int a value of 0x80 or more would be shifted into the sign bit.
  return static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[at]) |
                                    static_cast<std::uint8_t>(bytes[at + 1]) << 8 |
                                    static_cast<std::uint8_t>(bytes[at + 2]) << 16 |
                                    static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[at + 3])) << 24);
}

// The header's two sizes agree with each other and claim no more than the file holds; gives the data's.
std::uint32_t checked_wav_data(const std::string& wav) {
  EXPECT_GE(wav.size(), 44u);
  // EXPECT_GE does not stop the function, so this return keeps the reads below within the string
  // and the subtraction of 44 from wrapping round.
  if (wav.size() < 44) return 0;
  EXPECT_EQ(wav.substr(0, 4), "RIFF");
  EXPECT_EQ(wav.substr(36, 4), "data");
  const std::uint32_t data = u32_at(wav, 40);
  // The RIFF size leaves out its own first eight bytes, so it is the other 36 of the header and
  // the data.
  EXPECT_EQ(u32_at(wav, 4), 36 + data);
  EXPECT_LE(data, wav.size() - 44) << "the header claims more than the file holds";
  return data;
}

// A tune of two notes and a rest, as the speaker's events.
const std::vector<SpeakerEvent> kTune = {{0, SpeakerEvent::Kind::On},
                                         {2048, SpeakerEvent::Kind::Divisor, 3615},
                                         {kTimerHz, SpeakerEvent::Kind::Divisor, 4554},
                                         {2 * kTimerHz, SpeakerEvent::Kind::Off},
                                         {3 * kTimerHz, SpeakerEvent::Kind::On},
                                         {3 * kTimerHz + 2048, SpeakerEvent::Kind::Divisor, 3043}};

TEST(Wav, TheHeaderFollowsTheSoundAsItIsWrittenAndTheEndIsTheWholeRecording) {
  Harness h;
  WavRecorder wav(h.platform.machine);
  OutputFile file;
  ASSERT_EQ(file.open(h.dir.file("w.wav")), "");
  ASSERT_EQ(wav.start(std::move(file)), "");
  EXPECT_EQ(checked_wav_data(read_file(h.dir.file("w.wav"))), 0u) << "no sound claimed before there is any";
  std::size_t next = 0;
  for (const double seconds : {0.3, 1.2, 2.0, 3.7, 4.5}) {
    SCOPED_TRACE(seconds);
    const Periods t = seconds_to_periods(seconds);
    while (next < kTune.size() && kTune[next].at < t) wav.on_speaker(kTune[next++]);
    // Events before t have to be handed over first, since the sound up to t is now rendered from
    // them; one at exactly t waits for the next round.
    wav.write_until(t);
    const std::string bytes = read_file(h.dir.file("w.wav"));
    const std::uint64_t claimed = checked_wav_data(bytes) / 2;
    EXPECT_EQ(claimed, (bytes.size() - 44) / 2) << "every piece written is claimed";
    // The recorder may hold back sound, but less than one second's worth of samples.
    EXPECT_GE(claimed + SpeakerRenderer::kSampleRate, wav_samples_until(t - 1)) << "less than a second behind";
  }
  const Periods end = seconds_to_periods(5);
  EXPECT_EQ(wav.finish(end), std::vector<std::string>{});
  std::string whole;
  render_wav(kTune, end, [&](std::string_view b) { whole.append(b); });
  // The pieces must join without a trace: a renderer that lost its state between two calls would
  // differ from the single rendering here.
  EXPECT_EQ(read_file(h.dir.file("w.wav")), whole) << "the same bytes as the sound rendered in one go";
}

TEST(Wav, AtTheFormatsLimitTheRecordingStopsWithAMessage) {
  Harness h;
  WavRecorder wav(h.platform.machine);
  OutputFile file;
  ASSERT_EQ(file.open(h.dir.file("w.wav")), "");
  // At two bytes a sample, 20,000 bytes are 10,000 samples, about 0.2 seconds at 48,000 a second.
  // That is why the message gives 0:00:00, and why the first write already passes the limit.
  ASSERT_EQ(wav.start(std::move(file), 20'000), "");  // the format's 4 GiB, made small
  for (const SpeakerEvent& e : kTune) wav.on_speaker(e);
  wav.write_until(seconds_to_periods(2));
  EXPECT_EQ(wav.finish(seconds_to_periods(4)),
            std::vector<std::string>{"the sound in " + h.dir.file("w.wav") +
                                     " stops at 0:00:00: a WAV file holds no more than 4 GiB"});
  const std::string bytes = read_file(h.dir.file("w.wav"));
  // The file is filled exactly to the limit, and neither the rest of that write nor finish() adds
  // anything after it.
  EXPECT_EQ(bytes.size(), 44u + 20'000);
  EXPECT_EQ(checked_wav_data(bytes), 20'000u);
}

TEST(Wav, AFileThatCannotTakeTheSoundIsSaidWithTheSystemsReason) {
  Harness h;
  WavRecorder wav(h.platform.machine);
  OutputFile file;
  ASSERT_EQ(file.open("/dev/full"), "");
  ASSERT_EQ(wav.start(std::move(file)), "");
  for (const SpeakerEvent& e : kTune) wav.on_speaker(e);
  // The failure is not returned by start() but kept until finish(), which gives it once.
  EXPECT_EQ(wav.finish(seconds_to_periods(4)),
            std::vector<std::string>{"cannot write /dev/full: No space left on device"});
}

}  // namespace
}  // namespace korva::test
