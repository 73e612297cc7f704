#include "session/recording.h"

namespace korva {

std::string Recording::open(const std::string& trace_path, const std::string& wav_path,
                            const std::vector<SnapshotRequest>& snapshots, SpeakerModel speaker) {
  if (!trace_path.empty()) {
    if (std::string e = recorder_.open_trace(trace_path); !e.empty()) return e;
  }
  if (!wav_path.empty()) {
    wav_.emplace(machine_, speaker);
    if (std::string e = wav_->open(wav_path); !e.empty()) return e;
  }
  for (const SnapshotRequest& s : snapshots) {
    recorder_.add_snapshot(s);
    at_times_ = at_times_ || s.when == SnapshotRequest::When::Time;
  }
  return {};
}

std::vector<std::string> Recording::finish() {
  recorder_.finish();
  std::vector<std::string> errors = recorder_.errors();
  if (wav_) {
    if (std::string e = wav_->finish(machine_.now()); !e.empty()) errors.push_back(e);
  }
  return errors;
}

}  // namespace korva
