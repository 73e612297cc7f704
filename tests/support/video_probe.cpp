// SPDX-License-Identifier: GPL-2.0-or-later
#include "support/video_probe.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "capture/png_file.h"
#include "platform/sharp_scaler.h"
#include "support/harness.h"
#include "support/sound_analysis.h"

namespace korva::test {

// The && makes the status 0 only when both tools are found.
bool VideoProbe::available() { return run_command("command -v ffmpeg && command -v ffprobe", ".").status == 0; }

// Gives one map for each [STREAM] or [FORMAT] section, in the order ffprobe prints them, so a
// caller tells them apart by their keys. No sections printed means an empty list.
std::vector<std::map<std::string, std::string>> VideoProbe::streams(const std::string& file) const {
  const CommandResult r = run_command(
      "ffprobe -v error -show_entries stream=codec_type,codec_name,width,height,r_frame_rate,avg_frame_rate,"
      "nb_frames:format=start_time,duration -of default=nw=0 '" +
          file + "'",
      directory_);
  std::vector<std::map<std::string, std::string>> out;
  std::istringstream in(r.out);
  for (std::string line; std::getline(in, line);) {
    if (line == "[STREAM]" || line == "[FORMAT]") out.emplace_back();
    const std::size_t eq = line.find('=');
    // Closing lines such as [/STREAM] have no equals sign and are passed over. The split is at the
    // first one, so a value may itself contain more.
    if (eq != std::string::npos && !out.empty()) out.back()[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return out;
}

double VideoProbe::first_frame_time(const std::string& file, const std::string& stream) const {
  // The first few packets: an MP4's first sound packet is all lead-in and decodes to nothing.
  const CommandResult r =
      run_command("ffprobe -v error -select_streams " + stream +
                      " -read_intervals %+#3 -show_entries frame=pts_time -of default=nw=1:nk=1 '" + file + "'",
                  directory_);
  // strtod stops at the end of the first number, so the other frames' times are ignored. NAN marks
  // a failed command, and it fails every ordinary comparison a test makes with it.
  return r.status == 0 ? std::strtod(r.out.c_str(), nullptr) : NAN;
}

// Turns each frame's time into a frame number at the stream's rate, which ffprobe gives as a
// fraction such as 30000/1001. An unreadable or non-positive rate gives an empty list.
std::vector<std::int64_t> VideoProbe::frame_starts(const std::string& file) const {
  const CommandResult rate = run_command(
      "ffprobe -v error -select_streams v -show_entries stream=r_frame_rate -of default=nw=1:nk=1 '" + file + "'",
      directory_);
  long frames = 0;
  long seconds = 1;
  if (std::sscanf(rate.out.c_str(), "%ld/%ld", &frames, &seconds) != 2 || frames <= 0 || seconds <= 0) return {};
  const CommandResult r = run_command(
      "ffprobe -v error -select_streams v -show_entries frame=pts_time -of default=nw=1:nk=1 '" + file + "'",
      directory_);
  std::vector<std::int64_t> out;
  std::istringstream in(r.out);
  // Times are printed to the microsecond, so the product is rounded, not cut: at 60/1, 0.016667
  // gives 1.00002 and so frame 1. Reading stops at the first word that is no number.
  for (double t = 0; in >> t;)
    out.push_back(std::llround(t * static_cast<double>(frames) / static_cast<double>(seconds)));
  return out;
}

std::vector<VideoProbe::Packet> VideoProbe::packets(const std::string& file, const std::string& stream) const {
  const CommandResult r = run_command(
      "ffprobe -v error -select_streams " + stream + " -show_entries packet=pts_time,flags -of csv=p=0 '" + file + "'",
      directory_);
  std::vector<Packet> out;
  std::istringstream in(r.out);
  for (std::string line; std::getline(in, line);) {
    const std::size_t comma = line.find(',');
    if (comma == std::string::npos) continue;
    // A line such as "0.500000,K__" gives 0.5 and true: strtod stops at the comma, and a K as the
    // first flag marks a key frame.
    out.push_back({std::strtod(line.c_str(), nullptr), line.compare(comma + 1, 1, "K") == 0});
  }
  return out;
}

// ffmpeg writes the chosen pictures in file order and each one once, so `indices` must be
// ascending and free of duplicates for the results to line up with them. match prepares its list
// that way.
std::vector<std::string> VideoProbe::decoded(const std::string& file, const std::vector<std::size_t>& indices,
                                             const std::string& pixel_format, std::size_t bytes_each) const {
  std::string select;
  // Builds a sum such as eq(n\,3)+eq(n\,7), which is non-zero just for the wanted pictures. The
  // backslash keeps ffmpeg from taking the comma as the end of the filter.
  for (std::size_t i : indices) select += (select.empty() ? "eq(n\\," : "+eq(n\\,") + std::to_string(i) + ")";
  run_command("ffmpeg -v error -i '" + file + "' -map 0:v -vf 'select=" + select +
                  "' -vsync passthrough -f rawvideo -pix_fmt " + pixel_format + " -y pictures.raw",
              directory_);
  const std::string all = read_file(directory_ + "/pictures.raw");
  std::vector<std::string> out;
  // The raw file has no headers, so it is cut by size alone and an incomplete last picture is
  // dropped. `bytes_each` must be above zero or the loop would not end.
  for (std::size_t at = 0; at + bytes_each <= all.size(); at += bytes_each) out.push_back(all.substr(at, bytes_each));
  return out;
}

std::string VideoProbe::as_yuv(const std::string& rgb, int width, int height) const {
  if (std::FILE* f = std::fopen((directory_ + "/rgb.raw").c_str(), "wb")) {
    std::fwrite(rgb.data(), 1, rgb.size(), f);
    // Closing flushes the data, so ffmpeg, started next, finds the whole picture.
    std::fclose(f);
  }
  // Raw pixels carry no size or format, so both are given. The bare file names work because the
  // command runs in `directory_`.
  run_command("ffmpeg -v error -f rawvideo -pix_fmt rgb24 -s " + std::to_string(width) + "x" + std::to_string(height) +
                  " -i rgb.raw -vf scale=out_color_matrix=bt709:out_range=tv -f rawvideo -pix_fmt yuv420p -y yuv.raw",
              directory_);
  return read_file(directory_ + "/yuv.raw");
}

std::vector<float> VideoProbe::decoded_sound(const std::string& file) const {
  run_command("ffmpeg -v error -i '" + file + "' -map 0:a -f f32le -ac 1 -ar 48000 -y sound.raw", directory_);
  const std::string bytes = read_file(directory_ + "/sound.raw");
  // The sound is asked for as mono 32-bit floats at 48,000 Hz, the rate of kAudioRate, so an index
  // here means the same time as in rendered sound. Bytes short of a whole float are left out.
  std::vector<float> out(bytes.size() / sizeof(float));
  std::memcpy(out.data(), bytes.data(), out.size() * sizeof(float));
  return out;
}

std::vector<VideoProbe::Match> VideoProbe::match(const std::string& file, const std::vector<std::int64_t>& frames,
                                                 const std::vector<std::string>& snapshots, int width,
                                                 int height) const {
  // Each picture of the file is shown from its own start until the next one's.
  const std::vector<std::int64_t> starts = frame_starts(file);
  std::vector<std::size_t> shown;
  for (std::int64_t k : frames) {
    // upper_bound finds the first start after k, and the picture before it is the one on show.
    // With starts 0, 3 and 7, frame 5 gives 2 - 1 = picture 1. A frame before the first start is
    // held at picture 0.
    const auto after = std::upper_bound(starts.begin(), starts.end(), k) - starts.begin();
    shown.push_back(static_cast<std::size_t>(std::max<std::ptrdiff_t>(after - 1, 0)));
  }
  // Several frames may fall on one picture, but `decoded` needs each index once and in order.
  // `shown` keeps the mapping: 4, 4, 2 leaves pictures 2 and 4, and frame entries of 4 are then
  // found at position 1.
  std::vector<std::size_t> pictures = shown;
  std::sort(pictures.begin(), pictures.end());
  pictures.erase(std::unique(pictures.begin(), pictures.end()), pictures.end());
  const auto size = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  // yuv420p has a full plane of luma and two chroma planes of a quarter each, hence 3/2 bytes a
  // pixel: 320 x 200 takes 96,000 bytes, against 192,000 as rgb24.
  const auto yuv = decoded(file, pictures, "yuv420p", size * 3 / 2);
  const auto rgb = decoded(file, pictures, "rgb24", size * 3);
  std::vector<Match> out;
  for (std::size_t i = 0; i < frames.size() && i < snapshots.size(); ++i) {
    const auto at = static_cast<std::size_t>(std::find(pictures.begin(), pictures.end(), shown[i]) - pictures.begin());
    if (at >= yuv.size() || at >= rgb.size()) {
      // An empty result holds the place of a picture that was not decoded, so later results still
      // match their frames.
      out.emplace_back();
      continue;
    }
    const std::string snapshot = scaled_snapshot(directory_ + "/" + snapshots[i], width, height);
    // The first figure compares in YUV, where the snapshot has lost colour detail to the halved
    // chroma just as the video has. The second compares in RGB, so that loss counts against the
    // video.
    out.push_back({psnr_db(yuv[at], as_yuv(snapshot, width, height)), psnr_db(rgb[at], snapshot)});
  }
  return out;
}

std::string scaled_snapshot(const std::string& png, int width, int height) {
  const PngImage p = read_png_rgb(png);
  ScreenPixels screen{};
  for (std::size_t i = 0; i < screen.size() && 3 * i + 2 < p.rgb.size(); ++i) {
    // Packs three bytes into one word, red highest: 55 FF FF becomes 0x55FFFF. Pixels beyond the
    // end of a smaller image stay 0.
    screen[i] = static_cast<std::uint32_t>(p.rgb[3 * i]) << 16 | static_cast<std::uint32_t>(p.rgb[3 * i + 1]) << 8 |
                p.rgb[3 * i + 2];
  }
  SharpScaler scaler;
  scaler.resize(width, height);
  std::vector<std::uint32_t> scaled(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  scaler.scale(screen.data(), scaled.data(), static_cast<std::size_t>(width), 0, height);
  std::string rgb;
  for (std::uint32_t c : scaled) {
    // Each cast keeps the low eight bits, so the shifts give red, green and blue in turn, the
    // order rgb24 uses.
    rgb += static_cast<char>(c >> 16);
    rgb += static_cast<char>(c >> 8);
    rgb += static_cast<char>(c);
  }
  return rgb;
}

double psnr_db(const std::string& a, const std::string& b) {
  // Pictures of different sizes, or empty ones, score 0, so a failed decode reads as a very bad
  // match.
  if (a.size() != b.size() || a.empty()) return 0;
  double squares = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // The bytes go through uint8_t because char may be signed, which would turn 0xFF into -1.
    const double d = static_cast<double>(static_cast<std::uint8_t>(a[i])) - static_cast<std::uint8_t>(b[i]);
    squares += d * d;
  }
  const double mse = squares / static_cast<double>(a.size());
  // Equal pictures would divide by zero, so they get a fixed 99. When every byte is off by one the
  // mean square is 1 and the result about 48.1 dB.
  return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

namespace {

// The pitch of a steady stretch from its autocorrelation's strongest peak between 60 Hz and 2 kHz, refined
// between samples: unlike zero crossings, it holds for a wave that rings after each edge.
double pitch_hz(const float* samples, std::size_t count) {
  const auto lag_min = static_cast<std::size_t>(kAudioRate / 2000), lag_max = static_cast<std::size_t>(kAudioRate / 60);
  // The lags run from 24 to 800 samples, so a stretch must be longer than 1,600. first_note passes
  // 2,400.
  if (count <= 2 * lag_max) return 0;
  // Every lag sums the same number of products, so the sums can be compared. For 2,400 samples n
  // is 1,599, and the furthest read, 1,598 + 801, is the last sample.
  const std::size_t n = count - lag_max - 1;
  auto correlation = [&](std::size_t lag) {
    double sum = 0;
    for (std::size_t i = 0; i < n; ++i) sum += static_cast<double>(samples[i]) * samples[i + lag];
    return sum;
  };
  std::vector<double> c(lag_max + 2);
  // One lag more at each end gives every candidate peak two neighbours. The search for the
  // strongest leaves these extra values out.
  for (std::size_t lag = lag_min - 1; lag <= lag_max + 1; ++lag) c[lag] = correlation(lag);
  // The first peak within a tenth of the strongest: the period itself, not a multiple of it.
  const double strongest = *std::max_element(c.begin() + static_cast<std::ptrdiff_t>(lag_min), c.end() - 1);
  for (std::size_t lag = lag_min; lag <= lag_max; ++lag) {
    if (c[lag] >= 0.9 * strongest && c[lag] >= c[lag - 1] && c[lag] >= c[lag + 1]) {
      // Fits a parabola through the peak and its neighbours to place the top between samples. For
      // 8, 10, 9 the bend is -3 and the offset 0.5 * (8 - 9) / -3 = 0.17, so a peak at lag 100
      // means 48,000 / 100.17 = 479.2 Hz.
      const double bend = c[lag - 1] - 2 * c[lag] + c[lag + 1];
      const double offset = bend == 0 ? 0 : 0.5 * (c[lag - 1] - c[lag + 1]) / bend;
      return kAudioRate / (static_cast<double>(lag) + offset);
    }
  }
  return 0;
}

}  // namespace

FirstNote first_note(const std::vector<float>& reference, const std::vector<float>& sound) {
  FirstNote n;
  // A note counts as begun when the magnitude reaches 0.2 after at least 480 samples, 10 ms, of
  // quiet.
  const std::vector<double> a = onsets(reference, 0.2f, 480), b = onsets(sound, 0.2f, 480);
  if (a.empty() || b.empty()) return n;
  const auto note = static_cast<std::size_t>(a[0]) + 480;  // 10 ms into the note, for 50 ms
  if (note + 2400 > std::min(reference.size(), sound.size())) return n;
  n.found = true;
  n.reference_at_s = a[0] / kAudioRate;
  // Positive when `sound` starts after the reference: onsets at 4,800 and 5,280 give 10 ms.
  n.later_ms = (b[0] - a[0]) / kAudioRate * 1e3;
  n.reference_hz = pitch_hz(reference.data() + note, 2400);
  // Both pitches come from the same sample range, set by the reference's onset, so a delay in
  // `sound` shifts which part of its note is measured.
  n.hz = pitch_hz(sound.data() + note, 2400);
  return n;
}

}  // namespace korva::test
