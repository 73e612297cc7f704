// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// A video file as it is written, through FFmpeg's libraries: `.mp4` holds H.264 and AAC, `.webm` VP9 and
// Opus. Pictures come as 0x00RRGGBB pixels with the number of frames each is shown for, at a constant 30
// frames a second: every frame is in the file, so that players seek in it and editors read it at the rate it
// says. A picture is converted once and handed to the encoder again for each frame it stays, which codes a
// repeat in a few bytes; a key frame comes every two seconds. Sound comes as samples at 48,000 Hz in
// [-1, 1], starting with the first frame.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;
struct AVStream;
struct SwsContext;

namespace korva {

enum class VideoFormat : std::uint8_t { Mp4, WebM };

// The format a file name asks for, by its ending; none for an ending of neither kind.
std::optional<VideoFormat> video_format_of(const std::string& path);

class VideoFile {
 public:
  // The screen changes only at the timer's ticks, 18.2 a second, and each change lasts at least a tick:
  // 30 frames a second show every one of them, a standard rate that every player and editor takes.
  static constexpr int kFrameRate = 30;
  static constexpr int kFramesPerKey = 2 * kFrameRate;
  static constexpr int kSampleRate = 48000;

  VideoFile() = default;
  ~VideoFile();
  VideoFile(const VideoFile&) = delete;
  VideoFile& operator=(const VideoFile&) = delete;

  // Creates `file` and writes the container's start, for pictures of width x height (both even). Each call
  // gives an error in words, empty on success; after an error the file takes nothing more.
  std::string open(const std::string& file, VideoFormat format, int width, int height);
  // A picture shown for the next `frames` frames, after those of the pictures before it; null: the picture
  // given last, shown for longer.
  std::string picture(const std::uint32_t* pixels, std::int64_t frames);
  // The samples that follow those given before.
  std::string sound(const float* samples, std::size_t count);
  // The encoders' last output and the container's end; the file is closed after it.
  std::string close();

 private:
  std::string fail(const std::string& what, int error);
  std::string open_video(VideoFormat format, int width, int height);
  std::string open_sound(VideoFormat format);
  std::string encode_sound_frame(std::size_t count);
  // Sends a frame (null: the end) and writes every packet the encoder has ready.
  std::string send(AVCodecContext* codec, AVStream* stream, AVFrame* frame);

  std::string error_;
  AVFormatContext* format_ = nullptr;
  bool header_written_ = false;
  AVCodecContext* video_ = nullptr;
  AVCodecContext* sound_ = nullptr;
  AVStream* video_stream_ = nullptr;
  AVStream* sound_stream_ = nullptr;
  AVFrame* picture_ = nullptr;
  AVFrame* samples_ = nullptr;
  AVPacket* packet_ = nullptr;
  SwsContext* convert_ = nullptr;
  int width_ = 0;
  int height_ = 0;
  std::int64_t frames_written_ = 0;   // given to the encoder
  std::vector<float> pending_sound_;  // less than one of the sound encoder's frames
  std::int64_t sound_written_ = 0;    // samples given to the encoder
  std::int64_t sound_lead_in_ = 0;    // added to their timestamps
};

}  // namespace korva
