// SPDX-License-Identifier: GPL-2.0-or-later
// The loudspeaker's renderer as a small WebAssembly module of its own, for the page's audio worklet: the
// very renderer that the WAV records through, fed the machine's speaker events, so that the worklet plays
// the WAV's samples. Plain C functions over one renderer, its memory exported; no runtime around it.

#include <cstdint>
#include <optional>

#include "platform/machine.h"
#include "sound/speaker_model.h"
#include "sound/speaker_renderer.h"

namespace {

// The most samples one call renders: a few render quanta at any rate the worklet meets.
constexpr int kMostSamples = 4096;

std::optional<korva::SpeakerRenderer> renderer;
float samples[kMostSamples];

}  // namespace

extern "C" {

// A new renderer at sample 0, the speaker off: model 0 is the clean sound, 1 the pc speaker.
__attribute__((export_name("korva_speaker_start"))) void korva_speaker_start(int model) {
  renderer.emplace(model == 1 ? korva::SpeakerModel::Pc : korva::SpeakerModel::Clean);
}

// A speaker event, in time order: `at` in clock periods (whole numbers, exact in a double far beyond any
// run), `kind` 0 divisor, 1 on, 2 off, as the machine's events are numbered.
__attribute__((export_name("korva_speaker_push"))) void korva_speaker_push(double at, int kind, double divisor) {
  if (!renderer || kind < 0 || kind > 2 || !(at >= 0)) return;
  korva::SpeakerEvent e;
  e.at = static_cast<korva::Periods>(at);
  e.kind = static_cast<korva::SpeakerEvent::Kind>(kind);
  e.divisor = divisor >= 1 && divisor <= 65536 ? static_cast<std::uint32_t>(divisor) : 65536;
  renderer->push(e);
}

// Renders the next `count` samples (at most 4,096; fewer are not rendered) and gives where they are in
// the module's memory, or 0.
__attribute__((export_name("korva_speaker_render"))) float* korva_speaker_render(int count) {
  if (!renderer || count < 0 || count > kMostSamples) return nullptr;
  renderer->render(samples, static_cast<std::size_t>(count));
  return samples;
}

// True when nothing sounds and nothing is still to come of what was heard.
__attribute__((export_name("korva_speaker_silent"))) int korva_speaker_silent() {
  return renderer && renderer->silent() ? 1 : 0;
}
}
