// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// What the options ask a run to leave behind: the trace, the snapshots, the loudspeaker's WAV and the video.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "capture/trace_and_snapshots.h"
#include "capture/video_output.h"
#include "capture/wav_recorder.h"
#include "platform/machine.h"
#include "session/outputs.h"
#include "sound/speaker_model.h"

namespace korva {

class RunOutputs {
 public:
  explicit RunOutputs(Machine& machine) : machine_(machine), trace_and_snapshots_(machine) {}

  // Opens every file before the run, so that one that cannot be written is found at the start, and checks
  // that no file is named twice and none is one of the `inputs` that the program reads; gives the error in
  // words, empty on success, and then every file is as it was. An empty path asks for nothing. The WAV
  // sounds through `speaker`.
  std::string open(const std::string& trace_path, const std::string& wav_path,
                   const std::vector<SnapshotRequest>& snapshots = {}, SpeakerModel speaker = SpeakerModel::Clean,
                   const std::vector<InputFile>& inputs = {}, const std::string& video_path = {});
  // The video, width x height (4:3, even sides), its sound through `speaker` too. Opened before the rest
  // (it is written under a name of its own, and takes its place only when it is whole), and checked with
  // them by open(). Its recorder comes from the video module.
  std::string open_video(const std::string& path, int width, int height, SpeakerModel speaker = SpeakerModel::Clean);

  TraceAndSnapshots& trace_and_snapshots() { return trace_and_snapshots_; }
  // The clock is about to reach `time`: the snapshots at a time, the video's frames and, on a host with no
  // thread of its own (headless), the WAV's sound up to it.
  void advance_to(Periods time);
  // Whether advance_to has anything to do: the session then calls it as the host's clock passes.
  bool follows_the_clock() const;

  // The WAV's sound up to `time`, every speaker event before it seen: now and then from a live run's own
  // thread, a little behind the clock.
  void write_sound_until(Periods time);
  // Whether there is a WAV that a live run writes so.
  bool records_sound_apart() const { return wav_.has_value() && !sound_with_the_clock(); }

  // Writes what is left, as the run ends; gives the errors met, for stderr.
  std::vector<std::string> finish();
  // What the user should know of the snapshots, for stderr, once the run has ended.
  const std::vector<std::string>& remarks() const { return trace_and_snapshots_.remarks(); }

 private:
  // A host that runs on one thread has no other to write the sound from: it is written as the clock passes.
  bool sound_with_the_clock() const { return machine_.host().single_threaded(); }

  Machine& machine_;
  TraceAndSnapshots trace_and_snapshots_;
  std::optional<WavRecorder> wav_;
  std::unique_ptr<VideoOutput> video_;
  bool at_times_ = false;
};

}  // namespace korva
