// SPDX-License-Identifier: GPL-2.0-or-later
#include "session/run_outputs.h"

#include "korva/config.h"
#if KORVA_VIDEO_OUTPUT
#include "session/video_module.h"
#endif

namespace korva {

// Lists one request for each file in the order trace, WAV, snapshots, video, has them checked
// together, then hands the opened files out in that same order. With a trace, no WAV and two
// snapshots to files, files[0] is the trace's and files[1] and files[2] are the snapshots'.
std::string RunOutputs::open(const std::string& trace_path, const std::string& wav_path,
                             const std::vector<SnapshotRequest>& snapshots, SpeakerModel speaker,
                             const std::vector<InputFile>& inputs, const std::string& video_path) {
  std::vector<OutputRequest> requests;
  if (!trace_path.empty()) requests.push_back({"--trace " + trace_path, trace_path});
  if (!wav_path.empty()) requests.push_back({"--wav " + wav_path, wav_path});
  for (const SnapshotRequest& s : snapshots) {
    if (!s.take) requests.push_back({"--snap " + s.asked, s.path});  // one handed over has no file
  }
  // Last, so that the files before it are the recordings' own.
  if (!video_path.empty()) requests.push_back({"--video " + video_path, video_path, true});
  std::vector<OutputFile> files;
  if (std::string e = open_outputs(requests, inputs, files); !e.empty()) return e;

  // Every check has passed: only now is any file emptied.
  std::size_t next = 0;
  if (!trace_path.empty()) {
    if (std::string e = trace_and_snapshots_.trace_to(std::move(files[next++])); !e.empty()) return e;
  }
  if (!wav_path.empty()) {
    wav_.emplace(machine_, speaker);
    if (std::string e = wav_->start(std::move(files[next++])); !e.empty()) return e;
  }
  for (const SnapshotRequest& s : snapshots) {
    // `next` moves only for a snapshot that has a file, matching the requests above; moving it for
    // one handed over would give the next snapshot the wrong file.
    trace_and_snapshots_.add_snapshot(s, s.take ? OutputFile() : std::move(files[next++]));
    at_times_ = at_times_ || s.when == SnapshotRequest::When::Time;
  }
  return {};
}

std::string RunOutputs::open_video(const std::string& path, int width, int height, SpeakerModel speaker) {
#if KORVA_VIDEO_OUTPUT
  std::string error;
  const auto entry = module_function<decltype(korva_video_entry)>(kVideoModule, "korva_video_entry", error);
  if (entry == nullptr) return error;
  // A module once accepted is never unloaded, so the code behind video_ stays mapped as long as
  // the object lives.
  video_ = entry()->make(machine_, speaker);
  return video_->open(path, width, height);
#else
  (void)path, (void)width, (void)height, (void)speaker;
  return "this korva was built without video (configure it with -DKORVA_VIDEO=ON)";
#endif
}

void RunOutputs::advance_to(Periods time) {
  trace_and_snapshots_.advance_to(time);
  if (video_) video_->advance_to(time);
  // On a host with more threads the WAV is left to write_sound_until().
  if (wav_ && sound_with_the_clock()) wav_->write_until(time);
}

bool RunOutputs::follows_the_clock() const {
  // A WAV alone counts only on a single-threaded host; on another, records_sound_apart() is true
  // instead.
  return video_ != nullptr || at_times_ || (wav_ && sound_with_the_clock());
}

void RunOutputs::write_sound_until(Periods time) {
  if (wav_) wav_->write_until(time);
}

std::vector<std::string> RunOutputs::finish() {
  // One end for all: a live clock goes on while the first of them is written.
  const Periods end = machine_.now();
  trace_and_snapshots_.finish();
  // Errors come in a fixed order, trace and snapshots, WAV, video, and one output's errors do not
  // keep the next from being finished.
  std::vector<std::string> errors = trace_and_snapshots_.errors();
  if (wav_) {
    const std::vector<std::string> e = wav_->finish(end);
    errors.insert(errors.end(), e.begin(), e.end());
  }
  if (video_) {
    if (std::string e = video_->finish(end); !e.empty()) errors.push_back(e);
  }
  return errors;
}

}  // namespace korva
