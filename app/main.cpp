// SPDX-License-Identifier: GPL-2.0-or-later
// korva: the greeting card, in a window or headless.

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/card_loading.h"
#include "app/card_session.h"
#include "app/live_module.h"
#include "app/options.h"
#include "app/picture_folder.h"
#include "app/settings.h"
#include "capture/output_file.h"
#include "korva/config.h"
#include "session/host_choice.h"
#include "session/printable.h"
#include "session/program_guard.h"
#include "session/run_signals.h"

namespace {

int run(int argc, char** argv) {
  using namespace korva;
  // A closed standard output loses only the text, and a file grown past the process's size limit is a
  // write error to report: neither ends the run.
  prepare_standard_descriptors();
  std::signal(SIGPIPE, SIG_IGN);
  // Before any thread is made (FFmpeg's, SDL's, the sound server's), so that none is ended by one.
  take_process_signals();
  // The settings file first: the command line is laid over it.
  Options settings;
  std::vector<std::string> problems;
  load_settings(settings_path(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME")), settings, problems);
  const OptionsParse parsed = parse_options(std::vector<std::string>(argv + 1, argv + argc), settings);
  if (!parsed.error.empty()) {
    std::fprintf(stderr, "korva: %s\nTry 'korva --help' for more information.\n", printable(parsed.error).c_str());
    return 2;
  }
  Options o = parsed.options;
  if (o.help) {
    std::fputs(usage_text().c_str(), stdout);
    return 0;
  }
  if (o.version) {
    std::puts("korva " KORVA_VERSION);
    return 0;
  }
  if (o.list) {
    std::fputs(built_in_list().c_str(), stdout);
    return 0;
  }
  if (!o.card_path.empty()) {
    // Every limit and every error of the card is found before anything is shown or written.
    CardLoad card = load_card_file(o.card_path, o.check);
    if (!card.error.empty()) {
      std::fprintf(stderr, "korva: %s\n", printable(card.error).c_str());
      return 2;
    }
    if (o.check) {
      std::fputs(card_summary(o.card_path, card.build).c_str(), stdout);
      return 0;
    }
    o.card = std::move(card.build.data);
    o.card_inputs = std::move(card.inputs);
  }
  for (const std::string& p : problems) std::fprintf(stderr, "korva: %s\n", printable(p).c_str());
  const char* env_dir = std::getenv("KORVA_DIR");
  if (!o.dir.empty()) {
    // The folder must be there: a mistyped name would only show as the card's report of a missing file.
    struct stat st {};
    const int error = ::stat(o.dir.c_str(), &st) != 0 ? errno : S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
    if (error != 0) {
      std::fprintf(stderr, "korva: --dir %s: %s\n", printable(o.dir).c_str(), std::strerror(error));
      return 2;
    }
  }
  const std::string directory = find_picture_folder(
      {o.dir, env_dir != nullptr ? env_dir : "", installed_data_folder(KORVA_DATA_FROM_BIN), folder_holds_pictures});
  // The card in a terminal is drawn on standard output and read from standard input.
  if (o.terminal && (::isatty(STDOUT_FILENO) == 0 || ::isatty(STDIN_FILENO) == 0)) {
    std::fputs("korva: --terminal needs a terminal on standard input and standard output\n", stderr);
    return 2;
  }
  StandardHandles handles = process_standard_handles();
  // A video shows the screen: a greeting that went to a redirected standard output is not in it.
  const bool greeting_elsewhere = !o.video_path.empty() && !handles.output_is_console && !o.console_window;
  if (o.console_window) handles = with_screen_as_console(std::move(handles));
  const SessionResult r = run_headless_or_live<LiveSessionEntry>(
      o.headless, "korva_live_session_entry", [&] { return run_headless(o, handles, directory); },
      [&](const LiveSessionEntry& live) { return live.run(o, handles, directory); });
  for (const std::string& e : r.errors) std::fprintf(stderr, "korva: %s\n", printable(e).c_str());
  for (const std::string& n : r.remarks) std::fprintf(stderr, "korva: %s\n", printable(n).c_str());
  if (greeting_elsewhere && r.exit_status == 0) {
    std::fputs(
        "korva: the greeting went to the redirected standard output, as on the PC, and is not in the "
        "video; --console window draws it\n",
        stderr);
  }
  return r.exit_status;
}

}  // namespace

int main(int argc, char** argv) {
  return korva::run_guarded("korva", [&] { return run(argc, argv); });
}
