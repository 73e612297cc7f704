// SPDX-License-Identifier: GPL-2.0-or-later
// The light string's drawing cost: one call of draw_lights (twenty placements, twenty random numbers),
// and the twenty placements alone.

#include <benchmark/benchmark.h>

#include "card/card.h"
#include "card/card_runtime.h"
#include "hosts/headless/headless_host.h"
#include "platform/platform.h"
#include "screen/blocks.h"
#include "screen/screen_mode.h"
#include "session/session.h"

namespace korva {
namespace {

// A headless machine in the graphics mode with the card's three frames captured from a patterned screen.
struct LitScreen {
  LitScreen()
      : session(SessionSetup{.handles = StandardHandles{true, true, [](std::string_view) {}}}), rt(session.platform) {
    Platform& platform = session.platform;
    set_screen_mode(rt, 1);
    VideoMemory& m = platform.machine.video().memory;
    for (std::size_t i = 0; i < m.bytes.size(); ++i) m.bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 80 * 3);
    for (std::int16_t c = 0; c < 3; ++c) {
      capture_block(rt, absolute(static_cast<std::int16_t>(5 * c), 0), relative(5, 7), rt.card.frames, 16 * c);
    }
  }
  Session<HeadlessHost> session;
  CardRuntime rt;
};

void BM_DrawLights(benchmark::State& state) {
  LitScreen s;
  for (auto _ : state) {
    draw_lights(s.rt);
    benchmark::DoNotOptimize(s.session.platform.machine.video().memory.bytes.data());
  }
  state.SetItemsProcessed(state.iterations() * 20);  // per light
}
BENCHMARK(BM_DrawLights);

void BM_TwentyPlacements(benchmark::State& state) {
  LitScreen s;
  for (auto _ : state) {
    for (int k = 0; k < 20; ++k) {
      place_block(s.rt, absolute_single(static_cast<float>(16 * k + 5), 0), s.rt.card.frames, 16 * (k % 3),
                  BlockAction::ExclusiveOr);
    }
    benchmark::DoNotOptimize(s.session.platform.machine.video().memory.bytes.data());
  }
  state.SetItemsProcessed(state.iterations() * 20);  // per placement
}
BENCHMARK(BM_TwentyPlacements);

}  // namespace
}  // namespace korva
