// SPDX-License-Identifier: GPL-2.0-or-later
#include "capture/wav_recorder.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdio>
#include <cstring>

namespace korva {
namespace {

constexpr std::size_t kBlock = 4096;
// Written, and the header brought up to date, in pieces that end where a multiple of this many bytes of the
// file does (the first one, after the header, a little shorter), each about two thirds of a second of sound:
// the system takes a file written in large pieces that end on such boundaries into fewer, larger pages of its
// cache, with much less work for each byte than pieces of half a second that end anywhere.
constexpr std::uint64_t kPieceBytes = 65536;
constexpr std::uint64_t kHeaderBytes = 44;

void put16(std::string& s, std::uint16_t v) {
  s += static_cast<char>(v & 0xFF);
  s += static_cast<char>(v >> 8);
}
void put32(std::string& s, std::uint32_t v) {
  put16(s, static_cast<std::uint16_t>(v & 0xFFFF));
  put16(s, static_cast<std::uint16_t>(v >> 16));
}

std::string header(std::uint64_t data_bytes) {
  const auto bytes = static_cast<std::uint32_t>(data_bytes);
  std::string h = "RIFF";
  put32(h, 36 + bytes);
  h += "WAVEfmt ";
  put32(h, 16);
  put16(h, 1);  // PCM
  put16(h, 1);  // mono
  put32(h, SpeakerRenderer::kSampleRate);
  put32(h, SpeakerRenderer::kSampleRate * 2);
  put16(h, 2);
  put16(h, 16);
  h += "data";
  put32(h, bytes);
  return h;
}

// The next `n` samples of the renderer, appended as 16-bit little-endian PCM.
void render_samples(SpeakerRenderer& renderer, std::size_t n, std::string& out) {
  // Left unset: the renderer writes every sample before it is read, and clearing it cost more than that.
  std::array<std::int16_t, kBlock> block;
  while (n > 0) {
    const std::size_t k = std::min(n, kBlock);
    renderer.render(block.data(), k);
    const std::size_t at = out.size();
    out.resize(at + 2 * k);
    char* to = out.data() + at;
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(to, block.data(), 2 * k);
    } else {
      for (std::size_t i = 0; i < k; ++i) {
        to[2 * i] = static_cast<char>(block[i] & 0xFF);
        to[2 * i + 1] = static_cast<char>((block[i] >> 8) & 0xFF);
      }
    }
    n -= k;
  }
}

std::string clock_text(std::uint64_t seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%llu:%02llu:%02llu", static_cast<unsigned long long>(seconds / 3600),
                static_cast<unsigned long long>(seconds / 60 % 60), static_cast<unsigned long long>(seconds % 60));
  return text;
}

}  // namespace

std::uint64_t wav_samples_until(Periods end) {
  return end / kTimerHz * SpeakerRenderer::kSampleRate + end % kTimerHz * SpeakerRenderer::kSampleRate / kTimerHz + 1;
}

std::size_t render_wav(const std::vector<SpeakerEvent>& events, Periods end,
                       const std::function<void(std::string_view)>& sink, SpeakerModel model) {
  const std::uint64_t samples = std::min(wav_samples_until(end), kMostWavDataBytes / 2);
  sink(header(samples * 2));
  SpeakerRenderer renderer(model);
  for (const SpeakerEvent& e : events) {
    if (e.at <= end) renderer.push(e);
  }
  std::string bytes;
  for (std::uint64_t done = 0; done < samples;) {
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(kBlock, samples - done));
    bytes.clear();
    render_samples(renderer, n, bytes);
    sink(bytes);
    done += n;
  }
  return static_cast<std::size_t>(samples);
}

std::string WavRecorder::start(OutputFile file, std::uint64_t most_data_bytes) {
  std::lock_guard lock(lock_);
  file_ = std::move(file);
  most_samples_ = most_data_bytes / 2;
  streaming_ = file_.regular();
  std::string e = file_.begin();
  // Into a regular file, a header that claims no sound yet.
  if (e.empty() && streaming_) e = file_.write(header(0));
  if (!e.empty()) {
    file_.close();
    return e;
  }
  taking_.store(true);
  // Only a regular file is written as the run goes.
  next_block_end_.store(streaming_ ? kBlock : UINT64_MAX);
  return {};
}

void WavRecorder::on_speaker(const SpeakerEvent& e) {
  if (!taking_.load()) return;
  std::lock_guard lock(events_lock_);
  events_.push_back(e);
}

void WavRecorder::fail(std::string error) {
  errors_.push_back(std::move(error));
  taking_.store(false);
  next_block_end_.store(UINT64_MAX);
  file_.close();
}

void WavRecorder::write_samples(std::size_t count) {
  if (count == 0 || !file_.is_open()) return;
  std::int16_t* samples = pending_.data();
  if constexpr (std::endian::native != std::endian::little) {
    for (std::size_t i = 0; i < count; ++i) {
      const auto v = static_cast<std::uint16_t>(samples[i]);
      samples[i] = static_cast<std::int16_t>(static_cast<std::uint16_t>(v << 8 | v >> 8));
    }
  }
  // The samples' own bytes, as a file of them holds them.
  if (std::string e = file_.write({reinterpret_cast<const char*>(samples), 2 * count}); !e.empty()) return fail(e);
  written_bytes_ += 2 * count;
  pending_count_ -= count;
  std::copy(samples + count, samples + count + pending_count_, samples);
  // After the data it counts, so that the header never claims bytes the file does not hold yet.
  if (streaming_) {
    if (std::string e = file_.write_at(0, header(written_bytes_)); !e.empty()) fail(e);
  }
}

void WavRecorder::render_to(std::uint64_t count) {
  {
    std::vector<SpeakerEvent> arrived;
    {
      std::lock_guard lock(events_lock_);
      arrived.swap(events_);
    }
    for (const SpeakerEvent& e : arrived) renderer_.push(e);
  }
  if (count > most_samples_ && !full_) {
    full_ = true;
    errors_.push_back("the sound in " + file_.path() + " stops at " +
                      clock_text(most_samples_ / SpeakerRenderer::kSampleRate) +
                      ": a WAV file holds no more than 4 GiB");
  }
  count = std::min(count, most_samples_);
  if (pending_.empty()) pending_.resize(kPieceBytes / 2 + kBlock);
  while (rendered_ < count && file_.is_open()) {
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(kBlock, count - rendered_));
    renderer_.render(pending_.data() + pending_count_, n);
    pending_count_ += n;
    rendered_ += n;
    next_block_end_.store(rendered_ + kBlock, std::memory_order_relaxed);
    // The samples up to the next boundary, once there are enough (the header and the samples are whole
    // numbers of 16-bit words: the boundary falls between two samples).
    const std::uint64_t in_file = kHeaderBytes + written_bytes_;
    const auto to_boundary = static_cast<std::size_t>((kPieceBytes - in_file % kPieceBytes) / 2);
    if (pending_count_ >= to_boundary) write_samples(to_boundary);
  }
}

void WavRecorder::write_until(Periods until) {
  // The samples up to the last moment before `until`: every event they depend on has been seen. In whole
  // blocks, for a headless clock passes a few samples at a time; the rest comes with the next block. A
  // headless run comes here at every tick: until a block is due it takes no lock.
  if (until == 0 || wav_samples_until(until - 1) < next_block_end_.load(std::memory_order_relaxed)) return;
  std::lock_guard lock(lock_);
  if (!streaming_ || !file_.is_open()) return;
  const std::uint64_t due = wav_samples_until(until - 1);
  if (due < rendered_ + kBlock) return;
  render_to(rendered_ + (due - rendered_) / kBlock * kBlock);
}

std::vector<std::string> WavRecorder::finish(Periods end) {
  std::lock_guard lock(lock_);
  if (file_.is_open()) {
    taking_.store(false);
    const std::uint64_t samples = wav_samples_until(end);
    // A pipe or a device has its header once, now that the length is known.
    if (!streaming_) {
      if (std::string e = file_.write(header(std::min(samples, most_samples_) * 2)); !e.empty()) fail(e);
    }
    render_to(samples);
    write_samples(pending_count_);
    if (std::string e = file_.close(); !e.empty()) errors_.push_back(e);
  }
  return errors_;
}

}  // namespace korva
