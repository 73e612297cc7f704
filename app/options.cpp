// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/options.h"

#include <string_view>

#include "session/option_argument.h"
#include "session/sound_options.h"

namespace korva {
namespace {

// The length is compared first because the unsigned subtraction would wrap for a string shorter
// than the tail. Letters are compared exactly, so ".MP4" does not match ".mp4".
bool ends_with(const std::string& s, std::string_view tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// The video's sizes, 4:3 with even sides (for the encoders' half-size colour planes).
constexpr int kVideoWidthLow = 320, kVideoHeightLow = 240, kVideoWidthHigh = 2880, kVideoHeightHigh = 2160;

// WIDTHxHEIGHT as the video's size.
bool parse_video_size(const std::string& text, int& width, int& height) {
  const std::size_t x = text.find('x');
  int w = 0, h = 0;
  // 640x480 passes, as 640 * 3 and 480 * 4 are both 1920. At 4:3 the width is a multiple of 4 and
  // so even already, which leaves only the height to test: 644x483 has the right shape (1932 both
  // ways) but an odd height, and is refused.
  if (x == std::string::npos || !parse_whole_number(text.substr(0, x), kVideoWidthLow, kVideoWidthHigh, w) ||
      !parse_whole_number(text.substr(x + 1), kVideoHeightLow, kVideoHeightHigh, h) || w * 3 != h * 4 || h % 2 != 0) {
    return false;
  }
  // Written only once every test has passed, so a refused size leaves the caller's values as they
  // were.
  width = w;
  height = h;
  return true;
}

std::string size_text(int width, int height) { return std::to_string(width) + "x" + std::to_string(height); }

// What the checks after the table's rows need to know of the command line.
struct Given {
  // Set by the rows' callbacks as they accept a value; parse_options() reads `video_size`
  // afterwards, and `keys` lets the callback notice a repeat.
  bool keys = false;
  bool video_size = false;
};

// The rows keep references to `o` and `given`, so both must outlive the returned table. A callback
// returns an empty string when it takes the value; otherwise it returns a message that starts with
// a space or a colon, to be read on from the option's name.
OptionTable table_over(Options& o, Given& given) {
  auto keys = [&o, &given](const std::string& value) -> std::string {
    // A second list would silently replace the first: one list holds every key.
    if (given.keys) return " is given twice: put all the keys in one list";
    // Parsed into a local first, so a list with an error changes neither `o.keys` nor the flag.
    KeyScript script = parse_key_script(value);
    if (!script.error.empty()) return ": " + script.error;
    o.keys = std::move(script.bytes);
    given.keys = true;
    return "";
  };
  auto snap = [&o](const std::string& value) -> std::string {
    SnapshotParse parsed = parse_snapshot(value);
    if (!parsed.error.empty()) return ": " + parsed.error;
    // Appended, not assigned: each further --snap adds a picture to those already asked for.
    o.snapshots.push_back(std::move(parsed.request));
    return "";
  };
  auto video = [&o](const std::string& value) -> std::string {
    // The ending is tested while the command line is read, so a wrong one is reported before the
    // card runs.
    if (!ends_with(value, ".mp4") && !ends_with(value, ".webm")) {
      return ": the file must end in .mp4 or .webm: " + value;
    }
    o.video_path = value;
    return "";
  };
  auto video_size = [&o, &given](const std::string& value) -> std::string {
    if (!parse_video_size(value, o.video_width, o.video_height)) {
      return " takes WIDTHxHEIGHT at 4:3 with even sides, from " + size_text(kVideoWidthLow, kVideoHeightLow) + " to " +
             size_text(kVideoWidthHigh, kVideoHeightHigh);
    }
    // The size alone cannot tell whether the option was given, since asking for 1440x1080 leaves
    // the defaults unchanged; the flag lets parse_options() still insist on --video.
    given.video_size = true;
    return "";
  };
  return {
      switch_row("--headless", o.headless, "no window and no sound device; virtual time, as fast as the machine can"),
      value_row("--keys", "LIST",
                "scripted keyboard (headless): comma-separated SECONDS:KEY in ascending time;\n"
                "KEY is one printable character or a name (space, enter, esc, shift, ctrl,\n"
                "alt, capslock, numlock, f1..f12, break, ...), names joined with +",
                keys),
      file_row("--trace", "FILE", o.trace_path, "the run's events in clock time, as tab-separated lines"),
      file_row("--wav", "FILE", o.wav_path, "the loudspeaker, mono 16-bit PCM at 48,000 Hz"),
      value_row("--snap", "WHEN:FILE",
                "the screen at WHEN: as a stage begins (set_up, light_string, greeting,\n"
                "performance, final), at the end (end: as the closing steps begin) or at\n"
                "seconds of clock time; FILE .png (as shown) or .bin (the display memory);\n"
                "may be given more than once",
                snap),
      value_row("--video", "FILE",
                "the screen and the loudspeaker as a video: FILE .mp4 (H.264 and AAC) or\n"
                ".webm (VP9 and Opus)",
                video),
      value_row(
          "--video-size", "WxH",
          "the video's size, 4:3 with even sides (default " + size_text(kDefaultVideoWidth, kDefaultVideoHeight) + ")",
          video_size),
      value_row(
          "--dir", "DIR", "read the picture files from DIR",
          [&o](const std::string& value) { return o.dir = value, std::string(); }, ValueKind::Folder),
      file_row("--card", "FILE", o.card_path,
               "run the card file FILE (NAME.korva): your own greeting, colours, picture\n"
               "and tune, in the card's own sequence (man korva tells the file's syntax)"),
      switch_row("--check", o.check, "with --card: check the card file and say what it holds, without running it"),
      switch_row("--list", o.list, "the built-in pictures and tunes that a card file names as @NAME"),
      whole_number_row("--scale", "N", o.scale, 1, 16, "window size: N times 320 x 240", "scale"),
      switch_row("--fullscreen", o.fullscreen, "start in fullscreen (F11 or Alt+Enter toggles it)", "fullscreen"),
      switch_row("--mute", o.mute, "no sound", "mute"),
      volume_row(o.volume_percent),
      speaker_row(o.speaker,
                  "how the loudspeaker sounds, live, in --wav and in --video:\n"
                  "clean (the default), the timer's square wave as it is, bright and full in\n"
                  "the bass; pc, through a model of the PC's small speaker, thin, without the\n"
                  "deep bass, highs softened"),
      switch_row("--terminal", o.terminal,
                 "live in this terminal instead of a window: in pixels where the terminal\n"
                 "shows them (kitty graphics, sixel, iTerm2 images), else in colour symbols"),
      choice_row(
          "--terminal-mode", "MODE", {"symbols", "sixel", "kitty", "iterm"},
          [&o](std::size_t i) {
            // `i` is a place in the row's list of choices, so this list must keep the same words
            // in the same order: 2 has to be "kitty" in both. The words are also compared by
            // spelling in run_live().
            o.terminal_mode = std::vector<std::string>{"symbols", "sixel", "kitty", "iterm"}[i];
          },
          "with --terminal: draw in symbols, sixel, kitty or iterm, whatever the\n"
          "terminal says it shows"),
      choice_row(
          "--console", "WHERE", {"output", "window"}, [&o](std::size_t i) { o.console_window = i == 1; },
          "where the greeting and the reports go: output (the default), to standard\n"
          "output when it is redirected to a file or a pipe, as on the PC, else the\n"
          "window; window, onto the window (headless: its screen) whatever standard\n"
          "output is, and to a redirected standard output as well",
          "console"),
      help_switch(o.help),
      version_switch(o.version),
  };
}

}  // namespace

OptionTable option_table(Options& options) {
  // Static because the callbacks in the returned table go on referring to it after this function
  // ends; a local would leave them dangling. `options` belongs to the caller and must outlive the
  // table for the same reason.
  static Given ignored;  // the settings file gives none of the options that are checked after the rows
  return table_over(options, ignored);
}

std::string usage_text() {
  // Nothing is parsed into this; it only gives the tables something to refer to. The option help
  // and the settings' names both come from the rows, so a changed row changes this text too.
  Options shown;
  return "Usage: korva [OPTION]...\n"
         "Shows the greeting card: its picture, its lights and its tune.\n"
         "\n" +
         option_help(option_table(shown)) +
         "\n"
         "The picture files screen1.bsv and screen2.bsv are read from the first of: the folder named by\n"
         "--dir or else by KORVA_DIR; the current directory, when it holds one of them; the installed data\n"
         "folder, when it holds them; the current directory. Everything else (the outputs, F12's pictures)\n"
         "stays in the current directory.\n"
         "\n"
         "Settings (" +
         setting_names(option_table(shown)) +
         "; lines of NAME = VALUE) are read from\n"
         "$XDG_CONFIG_HOME/korva/korva.conf, by default ~/.config/korva/korva.conf; the command line wins.\n";
}

// The defaults become the starting values and the rows write over them, so an option that is not
// given keeps its value from the settings file.
OptionsParse parse_options(const std::vector<std::string>& args, Options defaults) {
  OptionsParse out;
  out.options = std::move(defaults);
  Options& o = out.options;
  // A fresh one for each call, so an earlier parse cannot make --keys look repeated. The table
  // that refers to it is a temporary and is gone before it.
  Given given;
  out.error = read_command_line(table_over(o, given), args, Words::Refused).error;
  // After a bad row the options are only partly filled in, so the checks on combinations below
  // would judge values that were never completed.
  if (!out.error.empty()) return out;
  // These checks wait until all the rows are read, so the order of the arguments does not matter:
  // --keys may come before --headless. They do not stop at the first failure; each one overwrites
  // the message, so with both --keys lacking --headless and --check lacking --card, the user sees
  // the one about --check.
  if (!o.keys.empty() && !o.headless) out.error = "--keys scripts the headless keyboard: add --headless";
  if (given.video_size && o.video_path.empty()) out.error = "--video-size sizes the video: add --video FILE";
  if (!o.terminal_mode.empty() && !o.terminal)
    out.error = "--terminal-mode chooses how --terminal draws: add --terminal";
  if (o.terminal && o.headless) out.error = "--terminal runs the card live: it cannot be --headless";
  if (o.check && o.card_path.empty()) out.error = "--check checks a card file: add --card FILE";
  return out;
}

}  // namespace korva
