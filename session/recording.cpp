/*
 * Sets up the trace, WAV and video a run is asked for, feeds them as the machine's time passes,
 * and ends them together. open() and open_video() fill the optional recorders, and advance_to()
 * and write_sound_until() then pass over those that were not asked for. finish() ends each at the
 * same time and joins their errors in one list.
 */
#include "session/recording.h"

namespace korva {

std::string Recording::open(const std::string& trace_path, const std::string& wav_path,
                            const std::vector<SnapshotRequest>& snapshots, SpeakerModel speaker) {
  if (!trace_path.empty()) {
    OutputFile file;
    if (std::string e = file.open(trace_path); !e.empty()) return e;
    if (std::string e = recorder_.trace_to(std::move(file)); !e.empty()) return e;
  }
  if (!wav_path.empty()) {
    OutputFile file;
    if (std::string e = file.open(wav_path); !e.empty()) return e;
    // Made only once its file is open: a path that cannot be opened leaves wav_ empty, so finish()
    // has no WAV to end.
    wav_.emplace(machine_, speaker);
    if (std::string e = wav_->start(std::move(file)); !e.empty()) return e;
  }
  for (const SnapshotRequest& s : snapshots) {
    recorder_.add_snapshot(s);
    // One snapshot at a time is enough: a later one of another kind does not clear the flag.
    at_times_ = at_times_ || s.when == SnapshotRequest::When::Time;
  }
  return {};
}

std::string Recording::open_video(const std::string& path, int width, int height, SpeakerModel speaker) {
#ifdef KORVA_VIDEO_OUTPUT
  video_.emplace(machine_, speaker);
  return video_->open(path, width, height);
#else
  (void)path, (void)width, (void)height, (void)speaker;
  return "this korva was built without video (configure it with -DKORVA_VIDEO=ON)";
#endif
}

void Recording::advance_to(Periods time) {
  recorder_.advance_to(time);
#ifdef KORVA_VIDEO_OUTPUT
  if (video_) video_->advance_to(time);
#endif
}

bool Recording::follows_the_clock() const {
#ifdef KORVA_VIDEO_OUTPUT
  if (video_) return true;
#endif
  return at_times_;
}

void Recording::write_sound_until(Periods time) {
  if (wav_) wav_->write_until(time);
}

std::vector<std::string> Recording::finish() {
  // One end for all: a live clock goes on while the first of them is written.
  const Periods end = machine_.now();
  recorder_.finish();
  std::vector<std::string> errors = recorder_.errors();
  if (wav_) {
    const std::vector<std::string> e = wav_->finish(end);
    errors.insert(errors.end(), e.begin(), e.end());
  }
#ifdef KORVA_VIDEO_OUTPUT
  if (video_) {
    if (std::string e = video_->finish(end); !e.empty()) errors.push_back(e);
  }
#endif
  return errors;
}

}  // namespace korva
