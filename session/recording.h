#pragma once
// What the options ask a run to leave behind: the trace, the snapshots and the loudspeaker's WAV.

#include <optional>
#include <string>
#include <vector>

#include "capture/recorder.h"
#include "capture/speaker_model.h"
#include "capture/wav_recorder.h"
#include "platform/machine.h"

namespace korva {

class Recording {
 public:
  explicit Recording(Machine& machine) : machine_(machine), recorder_(machine) {}

  // Opens the files at once, so that one that cannot be written is found before the run; gives that error
  // in words, empty on success. An empty path asks for nothing. The WAV sounds through `speaker`.
  std::string open(const std::string& trace_path, const std::string& wav_path,
                   const std::vector<SnapshotRequest>& snapshots = {}, SpeakerModel speaker = SpeakerModel::Clean);

  Recorder& recorder() { return recorder_; }
  bool snapshots_at_times() const { return at_times_; }

  // Writes what is left, as the run ends; gives the errors met, for stderr.
  std::vector<std::string> finish();

 private:
  Machine& machine_;
  Recorder recorder_;
  std::optional<WavRecorder> wav_;
  bool at_times_ = false;
};

}  // namespace korva
