// SPDX-License-Identifier: GPL-2.0-or-later
#include "cardfile/tune_check.h"

#include "card/card_runtime.h"
#include "card/card_variables.h"
#include "card/tune_list.h"
#include "hosts/headless/headless_host.h"
#include "music/play_music.h"
#include "runtime/program.h"
#include "runtime/random.h"
#include "runtime/read_items.h"
#include "runtime/watches.h"

namespace korva::cardfile {
namespace {

// The music and the reading of the card's module, without the screen: the performance's loop as the card
// runs it, its strings read and played one after the other.
struct TuneRuntime : MusicRuntime {
  TuneRuntime(Platform& platform, std::span<const std::uint8_t> list)
      : Runtime(platform, ModuleRecord{"KORVA   ", list, kFirstTuneItem}), MusicRuntime(platform) {}
};

// The longest tune a card takes, in seconds of its music: the check plays a tune through, and one much
// longer (999 strings of whole pauses at the slowest tempo play for days) would keep it busy for seconds.
constexpr double kLongestTune = 3600;

}  // namespace

TuneCheck check_tune(std::span<const std::uint8_t> tune_list) {
  HeadlessHost host;
  // Nothing is shown or written: the reports go nowhere, and no prompt waits for a key.
  Platform platform(host, StandardHandles{.input_is_console = false, .output_is_console = false, .write_output = {}});
  host.attach(platform.machine);
  TuneRuntime rt(platform, tune_list);
  TuneCheck check;
  Periods started = 0;
  bool too_long = false;
  run_program(rt, [&](TuneRuntime& r) {
    CardVariables v;
    read_number(r, v.tune_count);
    v.tune_limit = v.tune_count;
    started = r.machine.host().now();
    for (v.tune_index = 1; compare_values(v.tune_index, v.tune_limit) != Comparison::Above;
         v.tune_index = static_cast<float>(static_cast<Working>(v.tune_index) + 1)) {
      read_text(r, v.tune_text);
      ++check.failed_string;
      play_music(r, v.tune_text);
      if (periods_to_seconds(r.machine.host().now() - started) > kLongestTune) {
        too_long = true;
        end_program(r);
      }
    }
    const ToneQueue& q = r.music.queue;
    r.machine.host().wait([&] { return !q.output_on.load(); }, WaitKind::Ticks);
    check.seconds = periods_to_seconds(r.machine.host().now() - started);
    if (check.seconds > kLongestTune) {
      too_long = true;
      end_program(r);
    }
    check.failed_string = 0;
    end_program(r);
  });
  if (too_long) {
    check.fault = "past an hour into the tune: a tune plays for at most an hour";
  } else if (check.failed_string != 0) {
    const MusicFault& f = rt.music.fault;
    check.fault = f.expected.empty() ? std::string("the music interpreter refuses it") : f.where + ": " + f.expected;
  }
  return check;
}

}  // namespace korva::cardfile
