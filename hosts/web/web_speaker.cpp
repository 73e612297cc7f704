// SPDX-License-Identifier: GPL-2.0-or-later
#include "hosts/web/web_speaker.h"

#include "hosts/web/web_page.h"

namespace korva {
namespace {

// Long enough after the switch-off for its step to have settled (64 samples, some 1,600 periods), with
// room to spare.
constexpr Periods kSettled = kStandardCount;

}  // namespace

void WebSpeaker::on_speaker(const SpeakerEvent& event) {
  fresh_.insert(fresh_.end(),
                {static_cast<double>(event.at), static_cast<double>(event.kind), static_cast<double>(event.divisor)});
  // A divisor while the speaker is off changes nothing that is heard.
  if (event.kind == SpeakerEvent::Kind::On) on_ = true;
  if (event.kind == SpeakerEvent::Kind::Off && on_) {
    on_ = false;
    off_at_ = event.at;
  }
}

void WebSpeaker::catch_up() {
  if (fresh_.empty()) return;
  page::speaker_events(fresh_.data(), fresh_.size());
  fresh_.clear();
}

Periods WebSpeaker::silent_from() const { return on_ ? UINT64_MAX : off_at_ + kSettled; }

}  // namespace korva
