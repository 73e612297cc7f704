// SPDX-License-Identifier: GPL-2.0-or-later
// Arbitrary keyboard bytes through the machine's keyboard interrupt with the keyboard watch in place, while
// the card's side pauses, waits and polls for requests: every wait ends (a poll held by a pause is released
// by a later key, or by the headless host's Space), the flags are left as each service promises, the
// type-ahead queue keeps its size, and the only way out is "*Break*".

#include <vector>

#include "runtime/watches.h"
#include "support/fuzz_support.h"

namespace {

using namespace korva;

constexpr Periods kUnit = 4096;  // about 3.4 ms: key gaps and delays are counted in these

void check_after_poll(const Runtime& rt) {
  const std::uint8_t flags = rt.watches.wait.flags.load();
  fuzz::check((flags & wait_flag::kPaused) == 0, "poll_keyboard_requests returned while paused");
  fuzz::check((flags & wait_flag::kBreakPending) == 0, "poll_keyboard_requests returned with a break pending");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::InputReader in(data, size);
  std::vector<ScheduledByte> keys;
  Periods at = 0;
  for (int n = in.byte() % 65; n > 0 && !in.empty(); --n) {
    at += in.byte() * kUnit;
    keys.push_back({at, in.byte()});
  }

  fuzz::FuzzMachine m;
  Runtime& rt = m.rt;
  m.host.schedule_keys(keys);
  install_keyboard_watch(rt);

  const MessageId id = fuzz::raised(
      [&] {
        for (int step = 0; step < 48 && !in.empty(); ++step) {
          const std::uint8_t op = in.byte();
          switch (op % 3) {
            case 0: m.host.delay((op >> 2) * kUnit); break;
            case 1:
              poll_keyboard_requests(rt);
              check_after_poll(rt);
              break;
            case 2: {
              pause(rt, (op >> 2) % 3);  // 0: until a key
              const std::uint8_t flags = rt.watches.wait.flags.load();
              fuzz::check((flags & (wait_flag::kWaiting | wait_flag::kTimed)) == 0, "pause returned still waiting");
              break;
            }
          }
          fuzz::check(rt.machine.keyboard().queued() <= KeyboardBios::kQueueCapacity, "the type-ahead queue overran");
        }
        // The rest of the bytes, then the music's last look at the requests.
        m.host.delay(at + kUnit);
        poll_keyboard_requests(rt);
        check_after_poll(rt);
      },
      {msg::kBreak});
  if (id == msg::kBreak) {
    fuzz::check(rt.machine.keyboard().queued() == 0, "the break end left keys in the type-ahead queue");
  }
  return 0;
}
