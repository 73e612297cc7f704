#pragma once
// The loudspeaker of a run as a WAV file: mono, 16-bit PCM at 48,000 Hz, from the start of the run to
// its end. Any host can use it: it only watches the machine's speaker events.

#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "capture/speaker_model.h"
#include "platform/machine.h"

namespace korva {

// Renders the events from clock time 0 to `end` (both included) through the speaker model and hands the
// WAV file's bytes to `sink`, piece by piece. Gives the number of samples.
std::size_t render_wav(const std::vector<SpeakerEvent>& events, Periods end,
                       const std::function<void(std::string_view)>& sink, SpeakerModel model = SpeakerModel::Clean);

class WavRecorder final : public MachineObserver {
 public:
  explicit WavRecorder(Machine& machine, SpeakerModel model = SpeakerModel::Clean) : model_(model) {
    machine.add_observer(this);
  }
  ~WavRecorder() override;
  WavRecorder(const WavRecorder&) = delete;
  WavRecorder& operator=(const WavRecorder&) = delete;

  // Each gives an error in words, empty on success. The file is opened at once, so that a path that
  // cannot be written is found before the run; it is written when the run has ended.
  std::string open(const std::string& path);
  std::string finish(Periods end);

  void speaker(const SpeakerEvent& e) override;
  std::vector<SpeakerEvent> events() const;

 private:
  mutable std::mutex lock_;  // events may come from a host's thread
  std::vector<SpeakerEvent> events_;
  std::FILE* file_ = nullptr;
  std::string path_;
  SpeakerModel model_;
};

}  // namespace korva
