// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// A video file as it is written, through FFmpeg's libraries: `.mp4` holds H.264 and AAC, `.webm` VP9 and
// Opus. Pictures come as 0x00RRGGBB pixels with the frames they are shown for, at 60 frames a second: a
// picture that stays on the screen is one frame of the file that lasts as long as it stays (the frame rate
// stays 60, the timestamps say how long each picture shows), so a card that changes its screen a few hundred
// times is a few hundred frames to encode, not one every sixtieth of a second. Sound comes as samples at
// 48,000 Hz in [-1, 1], starting with the first frame.

#include <cstddef>
#include <cstdint>
#include <map>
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
  static constexpr int kFrameRate = 60;
  static constexpr int kSampleRate = 48000;

  VideoFile() = default;
  ~VideoFile();
  VideoFile(const VideoFile&) = delete;
  VideoFile& operator=(const VideoFile&) = delete;

  // Creates `file` and writes the container's start, for pictures of width x height (both even). Each call
  // gives an error in words, empty on success; after an error the file takes nothing more.
  std::string open(const std::string& file, VideoFormat format, int width, int height);
  // A picture shown from frame `first` for `frames` frames; pictures come in order and do not overlap.
  std::string picture(const std::uint32_t* pixels, std::int64_t first, std::int64_t frames);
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
  // How many frames each picture lasts, by its first frame, until its packet is written.
  std::map<std::int64_t, std::int64_t> frames_of_;
  std::vector<float> pending_sound_;  // less than one of the sound encoder's frames
  std::int64_t sound_written_ = 0;    // samples given to the encoder
  std::int64_t sound_lead_in_ = 0;    // added to their timestamps
};

}  // namespace korva
