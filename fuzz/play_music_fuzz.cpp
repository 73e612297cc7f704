// SPDX-License-Identifier: GPL-2.0-or-later
// Arbitrary music strings, one after the other, through play_music on a run time that has taken the
// start-up's music steps, with a few variables for X and "=" to refer to; then the queue plays out. Every
// call returns or raises one of the interpreter's errors, every wait ends (time passes only while the
// output plays what a string queued), the ring never holds more than 38 entries, every entry's divisor is
// one that a rest or an accepted frequency gives, and no note is left half queued by a call that returns.

#include <array>
#include <vector>

#include "music/play_music.h"
#include "music/tone_output.h"
#include "runtime/watches.h"
#include "support/fuzz_support.h"

namespace {

using namespace korva;

constexpr std::size_t kMaxInput = 600;  // keeps the time a string can take, and nested plays, small
constexpr std::size_t kMaxStrings = 8;  // strings are separated by line ends
constexpr std::size_t kMaxVariableText = 24;
constexpr std::size_t kMaxEntries = ToneQueue::kRingBytes / ToneQueue::kEntryBytes;  // 38
constexpr Periods kFastTick = kFastCount;
// Far beyond what the notes of one input can last at a quick tempo, so that running out of it while
// the output is off is a wait that nothing would ever end.
constexpr Periods kTimeBudget = 600'000 * kFastTick;

struct OutOfTime {};

// Every divisor that enqueue_tone may give: the silence's, or that of a frequency from 37 Hz up.
const std::vector<bool>& valid_divisors() {
  static const std::vector<bool> valid = [] {
    std::vector<bool> v(65536, false);
    v[kSilenceDivisor] = true;
    for (std::uint32_t f = kLowestFrequencyHz; f < 32768; ++f) v[kDivisorNumerator / f] = true;
    return v;
  }();
  return valid;
}

void check_ring(const MusicRuntime& rt) {
  const std::vector<ToneEntry> entries = queued_entries(rt);
  fuzz::check(entries.size() <= kMaxEntries, "the ring holds more than 38 entries");
  for (const ToneEntry& e : entries) {
    fuzz::check(e.kind <= 1, "an entry of an unknown kind");
    fuzz::check(valid_divisors()[e.divisor], "an entry with a divisor no frequency gives");
  }
}

// Checks each entry as the tick takes it, and the ring's size on every tick that takes one.
class TickWatch final : public MachineObserver {
 public:
  explicit TickWatch(const MusicRuntime& rt) : rt_(rt) {}
  void on_event(const Event& e) override {
    if (e.kind != EventKind::Tone) return;
    fuzz::check(e.tone_kind <= 1, "the tick loaded an entry of an unknown kind");
    fuzz::check(valid_divisors()[e.divisor], "the tick loaded a divisor no frequency gives");
    fuzz::check(rt_.music.queue.bytes_used.load() <= kMaxEntries * ToneQueue::kEntryBytes,
                "the ring holds more than 38 entries");
  }

 private:
  const MusicRuntime& rt_;
};

VariableType numeric_type(std::uint8_t b) {
  constexpr std::array<VariableType, 3> kTypes = {VariableType::Integer, VariableType::Single, VariableType::Double};
  return kTypes[b % kTypes.size()];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > kMaxInput) return -1;
  fuzz::InputReader in(data, size);

  fuzz::FuzzMachine m;
  MusicRuntime& rt = m.rt;
  TickWatch watch(rt);
  m.platform.machine.add_observer(&watch);
  m.host.on_advance([](Periods now) {
    if (now > kTimeBudget) throw OutOfTime{};
  });

  // The header: how many variables of each kind, and how much stack the call finds.
  const std::uint8_t counts = in.byte();
  const std::uint8_t stack = in.byte();
  if (stack < 32) rt.stack.bytes_left = stack * 5u;  // near the nesting's limit; otherwise the full stack
  VariableTable& vars = rt.music.variables;
  // Handles are given in order: text variables first (0, 1, ...), then the numbers.
  for (int k = 0; k < (counts & 3); ++k) {
    const std::size_t n = in.byte() % (kMaxVariableText + 1);
    vars.define_text("t" + std::to_string(k) + "$", std::string(in.bytes(n)));
  }
  for (int k = 0; k < ((counts >> 2) & 3); ++k) {
    const VariableType type = numeric_type(in.byte());
    vars.define_number("n" + std::to_string(k), type, in.value<double>());
  }
  std::vector<std::string_view> strings;
  for (std::string_view rest = in.rest(); strings.size() < kMaxStrings;) {
    const std::size_t end = rest.find('\n');
    strings.push_back(rest.substr(0, end));
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }

  // The start-up's music steps, as the program takes them.
  rt.startup.timer = rt.dos.get_vector(vector::kTimer);
  reserve_tone_queue(rt);
  reset_music(rt);
  install_keyboard_watch(rt);

  const ToneQueue& q = rt.music.queue;
  try {
    MessageId id = 0;
    for (std::string_view text : strings) {
      id = fuzz::raised([&] { play_music(rt, text); },
                        {msg::kIllegalFunctionCall, msg::kTypeMismatch, msg::kOutOfMemory, msg::kOutOfStackSpace});
      check_ring(rt);
      if (id != 0) break;  // the program ends at its first error
      fuzz::check(!rt.music.state.tone_part_queued, "a call returned with half a note queued");
      fuzz::check(!rt.music.state.foreground || !tone_queue_busy(rt), "a foreground call returned while busy");
      fuzz::check(q.bytes_used.load() == 0 || q.output_on.load(), "a call returned with entries and no output");
    }
    if (id == 0) {
      // What the last strings queued plays out, and the output switches itself off.
      m.host.wait([&] { return !q.output_on.load(); }, WaitKind::Ticks);
      fuzz::check(q.bytes_used.load() == 0 && q.waiting_notes.load() == 0 && q.entry_ticks_left.load() == 0,
                  "the output switched off with entries left");
    }
    fuzz::check(release_tone_queue(rt) == 0, "the queue's block could not be given back");
    fuzz::check(!q.output_on.load() && (m.platform.machine.in(0x61) & 0x03) == 0,
                "the loudspeaker is still on after the end");
    fuzz::check(!m.platform.machine.fast_ticks_running(), "the fast tick runs on after the end");
  } catch (const OutOfTime&) {
    // Time passes in a wait only while something will end it: the output must be playing.
    fuzz::check(q.output_on.load(), "a wait went on with the output off");
  }
  return 0;
}
