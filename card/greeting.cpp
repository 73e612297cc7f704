// SPDX-License-Identifier: GPL-2.0-or-later
#include "card/card.h"
#include "card/card_runtime.h"
#include "runtime/watches.h"
#include "screen/text.h"

namespace korva {
namespace {

constexpr int kFirstRow = 19;
constexpr std::int32_t kPauseSeconds = 5;

}  // namespace

// An empty greeting prints nothing, but the row is still set and the pause still kept.
void greeting_stage(CardRuntime& rt) {
  mark_call_site(rt, 0x0209);
  locate_row(rt, kFirstRow);
  std::uint16_t call_site = 0x0215;
  for (const std::string& line : rt.data.greeting) {
    mark_call_site(rt, call_site);
    print_line(rt, line);
    // Five lines give the call sites 0215h, 0221h, 022Dh, 0239h and 0245h, all below the pause's
    // 0256h.
    call_site = static_cast<std::uint16_t>(call_site + 0x0C);
  }
  mark_call_site(rt, 0x0256);
  pause(rt, kPauseSeconds);
}

}  // namespace korva
