// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The loudspeaker played in the page: the machine's speaker events, rendered by the same renderer as the
// WAV's and the window's, band-limited at 48,000 Hz, exactly up to the clock each time the card sleeps
// (every event up to then has come: the interrupts that were due have been raised), and handed to the
// page, whose audio worklet plays them. Sample n stands for clock time n * 1,193,182 / 48,000 periods.

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/machine.h"
#include "sound/speaker_model.h"

namespace korva {

class SpeakerRenderer;

class WebSpeaker final : public MachineObserver {
 public:
  explicit WebSpeaker(SpeakerModel model = SpeakerModel::Clean);
  ~WebSpeaker() override;
  WebSpeaker(const WebSpeaker&) = delete;
  WebSpeaker& operator=(const WebSpeaker&) = delete;

  void on_speaker(const SpeakerEvent& event) override;

  // Renders every sample up to clock time `now` and hands them to the page.
  void catch_up(Periods now);

  std::uint64_t samples() const { return samples_; }
  // Nothing sounds and nothing is still to come of what was heard.
  bool silent() const;

 private:
  std::unique_ptr<SpeakerRenderer> renderer_;
  std::uint64_t samples_ = 0;
  std::vector<float> block_;
};

}  // namespace korva
