// SPDX-License-Identifier: GPL-2.0-or-later
#include "music/tone_output.h"

#include <atomic>
#include <string>

#include "music/music_runtime.h"
#include "runtime/errors.h"
#include "runtime/watches.h"

namespace korva {
namespace {

constexpr std::uint8_t kSpeakerBits = 0x03;  // port 61h: gate of channel 2, speaker data
constexpr std::uint16_t kBlockParagraphs = ToneQueue::kBlockBytes / 16;

void ring_put(ToneQueue& q, std::uint8_t byte) {
  q.block[q.write_position] = byte;
  q.write_position = (q.write_position + 1) % ToneQueue::kRingBytes;
}

std::uint8_t ring_at(const ToneQueue& q, std::size_t position) { return q.block[position % ToneQueue::kRingBytes]; }

ToneEntry entry_at(const ToneQueue& q, std::size_t position) {
  ToneEntry e;
  e.kind = ring_at(q, position);
  e.ticks = static_cast<std::uint16_t>(ring_at(q, position + 1) | ring_at(q, position + 2) << 8);
  e.divisor = static_cast<std::uint16_t>(ring_at(q, position + 3) | ring_at(q, position + 4) << 8);
  return e;
}

// The switch-off that stop_tone_output and the tick share.
void switch_off(MusicRuntime& rt) {
  ToneQueue& q = rt.music.queue;
  Machine& m = rt.machine;
  const bool was_on = q.output_on.load();
  {
    InterruptsOff off(m);
    q.waiting_notes.store(0);
    q.entry_ticks_left.store(0);
    q.output_on.store(false);
    q.read_position = q.write_position;
    q.bytes_used.store(0);
  }
  m.out(0x61, static_cast<std::uint8_t>(m.in(0x61) & ~kSpeakerBits));
  {
    // The vector table is written directly, not through DOS.
    InterruptsOff off(m);
    m.set_vector(vector::kTimer, rt.startup.timer);
  }
  m.out(0x40, 0x00);  // a count of 0 means 65,536: the standard tick
  m.out(0x40, 0x00);
  if (was_on) m.emit({.kind = EventKind::Output, .on = false});
}

bool request_seen(const MusicRuntime& rt) { return (rt.watches.requests.load() & key_request::kRequestSeen) != 0; }

}  // namespace

std::uint16_t tone_ticks(std::uint16_t units) {
  const std::uint32_t t = units + units / 2u;
  return static_cast<std::uint16_t>(t > 0xFFFF ? 0xFFFF : t);
}

std::optional<std::uint16_t> tone_divisor(std::uint8_t kind, std::uint16_t frequency_hz) {
  if (kind == 0) frequency_hz = 0;  // the silence after a note sounds nothing, whatever it was given
  if (frequency_hz == 0) return kSilenceDivisor;
  // Compared as a signed value: 32,768 and above count as negative.
  if (static_cast<std::int16_t>(frequency_hz) >= static_cast<std::int16_t>(kLowestFrequencyHz)) {
    return static_cast<std::uint16_t>(kDivisorNumerator / frequency_hz);
  }
  return std::nullopt;
}

EnqueueResult enqueue_tone(MusicRuntime& rt, std::uint8_t kind, std::uint16_t units, std::uint16_t frequency_hz) {
  ToneQueue& q = rt.music.queue;
  // Tested before holding interrupts off: the tick only ever makes room.
  if (q.bytes_used.load() > ToneQueue::kFullAbove) return EnqueueResult::Full;
  const std::uint16_t ticks = tone_ticks(units);
  const std::optional<std::uint16_t> divisor = tone_divisor(kind, frequency_hz);
  if (!divisor) return EnqueueResult::Refused;
  // The whole entry and its count in one step, so that the tick never sees half an entry.
  InterruptsOff off(rt.machine);
  ring_put(q, kind);
  ring_put(q, static_cast<std::uint8_t>(ticks & 0xFF));
  ring_put(q, static_cast<std::uint8_t>(ticks >> 8));
  ring_put(q, static_cast<std::uint8_t>(*divisor & 0xFF));
  ring_put(q, static_cast<std::uint8_t>(*divisor >> 8));
  q.bytes_used.fetch_add(ToneQueue::kEntryBytes);
  q.waiting_notes.fetch_add(kind);
  return EnqueueResult::Accepted;
}

void start_tone_output(MusicRuntime& rt) {
  ToneQueue& q = rt.music.queue;
  Machine& m = rt.machine;
  InterruptsOff off(m);  // IRQ 0 masked while the handler and the timer change
  if (q.output_on.load()) return;
  q.output_on.store(true);
  rt.dos.set_vector(vector::kTimer, [&rt] { music_tick(rt); });
  // Only the count: channel 0 keeps the mode and byte order that the system gave it. The first fast
  // tick comes when the count takes over, no sooner than one fast-tick period from now.
  m.out(0x40, kFastCount & 0xFF);
  m.out(0x40, kFastCount >> 8);
  m.out(0x43, 0xB6);  // channel 2, low byte then high byte, mode 3, binary
  m.out(0x61, static_cast<std::uint8_t>(m.in(0x61) | kSpeakerBits));
  m.emit({.kind = EventKind::Output, .on = true});
}

void stop_tone_output(MusicRuntime& rt) { switch_off(rt); }

bool tone_queue_busy(const MusicRuntime& rt) {
  const ToneQueue& q = rt.music.queue;
  return (q.waiting_notes.load() | q.entry_ticks_left.load()) >= 2;
}

void wait_for_music(MusicRuntime& rt) {
  for (;;) {
    poll_keyboard_requests(rt);
    if (!tone_queue_busy(rt)) return;
    // Until the next check can come out differently: the tick changed the counters, or a key asked. The
    // output is idle enough for only one tick (the next one loads the silence), and a live host may run
    // that tick before this thread is back: an idle moment seen after any tick is kept, as a check made
    // then would have ended the wait.
    std::atomic<bool> idle_seen{false};
    rt.machine.host().wait_ticks(
        [&rt, &idle_seen] {
          if (!tone_queue_busy(rt)) idle_seen.store(true);
          return idle_seen.load() || request_seen(rt);
        },
        [&rt] { return ticks_until_tone_change(rt); });
    if (idle_seen.load()) return;
  }
}

std::uint32_t ticks_until_tone_change(const MusicRuntime& rt) {
  const ToneQueue& q = rt.music.queue;
  const std::uint16_t left = q.entry_ticks_left.load();
  // With `left` ticks to go, the entry is on its last after left - 1 ticks, and the next is taken on the
  // left-th (on the next tick when nothing sounds).
  return q.output_on.load() && left >= 2 ? left - 1u : 1u;
}

void music_tick(MusicRuntime& rt) {
  ToneQueue& q = rt.music.queue;
  Machine& m = rt.machine;
  InterruptsOff off(m);  // held already by the machine for its handlers: the take is one step
  std::uint16_t left = q.entry_ticks_left.load();
  if (left != 0) q.entry_ticks_left.store(--left);
  if (left == 0) {
    if (q.bytes_used.load() == 0) {
      switch_off(rt);
    } else {
      const ToneEntry e = entry_at(q, q.read_position);
      q.read_position = (q.read_position + ToneQueue::kEntryBytes) % ToneQueue::kRingBytes;
      q.bytes_used.fetch_sub(ToneQueue::kEntryBytes);
      if (e.kind == 1) q.waiting_notes.fetch_sub(1);
      q.entry_ticks_left.store(e.ticks);
      // Channel 2 changes to the new count at the end of its current half-wave.
      m.out(0x42, static_cast<std::uint8_t>(e.divisor & 0xFF));
      m.out(0x42, static_cast<std::uint8_t>(e.divisor >> 8));
      m.emit({.kind = EventKind::Tone, .tone_kind = e.kind, .ticks = e.ticks, .divisor = e.divisor});
    }
  }
  // Every 32nd fast tick is the system's standard tick; its handler acknowledges the interrupt itself.
  q.chain_phase = static_cast<std::uint8_t>(q.chain_phase - 8);
  if (q.chain_phase == 0) {
    if (rt.startup.timer) rt.startup.timer();
  } else {
    m.out(0x20, 0x20);
  }
}

void reserve_tone_queue(MusicRuntime& rt) {
  const Dos::AllocResult r = rt.dos.allocate(kBlockParagraphs);
  switch (r.error) {
    case DosError::None: rt.music.queue.block_segment = r.segment; return;
    case DosError::InsufficientMemory: raise_error(rt, msg::kOutOfMemory);
    case DosError::ArenaDamaged: raise_error(rt, msg::kDosMemoryArenaError);
    default: raise_error(rt, msg::kFarHeapCorrupt);
  }
}

MessageId release_tone_queue(MusicRuntime& rt) {
  stop_tone_output(rt);
  ToneQueue& q = rt.music.queue;
  if (q.block_segment == ToneQueue::kNoBlock) return 0;
  const DosError e = rt.dos.free(q.block_segment);
  q.block_segment = ToneQueue::kNoBlock;
  if (e == DosError::None) return 0;
  return e == DosError::ArenaDamaged ? msg::kDosMemoryArenaError : msg::kFarHeapCorrupt;
}

std::vector<ToneEntry> queued_entries(const MusicRuntime& rt) {
  const ToneQueue& q = rt.music.queue;
  InterruptsOff off(rt.machine);
  std::vector<ToneEntry> out;
  for (std::size_t i = 0; i < q.bytes_used.load(); i += ToneQueue::kEntryBytes) {
    out.push_back(entry_at(q, q.read_position + i));
  }
  return out;
}

}  // namespace korva
