// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// A video that korva wrote, read back through FFmpeg's own programs (ffprobe and ffmpeg), and the snapshots
// and the WAV of the same run to hold it against.

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace korva::test {

class VideoProbe {
 public:
  // Works in `directory`, where the files are.
  explicit VideoProbe(std::string directory) : directory_(std::move(directory)) {}
  static bool available();

  // ffprobe's KEY=VALUE entries for each stream in order (its codec, size, rates and frame count), and then
  // for the whole file (its start and duration).
  std::vector<std::map<std::string, std::string>> streams(const std::string& file) const;
  // The time of the first decoded frame of a stream (v or a), in seconds: after the sound encoder's lead-in.
  double first_frame_time(const std::string& file, const std::string& stream) const;
  // The decoded pictures' timestamps, in frames of the stream's own rate.
  std::vector<std::int64_t> frame_starts(const std::string& file) const;
  // A stream's packets (v or a) as the file holds them: when each starts, in seconds, and whether it is a key
  // frame, which a player can start from.
  struct Packet {
    double time = 0;
    bool key = false;
  };
  std::vector<Packet> packets(const std::string& file, const std::string& stream) const;
  // The decoded pictures with these indices, in `pixel_format` (rgb24, or the stream's own yuv420p).
  std::vector<std::string> decoded(const std::string& file, const std::vector<std::size_t>& indices,
                                   const std::string& pixel_format, std::size_t bytes_each) const;
  // 8-bit RGB in the video's own colours (BT.709, limited range, 4:2:0), as FFmpeg converts it.
  std::string as_yuv(const std::string& rgb, int width, int height) const;
  // The sound, mono at 48,000 Hz.
  std::vector<float> decoded_sound(const std::string& file) const;

  // The picture shown at each frame against a snapshot, width x height: the codec's loss, measured in the
  // video's own colours against the snapshot converted to them, and the whole loss as seen in RGB, which
  // also has that of the colour planes' half size (4:2:0) at the edges between saturated colours.
  struct Match {
    double codec_db = 0;
    double seen_db = 0;
  };
  std::vector<Match> match(const std::string& file, const std::vector<std::int64_t>& frames,
                           const std::vector<std::string>& snapshots, int width, int height) const;

 private:
  std::string directory_;
};

// A 320 x 200 PNG snapshot sharply scaled, as the video shows the screen: 8-bit RGB.
std::string scaled_snapshot(const std::string& png, int width, int height);
// Over every byte of two pictures of the same size.
double psnr_db(const std::string& a, const std::string& b);

// The first note of a recording against the same in a reference: how much later it begins, and both pitches
// 10 ms into it.
struct FirstNote {
  bool found = false;
  double reference_at_s = 0;
  double later_ms = 0;
  double reference_hz = 0;
  double hz = 0;
};
FirstNote first_note(const std::vector<float>& reference, const std::vector<float>& sound);

}  // namespace korva::test
