// SPDX-License-Identifier: GPL-2.0-or-later
#include "hosts/web/web_speaker.h"

#include <algorithm>

#include "hosts/web/web_page.h"
#include "sound/speaker_renderer.h"

namespace korva {
namespace {

// The most handed over at once: a wait in silence sleeps a standard tick (55 ms, 2,637 samples).
constexpr std::size_t kBlock = 4096;

}  // namespace

WebSpeaker::WebSpeaker(SpeakerModel model) : renderer_(std::make_unique<SpeakerRenderer>(model)), block_(kBlock) {}

WebSpeaker::~WebSpeaker() = default;

void WebSpeaker::on_speaker(const SpeakerEvent& event) { renderer_->push(event); }

bool WebSpeaker::silent() const { return renderer_->silent(); }

void WebSpeaker::catch_up(Periods now) {
  const std::uint64_t due = now * SpeakerRenderer::kSampleRate / kTimerHz;
  while (samples_ < due) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(due - samples_, kBlock));
    renderer_->render(block_.data(), n);
    page::play(block_.data(), n);
    samples_ += n;
  }
}

}  // namespace korva
