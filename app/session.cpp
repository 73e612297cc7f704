#include "app/session.h"

#include "app/recording.h"
#include "card/card.h"
#include "card/card_runtime.h"
#include "hosts/headless/headless_host.h"
#include "platform/platform.h"
#include "runtime/program.h"

namespace korva {

SessionResult run_headless(const Options& options, StandardHandles handles, const std::string& directory) {
  SessionResult result;
  HeadlessHost host;
  Platform platform(host, std::move(handles));
  host.attach(platform.machine);
  platform.dos.set_directory(directory);
  Recording recording(platform.machine);
  if (std::string e = recording.open(options); !e.empty()) {
    result.errors.push_back(e);
    result.exit_status = 2;
    return result;
  }
  host.on_advance([&recording](Periods t) { recording.recorder().advance_to(t); });
  host.schedule_keys(options.keys);

  CardRuntime rt(platform);
  result.exit_status = run_program(rt, run_card);
  result.errors = recording.finish();
  return result;
}

}  // namespace korva
