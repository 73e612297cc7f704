// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The loudspeaker of a run as a WAV file: mono, 16-bit PCM at 48,000 Hz, from the start of the run to
// its end. Any host can use it: it only watches the machine's speaker events.
//
// Into a regular file the sound is written as the run goes, and the header is brought up to date with
// every piece, about once for each two thirds of a second of sound: the header never claims more than the
// file holds, and a run that is killed leaves a valid file that ends within a second of the kill. A pipe or
// a device, whose header cannot be written again, gets the whole file when the run has ended.

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "capture/output_file.h"
#include "platform/machine.h"
#include "sound/speaker_model.h"
#include "sound/speaker_renderer.h"

namespace korva {

// What the header's sizes can say: a file of at most 4 GiB.
inline constexpr std::uint64_t kMostWavDataBytes = (0xFFFFFFFFull - 36) / 2 * 2;

// The number of samples from clock time 0 to `end`, both included.
std::uint64_t wav_samples_until(Periods end);

// Renders the events from clock time 0 to `end` (both included) through the speaker model and hands the
// WAV file's bytes to `sink`, piece by piece. Gives the number of samples.
std::size_t render_wav(const std::vector<SpeakerEvent>& events, Periods end,
                       const std::function<void(std::string_view)>& sink, SpeakerModel model = SpeakerModel::Clean);

class WavRecorder final : public MachineObserver {
 public:
  explicit WavRecorder(Machine& machine, SpeakerModel model = SpeakerModel::Clean) : renderer_(model) {
    machine.add_observer(this);
  }
  WavRecorder(const WavRecorder&) = delete;
  WavRecorder& operator=(const WavRecorder&) = delete;

  // The recording goes into the file (opened before the run) from its start. `most_data_bytes` is the
  // format's limit, smaller only in tests. Gives an error in words, empty on success.
  std::string start(OutputFile file, std::uint64_t most_data_bytes = kMostWavDataBytes);
  // Every speaker event before clock time `until` has been seen: the sound up to it may be written.
  void write_until(Periods until);
  // The run has ended at `end`: the rest of the sound, and the final header. Gives the errors met
  // while recording, for stderr.
  std::vector<std::string> finish(Periods end);

  void on_speaker(const SpeakerEvent& e) override;

 private:
  // With lock_ held: renders the samples before sample `count`, writing each piece (and the header) as
  // soon as it is whole.
  void render_to(std::uint64_t count);
  // Writes the first `count` of the pending samples.
  void write_samples(std::size_t count);
  void fail(std::string error);

  // Events come from the host's threads, under the machine's interrupt lock: taking them waits for
  // nothing else. Rendering and writing may come from another thread, under a lock of their own.
  std::mutex events_lock_;
  std::vector<SpeakerEvent> events_;  // not yet with the renderer
  std::atomic<bool> taking_{false};   // recording, and no error has ended it
  std::mutex lock_;
  OutputFile file_;
  bool streaming_ = false;  // a regular file: written as the run goes
  SpeakerRenderer renderer_;
  std::uint64_t rendered_ = 0;  // samples rendered
  // What rendered_ must reach before the next block is due (none while nothing streams): read without the lock.
  std::atomic<std::uint64_t> next_block_end_{UINT64_MAX};
  std::uint64_t most_samples_ = kMostWavDataBytes / 2;
  std::vector<std::int16_t> pending_;  // room for a piece and a block: the first pending_count_ rendered,
  std::size_t pending_count_ = 0;      // not yet written
  std::uint64_t written_bytes_ = 0;
  std::vector<std::string> errors_;
  bool full_ = false;  // the format's limit was reached
};

}  // namespace korva
