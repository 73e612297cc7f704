// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/options.h"

#include <string_view>

#include "session/option_argument.h"
#include "session/sound_options.h"

namespace korva {
namespace {

bool ends_with(const std::string& s, std::string_view tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// WIDTHxHEIGHT at 4:3 with even sides (for the encoders' half-size colour planes), 320x240 to 2880x2160.
bool parse_video_size(const std::string& text, int& width, int& height) {
  const std::size_t x = text.find('x');
  int w = 0, h = 0;
  if (x == std::string::npos || !parse_whole_number(text.substr(0, x), 320, 2880, w) ||
      !parse_whole_number(text.substr(x + 1), 240, 2160, h) || w * 3 != h * 4 || h % 2 != 0) {
    return false;
  }
  width = w;
  height = h;
  return true;
}

}  // namespace

std::string usage_text() {
  return "Usage: korva [OPTION]...\n"
         "Shows the greeting card: its picture, its lights and its tune.\n"
         "\n"
         "  --headless          no window and no sound device; virtual time, as fast as the machine can\n"
         "  --keys LIST         scripted keyboard (headless): comma-separated SECONDS:KEY in ascending time;\n"
         "                      KEY is one printable character or a name (space, enter, esc, shift, ctrl,\n"
         "                      alt, capslock, numlock, f1..f12, break, ...), names joined with +\n"
         "  --trace FILE        the run's events in clock time, as tab-separated lines\n"
         "  --wav FILE          the loudspeaker, mono 16-bit PCM at 48,000 Hz\n"
         "  --snap WHEN:FILE    the screen at WHEN: as a stage begins (set_up, light_string, greeting,\n"
         "                      performance, final), at the end (end: as the closing steps begin) or at\n"
         "                      seconds of clock time; FILE .png (as shown) or .bin (the display memory);\n"
         "                      may be given more than once\n"
         "  --video FILE        the screen and the loudspeaker as a video: FILE .mp4 (H.264 and AAC) or\n"
         "                      .webm (VP9 and Opus)\n"
         "  --video-size WxH    the video's size, 4:3 with even sides (default 1440x1080)\n"
         "  --dir DIR           read the picture files from DIR\n"
         "  --scale N           window size: N times 320 x 240\n"
         "  --fullscreen        start in fullscreen (F11 or Alt+Enter toggles it)\n"
         "  --mute              no sound\n"
         "  --volume PERCENT    loudness, 0 to 100 (default " +
         std::to_string(kDefaultVolumePercent) +
         ")\n"
         "  --speaker MODEL     how the loudspeaker sounds, live, in --wav and in --video:\n"
         "                      clean (the default), the timer's square wave as it is, bright and full in\n"
         "                      the bass; pc, through a model of the PC's small speaker, thin, without the\n"
         "                      deep bass, highs softened\n"
         "  -h, --help          this text\n"
         "  --version           the version\n"
         "\n"
         "The picture files screen1.bsv and screen2.bsv are read from the first of: the folder named by\n"
         "--dir or else by KORVA_DIR; the current directory, when it holds one of them; the installed data\n"
         "folder, when it holds them; the current directory. Everything else (the outputs, F12's pictures)\n"
         "stays in the current directory.\n"
         "\n"
         "Settings (scale, fullscreen, volume, mute, speaker; lines of NAME = VALUE) are read from\n"
         "$XDG_CONFIG_HOME/korva/korva.conf, by default ~/.config/korva/korva.conf; the command line wins.\n";
}

OptionsParse parse_options(const std::vector<std::string>& args, Options defaults) {
  OptionsParse out;
  out.options = std::move(defaults);
  Options& o = out.options;
  bool sized_video = false;
  bool keys_given = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    OptionArgument option(args, i);
    const std::string& name = option.name();
    const std::string& value = option.value();
    auto need_value = [&] { return option.take_value(out.error); };
    auto need_file_name = [&] { return option.take_file_name(out.error); };
    auto no_value = [&] { return option.take_no_value(out.error); };
    // A word that is no option at all: korva takes no arguments of its own.
    if (name.empty() || name[0] != '-') {
      out.error = "unexpected argument '" + args[i] + "'";
      return out;
    }

    if (name == "--headless") {
      if (!no_value()) return out;
      o.headless = true;
    } else if (name == "--keys") {
      if (!need_value()) return out;
      // A second list would silently replace the first: one list holds every key.
      if (keys_given) {
        out.error = "--keys is given twice: put all the keys in one list";
        return out;
      }
      keys_given = true;
      KeyScript script = parse_key_script(value);
      if (!script.error.empty()) {
        out.error = "--keys: " + script.error;
        return out;
      }
      o.keys = std::move(script.bytes);
    } else if (name == "--trace") {
      if (!need_file_name()) return out;
      o.trace_path = value;
    } else if (name == "--wav") {
      if (!need_file_name()) return out;
      o.wav_path = value;
    } else if (name == "--dir") {
      if (!option.take_file_name(out.error, "a folder")) return out;
      o.dir = value;
    } else if (name == "--snap") {
      if (!need_value()) return out;
      SnapshotParse snap = parse_snapshot(value);
      if (!snap.error.empty()) {
        out.error = "--snap: " + snap.error;
        return out;
      }
      o.snapshots.push_back(std::move(snap.request));
    } else if (name == "--video") {
      if (!need_value()) return out;
      if (!ends_with(value, ".mp4") && !ends_with(value, ".webm")) {
        out.error = "--video: the file must end in .mp4 or .webm: " + value;
        return out;
      }
      o.video_path = value;
    } else if (name == "--video-size") {
      if (!need_value()) return out;
      if (!parse_video_size(value, o.video_width, o.video_height)) {
        out.error = "--video-size takes WIDTHxHEIGHT at 4:3 with even sides, from 320x240 to 2880x2160";
        return out;
      }
      sized_video = true;
    } else if (name == "--scale") {
      if (!need_value()) return out;
      if (!parse_whole_number(value, 1, 16, o.scale)) {
        out.error = "--scale takes a whole number from 1 to 16";
        return out;
      }
    } else if (name == "--fullscreen") {
      if (!no_value()) return out;
      o.fullscreen = true;
    } else if (name == "--mute") {
      if (!no_value()) return out;
      o.mute = true;
    } else if (name == "--volume") {
      if (!take_volume(option, o.volume_percent, out.error)) return out;
    } else if (name == "--speaker") {
      if (!take_speaker(option, o.speaker, out.error)) return out;
    } else if (name == "--help" || name == "-h") {
      o.help = true;
    } else if (name == "--version") {
      o.version = true;
    } else {
      out.error = "unknown option '" + args[i] + "'";
      return out;
    }
  }
  if (!o.keys.empty() && !o.headless) out.error = "--keys scripts the headless keyboard: add --headless";
  if (sized_video && o.video_path.empty()) out.error = "--video-size sizes the video: add --video FILE";
  return out;
}

}  // namespace korva
