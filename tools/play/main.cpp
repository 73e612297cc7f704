// SPDX-License-Identifier: GPL-2.0-or-later
// korva-play: music strings played as the card plays its tune.

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "capture/output_file.h"
#include "korva/config.h"
#include "session/host_choice.h"
#include "session/printable.h"
#include "session/program_guard.h"
#include "session/run_signals.h"
#include "tools/play/play_live.h"
#include "tools/play/play_options.h"
#include "tools/play/play_session.h"

namespace {

int run(int argc, char** argv) {
  using namespace korva;
  // A closed standard output loses only the text, and a file grown past the process's size limit is a
  // write error to report: neither ends the run.
  prepare_standard_descriptors();
  std::signal(SIGPIPE, SIG_IGN);
  // Before any thread is made (FFmpeg's, SDL's, the sound server's), so that none is ended by one.
  take_process_signals();
  const PlayOptionsParse parsed = parse_play_options(std::vector<std::string>(argv + 1, argv + argc));
  if (!parsed.error.empty()) {
    std::fprintf(stderr, "korva-play: %s\nTry 'korva-play --help' for more information.\n",
                 printable(parsed.error).c_str());
    return 2;
  }
  const PlayOptions& o = parsed.options;
  if (o.help) {
    std::fputs(play_usage_text().c_str(), stdout);
    return 0;
  }
  if (o.version) {
    std::puts("korva-play " KORVA_VERSION);
    return 0;
  }
  if (o.check) {
    if (!o.trace_path.empty() || !o.wav_path.empty()) {
      std::fputs("korva-play: --check plays nothing and writes no --trace or --wav\n", stderr);
      return 2;
    }
    const std::vector<std::string> faults = check_strings(o);
    for (const std::string& f : faults) std::fprintf(stderr, "korva-play: %s\n", printable(f).c_str());
    return faults.empty() ? 0 : 1;
  }
  const PlayResult r = run_headless_or_live<PlayLiveEntry>(
      o.headless, "korva_play_live_entry", [&] { return run_play_headless(o, process_standard_handles()); },
      [&](const PlayLiveEntry& live) { return live.run(o, process_standard_handles()); });
  for (const std::string& n : r.remarks) std::fprintf(stderr, "korva-play: %s\n", printable(n).c_str());
  for (const std::string& e : r.errors) std::fprintf(stderr, "korva-play: %s\n", printable(e).c_str());
  return r.exit_status;
}

}  // namespace

int main(int argc, char** argv) {
  return korva::run_guarded("korva-play", [&] { return run(argc, argv); });
}
