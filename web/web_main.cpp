// SPDX-License-Identifier: GPL-2.0-or-later
// korva in a web page: the card on the web host in real time, or headless in virtual time as
// `korva --headless` runs it. The page writes the picture files it found into the card's folder and then
// calls one of the two entries, once per instance of the module.

#include <emscripten.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/card_session.h"
#include "app/options.h"
#include "card/card.h"
#include "card/card_runtime.h"
#include "hosts/web/web_host.h"
#include "hosts/web/web_page.h"
#include "hosts/web/web_speaker.h"
#include "runtime/program.h"
#include "session/headless_stage.h"
#include "session/run_session.h"
#include "session/session.h"
#include "sound/speaker_model.h"
#include "web_card.h"

namespace korva {
namespace {

// The card's current directory, which the page fills, and where the trace is written.
constexpr const char* kCardDirectory = "/card";
constexpr const char* kTracePath = "/trace.tsv";

void output(const std::string& text) { page::output_text(text.data(), text.size()); }

// The page is the console: nothing is redirected, so the greeting is drawn and the prompt waits for a key.
// What is drawn as text goes to the page in words too, for those who cannot see the screen.
StandardHandles page_console() {
  StandardHandles h;
  h.input_is_console = true;
  h.output_is_console = true;
  h.write_output = [](std::string_view bytes) { page::output_text(bytes.data(), bytes.size()); };
  h.drawn_text = [](std::string_view bytes) { page::drawn_text(bytes.data(), bytes.size()); };
  return h;
}

// The trace file as it grows, handed to the page a piece at a time.
class TraceFeed {
 public:
  explicit TraceFeed(const char* path) : file_(std::fopen(path, "rb")) {}
  ~TraceFeed() {
    if (file_ != nullptr) std::fclose(file_);
  }
  TraceFeed(const TraceFeed&) = delete;
  TraceFeed& operator=(const TraceFeed&) = delete;

  void catch_up() {
    if (file_ == nullptr) return;
    std::fflush(nullptr);  // the trace's lines, written through its own stream
    std::clearerr(file_);
    for (std::size_t n; (n = std::fread(buffer_.data(), 1, buffer_.size(), file_)) > 0;)
      page::trace_text(buffer_.data(), n);
  }

 private:
  std::FILE* file_;
  std::array<char, 4096> buffer_{};
};

// The screen as the page shows it: drawn anew only when it changed, and only in the graphics mode, so that
// the card's last picture stays on the page once the display has gone back to the text mode.
void show_screen(const VideoAdapter& adapter) {
  static ScreenImage image;
  render_screen(adapter.memory, adapter.colors, image);
  page::show_screen(image.data());
}

// The card's data from the card file `card` in the card's folder ("" for the card's own); false, with the
// card reader's words on the page's output, when it is refused.
bool read_card(const char* card, CardData& data) {
  const std::string refused = read_page_card(kCardDirectory, card, data);
  if (!refused.empty()) output("korva: " + refused + "\n");
  return refused.empty();
}

// The card on the page in real time, as a stage of run_session: the page's outputs catch up as the host
// says, and once more as the run ends. A page takes no signals.
class PageStage {
 public:
  using HostType = WebHost;
  struct Setup {
    bool trace = false;
  };

  PageStage(Session<WebHost>& session, RunSignals& /*signals*/, Setup setup)
      : host_(session.host), machine_(session.platform.machine) {
    if (setup.trace) feed_ = std::make_unique<TraceFeed>(kTracePath);
    machine_.add_observer(&speaker_);
    host_.on_catch_up([this] {
      if (host_.take_screen_changed() && machine_.video().graphics()) show_screen(machine_.video());
      speaker_.catch_up();
      const Periods quiet = host_.quiet_until(), silent = speaker_.silent_from();
      if (quiet == 0 || silent >= quiet) {
        page::rest_sound(0, 0);
      } else {
        page::rest_sound(host_.page_ms(silent),
                         quiet == UINT64_MAX ? std::numeric_limits<double>::infinity() : host_.page_ms(quiet));
      }
      if (feed_) feed_->catch_up();
    });
  }
  ~PageStage() { host_.finish(); }
  PageStage(const PageStage&) = delete;
  PageStage& operator=(const PageStage&) = delete;

  int run(const std::function<int()>& program) {
    host_.start();
    return program();
  }

 private:
  WebHost& host_;
  Machine& machine_;
  WebSpeaker speaker_;
  std::unique_ptr<TraceFeed> feed_;
};

// Every speaker event of a headless run, handed to the page as the run ends: the page's worklet renders
// them as it renders a live run's, which must give the WAV's samples.
class SpeakerEvents final : public MachineObserver {
 public:
  void on_speaker(const SpeakerEvent& e) override {
    events_.insert(events_.end(),
                   {static_cast<double>(e.at), static_cast<double>(e.kind), static_cast<double>(e.divisor)});
  }
  void hand_over() const { page::speaker_events(events_.data(), events_.size()); }

 private:
  std::vector<double> events_;
};

int run_live(bool trace, const char* speaker_name, const char* card) {
  static CardData data;  // outlives the run, which ends the instance
  if (!read_card(card, data)) return 2;
  const std::optional<SpeakerModel> model = speaker_model_named(speaker_name);
  if (!model) {
    output("korva: speaker: '" + std::string(speaker_name) + "' is neither clean nor pc\n");
    return 2;
  }
  std::vector<std::pair<std::string, std::vector<std::uint8_t>>> files;
  if (!data.picture_files[0].empty()) {
    for (int i = 0; i < 2; ++i) files.emplace_back(kPictureFileNames[i], data.picture_files[i]);
  }
  const SessionResult result =
      run_session<PageStage>(SessionSetup{.handles = page_console(),
                                          .directory = kCardDirectory,
                                          .trace_path = trace ? kTracePath : "",
                                          .files = std::move(files)},
                             {trace}, [](Platform& platform, std::vector<std::string>& /*remarks*/) {
                               CardRuntime rt(platform, data);
                               return run_program(rt, run_card);
                             });
  for (const std::string& e : result.errors) output("korva: " + e + "\n");
  return result.exit_status;
}

// The most characters a parameter of the page's address may have: thousands of keys, far more than a card
// takes, and far less than what would be worth reading.
constexpr std::size_t kMostParameterCharacters = 100'000;

int run_headless_page(const char* keys, const char* snap, const char* card) {
  Options options;
  for (const auto& [name, text] : {std::pair{"keys", keys}, std::pair{"snap", snap}}) {
    if (std::strlen(text) > kMostParameterCharacters) {
      output(std::string("korva: ") + name + ": longer than " + std::to_string(kMostParameterCharacters) +
             " characters, which no card needs\n");
      return 2;
    }
  }
  if (!read_card(card, options.card)) return 2;
  options.headless = true;
  const KeyScript script = parse_key_script(keys);
  if (!script.error.empty()) {
    output("korva: keys: " + script.error + "\n");
    return 2;
  }
  options.keys = script.bytes;
  SnapshotParse moment = parse_snapshot_moment(*snap != '\0' ? snap : "end");
  if (!moment.error.empty()) {
    output("korva: snap: " + moment.error + "\n");
    return 2;
  }
  bool shown = false;
  moment.request.take = [&shown](const VideoAdapter& v) {
    show_screen(v);
    shown = true;
  };
  options.snapshots.push_back(std::move(moment.request));
  options.trace_path = kTracePath;

  SpeakerEvents events;
  const SessionProgram program = card_program(options);
  const SessionResult result =
      run_session<HeadlessStage>(session_setup(options, page_console(), kCardDirectory), {options.keys, {}},
                                 [&program, &events](Platform& platform, std::vector<std::string>& remarks) {
                                   platform.machine.add_observer(&events);
                                   return program(platform, remarks);
                                 });
  for (const std::string& e : result.errors) output("korva: " + e + "\n");
  TraceFeed(kTracePath).catch_up();
  events.hand_over();
  return result.exit_status;
}

}  // namespace
}  // namespace korva

extern "C" {

// The card in real time. `trace` nonzero: its trace goes to the page as it is written. `speaker`: how the
// loudspeaker sounds, "clean" or "pc", which the page's worklet renders; checked here, the exit status 2
// for an unknown one. Gives the exit status.
// `card`: the card file in the card's folder, "" for the card's own (as for each entry below).
EMSCRIPTEN_KEEPALIVE int korva_run_live(int trace, const char* speaker, const char* card) {
  return korva::run_live(trace != 0, speaker, card);
}

// The card headless: `keys` in the --keys syntax, `snap` the moment whose screen the page shows (a stage
// name, "end" or seconds; empty for the end). Gives the exit status; 2 for bad keys or a bad moment.
EMSCRIPTEN_KEEPALIVE int korva_run_headless(const char* keys, const char* snap, const char* card) {
  return korva::run_headless_page(keys, snap, card);
}

// Reads and checks the card file without running it: 0, or 2 with the error on the page's output.
EMSCRIPTEN_KEEPALIVE int korva_check_card(const char* card) {
  korva::CardData data;
  return korva::read_card(card, data) ? 0 : 2;
}

// Fits an RGBA picture of `width` x `height` to the card's 320 x 200 and maps it to the four colours shown
// with `background` and `palette`, by `dither`, the standard lights in its corner when `standard_lights`:
// 64,000 colour numbers into `out`. 0, or 2 with what is wrong on the page's output.
EMSCRIPTEN_KEEPALIVE int korva_fit_picture(const unsigned char* rgba, int width, int height, const char* dither,
                                           int background, int palette, int standard_lights, unsigned char* out) {
  const std::string refused =
      korva::fit_page_picture(rgba, width, height, dither, background, palette, standard_lights != 0, out);
  if (refused.empty()) return 0;
  korva::output("korva: " + refused + "\n");
  return 2;
}

// The built-in pictures and tunes, on the page's output: "picture NAME" or "tune NAME", one a line.
EMSCRIPTEN_KEEPALIVE void korva_built_ins() { korva::output(korva::page_built_ins()); }
}
