// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The loudspeaker played in the page: the machine's speaker events (a few a note: the switch on and off,
// each new divisor), handed to the page as they come, each stamped with its clock time. The page's audio
// worklet renders them through the same renderer as the WAV's, built as a module of its own, a little
// behind the clock: every event up to the clock has come by the time the card sleeps (the interrupts that
// were due have been raised), so the worklet has each one before its samples are due.

#include <cstdint>
#include <vector>

#include "platform/machine.h"

namespace korva {

class WebSpeaker final : public MachineObserver {
 public:
  void on_speaker(const SpeakerEvent& event) override;

  // Hands the events that came since the last call to the page.
  void catch_up();

  // The clock time from which nothing sounds, and nothing is still to come of what was heard, unless
  // another event comes: the speaker has been switched off long enough for its last step to settle.
  // UINT64_MAX while it is on, even with a square too high to hear: the page does not rest in that.
  Periods silent_from() const;

 private:
  std::vector<double> fresh_;  // at, kind, divisor of each event not yet handed over
  bool on_ = false;
  Periods off_at_ = 0;
};

}  // namespace korva
