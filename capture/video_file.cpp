// SPDX-License-Identifier: GPL-2.0-or-later
#include "capture/video_file.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace korva {
namespace {

bool ends_with(const std::string& s, std::string_view tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

std::string reason(int error) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(error, text, sizeof text);
  return text;
}

// The first of the encoders by name that this FFmpeg has, or its encoder for the codec.
const AVCodec* find_encoder(std::initializer_list<const char*> names, AVCodecID codec) {
  for (const char* name : names) {
    if (const AVCodec* c = avcodec_find_encoder_by_name(name)) return c;
  }
  return avcodec_find_encoder(codec);
}

bool takes_sample_format(const AVCodec* codec, AVSampleFormat format) {
  if (codec->sample_fmts == nullptr) return false;
  for (const AVSampleFormat* f = codec->sample_fmts; *f != AV_SAMPLE_FMT_NONE; ++f) {
    if (*f == format) return true;
  }
  return false;
}

}  // namespace

std::optional<VideoFormat> video_format_of(const std::string& path) {
  if (ends_with(path, ".mp4")) return VideoFormat::Mp4;
  if (ends_with(path, ".webm")) return VideoFormat::WebM;
  return std::nullopt;
}

VideoFile::~VideoFile() {
  if (format_ != nullptr && format_->pb != nullptr) avio_closep(&format_->pb);
  avformat_free_context(format_);
  avcodec_free_context(&video_);
  avcodec_free_context(&sound_);
  av_frame_free(&picture_);
  av_frame_free(&samples_);
  av_packet_free(&packet_);
  sws_freeContext(convert_);
}

std::string VideoFile::fail(const std::string& what, int error) {
  if (error_.empty()) error_ = error == 0 ? what : what.empty() ? reason(error) : what + ": " + reason(error);
  return error_;
}

std::string VideoFile::open(const std::string& file, VideoFormat format, int width, int height) {
  // The libraries' own remarks would go to standard error; what fails is said there by korva instead.
  av_log_set_level(AV_LOG_QUIET);
  // A name with a colon in it is a file all the same, not some other protocol.
  const std::string url = "file:" + file;
  const char* container = format == VideoFormat::Mp4 ? "mp4" : "webm";
  if (int e = avformat_alloc_output_context2(&format_, nullptr, container, url.c_str()); e < 0) {
    return fail(std::string("no ") + container + " writer in FFmpeg's libavformat", e);
  }
  // The same run gives the same file, byte for byte: no random identifiers, no library versions.
  format_->flags |= AVFMT_FLAG_BITEXACT;
  packet_ = av_packet_alloc();
  picture_ = av_frame_alloc();
  samples_ = av_frame_alloc();
  if (packet_ == nullptr || picture_ == nullptr || samples_ == nullptr) return fail("out of memory", 0);
  if (std::string e = open_video(format, width, height); !e.empty()) return e;
  if (std::string e = open_sound(format); !e.empty()) return e;

  if (int e = avio_open(&format_->pb, url.c_str(), AVIO_FLAG_WRITE); e < 0) return fail("", e);
  AVDictionary* options = nullptr;
  // The index at the front, so that the video plays while it is still being fetched.
  if (format == VideoFormat::Mp4) av_dict_set(&options, "movflags", "+faststart", 0);
  const int e = avformat_write_header(format_, &options);
  av_dict_free(&options);
  if (e < 0) return fail("", e);
  header_written_ = true;
  return {};
}

std::string VideoFile::open_video(VideoFormat format, int width, int height) {
  const bool mp4 = format == VideoFormat::Mp4;
  const AVCodec* codec =
      mp4 ? find_encoder({"libx264"}, AV_CODEC_ID_H264) : find_encoder({"libvpx-vp9"}, AV_CODEC_ID_VP9);
  if (codec == nullptr)
    return fail(std::string("FFmpeg's libavcodec has no ") + (mp4 ? "H.264" : "VP9") + " encoder", 0);
  video_ = avcodec_alloc_context3(codec);
  if (video_ == nullptr) return fail("out of memory", 0);
  width_ = width;
  height_ = height;
  video_->width = width;
  video_->height = height;
  video_->sample_aspect_ratio = {1, 1};
  video_->time_base = {1, kFrameRate};
  video_->framerate = {kFrameRate, 1};
  video_->pix_fmt = AV_PIX_FMT_YUV420P;  // what every player decodes
  video_->color_range = AVCOL_RANGE_MPEG;
  video_->colorspace = AVCOL_SPC_BT709;
  video_->color_primaries = AVCOL_PRI_BT709;
  video_->color_trc = AVCOL_TRC_BT709;
  // Each thread and each picture looked ahead holds full-size pictures of its own: the defaults (a thread a
  // core, B-frames, a look-ahead) take half a gigabyte where these take 140 MB, and save no time.
  video_->thread_count = 4;
  video_->gop_size = kFramesPerKey;
  if (mp4) {
    // The screen is flat colours with sharp edges that change in a few places at a time, and most frames
    // repeat the one before: the fast search finds that at once. One quantiser for every frame keeps each
    // picture as sharp as the last, spends no time estimating each frame's cost, and makes the file smaller
    // than a constant-quality setting of the same sharpness. Key frames come on time only, not at a change.
    av_opt_set(video_->priv_data, "preset", "veryfast", 0);
    av_opt_set(video_->priv_data, "tune", "stillimage", 0);
    av_opt_set(video_->priv_data, "qp", "24", 0);
    av_opt_set(video_->priv_data, "x264-params", "bframes=0:rc-lookahead=0:scenecut=0:weightp=0", 0);
  } else {
    video_->bit_rate = 0;  // constant quality
    av_opt_set(video_->priv_data, "crf", "40", 0);
    // The real-time mode at speed 8, the fastest that works well here (9 takes ten times as long). It holds
    // no frames back, so that a repeated picture is coded against the one before it at once.
    av_opt_set(video_->priv_data, "deadline", "realtime", 0);
    av_opt_set(video_->priv_data, "cpu-used", "8", 0);
    av_opt_set(video_->priv_data, "lag-in-frames", "0", 0);
    av_opt_set(video_->priv_data, "tile-columns", "2", 0);
    av_opt_set(video_->priv_data, "row-mt", "1", 0);
  }
  if ((format_->oformat->flags & AVFMT_GLOBALHEADER) != 0) video_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  if (int e = avcodec_open2(video_, codec, nullptr); e < 0) return fail("cannot start the video encoder", e);

  video_stream_ = avformat_new_stream(format_, nullptr);
  if (video_stream_ == nullptr) return fail("out of memory", 0);
  video_stream_->time_base = video_->time_base;
  video_stream_->avg_frame_rate = video_->framerate;
  if (int e = avcodec_parameters_from_context(video_stream_->codecpar, video_); e < 0) {
    return fail("cannot start the video encoder", e);
  }

  picture_->format = video_->pix_fmt;
  picture_->width = width;
  picture_->height = height;
  if (int e = av_frame_get_buffer(picture_, 0); e < 0) return fail("out of memory", e);
  convert_ = sws_getContext(width, height, AV_PIX_FMT_0RGB32, width, height, video_->pix_fmt,
                            SWS_BILINEAR | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INP, nullptr, nullptr, nullptr);
  if (convert_ == nullptr) return fail("cannot convert the picture's colours", 0);
  // Full-range RGB in, BT.709 limited-range YUV out, as the stream says it is.
  const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
  sws_setColorspaceDetails(convert_, bt709, 1, bt709, 0, 0, 1 << 16, 1 << 16);
  return {};
}

std::string VideoFile::open_sound(VideoFormat format) {
  const bool mp4 = format == VideoFormat::Mp4;
  const AVCodec* codec = mp4 ? find_encoder({"aac"}, AV_CODEC_ID_AAC) : find_encoder({"libopus"}, AV_CODEC_ID_OPUS);
  if (codec == nullptr)
    return fail(std::string("FFmpeg's libavcodec has no ") + (mp4 ? "AAC" : "Opus") + " encoder", 0);
  sound_ = avcodec_alloc_context3(codec);
  if (sound_ == nullptr) return fail("out of memory", 0);
  // Mono: one plane, so the planar and the interleaved layout are the same samples.
  if (takes_sample_format(codec, AV_SAMPLE_FMT_FLTP)) {
    sound_->sample_fmt = AV_SAMPLE_FMT_FLTP;
  } else if (takes_sample_format(codec, AV_SAMPLE_FMT_FLT)) {
    sound_->sample_fmt = AV_SAMPLE_FMT_FLT;
  } else {
    return fail(std::string("the ") + codec->name + " encoder takes no 32-bit float samples", 0);
  }
  sound_->sample_rate = kSampleRate;
  av_channel_layout_default(&sound_->ch_layout, 1);
  sound_->bit_rate = mp4 ? 128000 : 96000;
  sound_->time_base = {1, kSampleRate};
  // As clean as the default search for the card's square waves, at twice its speed.
  if (mp4) av_opt_set(sound_->priv_data, "aac_coder", "fast", 0);
  if ((format_->oformat->flags & AVFMT_GLOBALHEADER) != 0) sound_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  if (int e = avcodec_open2(sound_, codec, nullptr); e < 0) return fail("cannot start the sound encoder", e);
  // The encoder's packets begin its own lead-in early. An MP4 says so in its edit list; WebM records the
  // lead-in as the track's codec delay and takes it off every timestamp as read, so there the packets must
  // start at 0, or the sound would play that much (6.5 ms) before the picture.
  if (!mp4) sound_lead_in_ = sound_->initial_padding;

  sound_stream_ = avformat_new_stream(format_, nullptr);
  if (sound_stream_ == nullptr) return fail("out of memory", 0);
  sound_stream_->time_base = sound_->time_base;
  if (int e = avcodec_parameters_from_context(sound_stream_->codecpar, sound_); e < 0) {
    return fail("cannot start the sound encoder", e);
  }

  samples_->format = sound_->sample_fmt;
  samples_->sample_rate = kSampleRate;
  samples_->nb_samples = sound_->frame_size > 0 ? sound_->frame_size : 1024;
  if (int e = av_channel_layout_copy(&samples_->ch_layout, &sound_->ch_layout); e < 0) return fail("out of memory", e);
  if (int e = av_frame_get_buffer(samples_, 0); e < 0) return fail("out of memory", e);
  return {};
}

std::string VideoFile::send(AVCodecContext* codec, AVStream* stream, AVFrame* frame) {
  if (int e = avcodec_send_frame(codec, frame); e < 0) return fail("cannot encode", e);
  for (;;) {
    const int e = avcodec_receive_packet(codec, packet_);
    if (e == AVERROR(EAGAIN) || e == AVERROR_EOF) return {};
    if (e < 0) return fail("cannot encode", e);
    if (codec == video_) packet_->duration = 1;  // the container needs the last frame's length
    av_packet_rescale_ts(packet_, codec->time_base, stream->time_base);
    packet_->stream_index = stream->index;
    if (int w = av_interleaved_write_frame(format_, packet_); w < 0) return fail("", w);
  }
}

std::string VideoFile::picture(const std::uint32_t* pixels, std::int64_t frames) {
  if (!error_.empty()) return error_;
  if (pixels != nullptr) {
    if (int e = av_frame_make_writable(picture_); e < 0) return fail("out of memory", e);
    const std::uint8_t* source[1] = {reinterpret_cast<const std::uint8_t*>(pixels)};
    const int stride[1] = {width_ * 4};
    sws_scale(convert_, source, stride, 0, height_, picture_->data, picture_->linesize);
  }
  for (std::int64_t end = frames_written_ + frames; frames_written_ < end; ++frames_written_) {
    picture_->pts = frames_written_;
    if (std::string e = send(video_, video_stream_, picture_); !e.empty()) return e;
  }
  return {};
}

std::string VideoFile::encode_sound_frame(std::size_t count) {
  if (int e = av_frame_make_writable(samples_); e < 0) return fail("out of memory", e);
  samples_->nb_samples = static_cast<int>(count);
  std::memcpy(samples_->data[0], pending_sound_.data(), count * sizeof(float));
  samples_->pts = sound_written_ + sound_lead_in_;
  sound_written_ += static_cast<std::int64_t>(count);
  pending_sound_.erase(pending_sound_.begin(), pending_sound_.begin() + static_cast<std::ptrdiff_t>(count));
  return send(sound_, sound_stream_, samples_);
}

std::string VideoFile::sound(const float* samples, std::size_t count) {
  if (!error_.empty()) return error_;
  const auto frame = static_cast<std::size_t>(sound_->frame_size > 0 ? sound_->frame_size : 1024);
  for (std::size_t done = 0; done < count;) {
    const std::size_t n = std::min(count - done, frame - pending_sound_.size());
    pending_sound_.insert(pending_sound_.end(), samples + done, samples + done + n);
    done += n;
    if (pending_sound_.size() == frame) {
      if (std::string e = encode_sound_frame(frame); !e.empty()) return e;
    }
  }
  return {};
}

std::string VideoFile::close() {
  if (error_.empty() && !pending_sound_.empty()) {
    // The last frame as it is where the encoder allows it; padded with silence where it does not.
    const auto frame = static_cast<std::size_t>(sound_->frame_size > 0 ? sound_->frame_size : 1024);
    const bool small_last = (sound_->codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME) != 0;
    const std::size_t count = small_last ? pending_sound_.size() : frame;
    pending_sound_.resize(std::max(count, pending_sound_.size()), 0.0f);
    encode_sound_frame(count);
  }
  if (error_.empty()) send(video_, video_stream_, nullptr);
  if (error_.empty()) send(sound_, sound_stream_, nullptr);
  if (error_.empty() && header_written_) {
    if (int e = av_write_trailer(format_); e < 0) fail("", e);
  }
  if (format_ != nullptr && format_->pb != nullptr) {
    const int pending = format_->pb->error;
    const int closed = avio_closep(&format_->pb);
    if (pending < 0) fail("", pending);
    if (closed < 0) fail("", closed);
  }
  return error_;
}

}  // namespace korva
