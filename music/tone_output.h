// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The tone output: the ring that the interpreter fills, music_tick on the fast timer tick that plays it
// on timer channel 2, the busy test and the foreground wait, and the sound's start-up and end steps.

#include <cstdint>
#include <optional>
#include <vector>

#include "music/music.h"
#include "runtime/messages.h"

namespace korva {

struct MusicRuntime;

// The clock's rate as the run time rounds it (1.19318 MHz) for its divisors; the timer itself counts at kTimerHz.
inline constexpr std::uint32_t kDivisorNumerator = 1'193'180;
inline constexpr std::uint16_t kSilenceDivisor = 18;  // about 66,288 Hz, beyond hearing
inline constexpr std::uint16_t kLowestFrequencyHz = 37;

enum class EnqueueResult : std::uint8_t { Accepted, Full, Refused };

// u music units last u + floor(u / 2) ticks, at most 65,535.
std::uint16_t tone_ticks(std::uint16_t units);
// The generator's divisor for an entry; none when the frequency is refused (1 to 36 Hz, or 32,768 and up).
std::optional<std::uint16_t> tone_divisor(std::uint8_t kind, std::uint16_t frequency_hz);

EnqueueResult enqueue_tone(MusicRuntime& rt, std::uint8_t kind, std::uint16_t units, std::uint16_t frequency_hz);
void start_tone_output(MusicRuntime& rt);
void stop_tone_output(MusicRuntime& rt);
// True while the output has not nearly caught up: more than one note unbegun, or more than one tick left.
bool tone_queue_busy(const MusicRuntime& rt);
void wait_for_music(MusicRuntime& rt);
// The fast ticks that must come, at the least, before a wait on the output can end or the loudspeaker
// change: the one that leaves the entry now sounding on its last tick, or the one that takes the next entry
// (or switches the output off). Nothing that a tick does before then can be seen, so a host may sleep
// through them (Host::wait_ticks).
std::uint32_t ticks_until_tone_change(const MusicRuntime& rt);
// The fast timer tick's handler.
void music_tick(MusicRuntime& rt);

// The queue's block: reserve_tone_queue raises the start-up's error when DOS cannot give it;
// release_tone_queue stops the sound and gives it back, and names the error to report when DOS fails (0: none).
void reserve_tone_queue(MusicRuntime& rt);
MessageId release_tone_queue(MusicRuntime& rt);

// The entries in the ring, oldest first, without taking them.
std::vector<ToneEntry> queued_entries(const MusicRuntime& rt);

}  // namespace korva
