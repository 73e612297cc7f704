#include "capture/wav_recorder.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#include "capture/speaker_renderer.h"

namespace korva {
namespace {

constexpr std::uint64_t kMostDataBytes = 0xFFFFFFFFull - 36;  // what the header's sizes can say

void put16(std::string& s, std::uint16_t v) {
  s += static_cast<char>(v & 0xFF);
  s += static_cast<char>(v >> 8);
}
void put32(std::string& s, std::uint32_t v) {
  put16(s, static_cast<std::uint16_t>(v & 0xFFFF));
  put16(s, static_cast<std::uint16_t>(v >> 16));
}

std::string header(std::uint32_t data_bytes) {
  std::string h = "RIFF";
  put32(h, 36 + data_bytes);
  h += "WAVEfmt ";
  put32(h, 16);
  put16(h, 1);  // PCM
  put16(h, 1);  // mono
  put32(h, SpeakerRenderer::kSampleRate);
  put32(h, SpeakerRenderer::kSampleRate * 2);
  put16(h, 2);
  put16(h, 16);
  h += "data";
  put32(h, data_bytes);
  return h;
}

}  // namespace

std::size_t render_wav(const std::vector<SpeakerEvent>& events, Periods end,
                       const std::function<void(std::string_view)>& sink, SpeakerModel model) {
  std::uint64_t samples =
      end / kTimerHz * SpeakerRenderer::kSampleRate + end % kTimerHz * SpeakerRenderer::kSampleRate / kTimerHz + 1;
  samples = std::min<std::uint64_t>(samples, kMostDataBytes / 2);
  sink(header(static_cast<std::uint32_t>(samples * 2)));

  SpeakerRenderer renderer(model);
  for (const SpeakerEvent& e : events) {
    if (e.at <= end) renderer.push(e);
  }
  constexpr std::size_t kBlock = 4096;
  std::array<float, kBlock> block{};
  std::string bytes(kBlock * 2, '\0');
  for (std::uint64_t done = 0; done < samples;) {
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(kBlock, samples - done));
    renderer.render(block.data(), n);
    for (std::size_t i = 0; i < n; ++i) {
      const auto v = static_cast<std::int16_t>(std::lround(block[i] * 32767.0f));
      bytes[2 * i] = static_cast<char>(v & 0xFF);
      bytes[2 * i + 1] = static_cast<char>((v >> 8) & 0xFF);
    }
    sink(std::string_view(bytes.data(), 2 * n));
    done += n;
  }
  return static_cast<std::size_t>(samples);
}

WavRecorder::~WavRecorder() {
  if (file_ != nullptr) std::fclose(file_);
}

std::string WavRecorder::open(const std::string& path) {
  path_ = path;
  file_ = std::fopen(path.c_str(), "wb");
  if (file_ == nullptr) return "cannot write the sound to " + path;
  return {};
}

void WavRecorder::speaker(const SpeakerEvent& e) {
  std::lock_guard lock(lock_);
  events_.push_back(e);
}

std::vector<SpeakerEvent> WavRecorder::events() const {
  std::lock_guard lock(lock_);
  return events_;
}

std::string WavRecorder::finish(Periods end) {
  if (file_ == nullptr) return {};
  bool ok = true;
  render_wav(
      events(), end,
      [&](std::string_view bytes) { ok = ok && std::fwrite(bytes.data(), 1, bytes.size(), file_) == bytes.size(); },
      model_);
  ok = std::fclose(file_) == 0 && ok;
  file_ = nullptr;
  return ok ? std::string() : "cannot write the sound to " + path_;
}

}  // namespace korva
