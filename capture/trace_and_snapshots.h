// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// What a run leaves behind on request: the trace of its events, and snapshots of the screen.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "capture/output_file.h"
#include "platform/machine.h"

namespace korva {

struct SnapshotRequest {
  enum class When : std::uint8_t { Stage, End, Time };
  When when = When::Time;
  Stage stage = Stage::SetUp;  // for Stage
  Periods at = 0;              // for Time
  std::string path;            // .png: as shown, 320 x 200 in its four colours; .bin: the display memory
  // Instead of a file: the screen at that moment, handed over (the web page draws it on its canvas).
  std::function<void(const VideoAdapter&)> take;
  std::string asked;  // WHEN:FILE as it was given, for messages
};

// Parses WHEN:FILE. Gives the error in words when it is malformed.
struct SnapshotParse {
  SnapshotRequest request;
  std::string error;
};
SnapshotParse parse_snapshot(const std::string& text);
// Parses WHEN alone, into a request that has no file yet.
SnapshotParse parse_snapshot_moment(std::string_view when);

class TraceAndSnapshots final : public MachineObserver {
 public:
  explicit TraceAndSnapshots(Machine& machine);
  TraceAndSnapshots(const TraceAndSnapshots&) = delete;
  TraceAndSnapshots& operator=(const TraceAndSnapshots&) = delete;

  // The trace goes to this file from its start, each event as a whole line as it happens, so that a run
  // that is killed leaves every line before the kill. Gives an error in words, empty on success.
  std::string trace_to(OutputFile file);
  // The snapshot is written into this file (opened before the run) when its moment comes.
  void add_snapshot(SnapshotRequest request, OutputFile file);

  // The clock is about to reach `time`: take the snapshots of every moment before it.
  void advance_to(Periods time);
  // Snapshots of moments never reached are taken as the program ends, of the screen as it is then.
  void finish();

  // Errors met while writing, for the port to report on stderr.
  const std::vector<std::string>& errors() const { return errors_; }
  // What the user should know of a snapshot that was not taken at its moment, for stderr.
  const std::vector<std::string>& remarks() const { return remarks_; }

  // Writes the event's line, and takes the snapshots of its moment.
  void on_event(const Event& event) override;

 private:
  struct Snapshot {
    SnapshotRequest request;
    OutputFile file;
    bool taken = false;
  };
  void take_due(SnapshotRequest::When when, Stage stage = {});
  void take(Snapshot& snapshot);

  Machine& machine_;
  OutputFile trace_;
  std::vector<Snapshot> snapshots_;
  std::vector<std::string> errors_;
  std::vector<std::string> remarks_;
};

}  // namespace korva
