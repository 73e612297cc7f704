/*
 * Opens the recordings that the options ask for, stopping at the first that fails, and closes them
 * once the run is over, with the machine's clock at that moment marking where the sound ends.
 */
#include "app/recording.h"

namespace korva {

std::string Recording::open(const Options& options) {
  if (!options.trace_path.empty()) {
    if (std::string e = recorder_.open_trace(options.trace_path); !e.empty()) return e;
  }
  if (!options.wav_path.empty()) {
    wav_.emplace(machine_);
    if (std::string e = wav_->open(options.wav_path); !e.empty()) return e;
  }
  for (const SnapshotRequest& s : options.snapshots) {
    recorder_.add_snapshot(s);
    // One snapshot asked for by time is enough to keep this true, whatever follows it.
    at_times_ = at_times_ || s.when == SnapshotRequest::When::Time;
  }
  return {};
}

std::vector<std::string> Recording::finish() {
  recorder_.finish();
  // Copied after finish(), so that errors met in closing are included.
  std::vector<std::string> errors = recorder_.errors();
  if (wav_) {
    if (std::string e = wav_->finish(machine_.now()); !e.empty()) errors.push_back(e);
  }
  return errors;
}

}  // namespace korva
