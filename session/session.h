// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// One run's parts, built in one step: the host, the emulated PC on it, what the run is to leave behind,
// and the directory the program's files are found in. The host and the machine each need the other;
// this is the one place that joins them.

#include <concepts>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "capture/trace_and_snapshots.h"
#include "platform/host.h"
#include "platform/platform.h"
#include "session/run_outputs.h"
#include "sound/speaker_model.h"

namespace korva {

struct SessionSetup {
  StandardHandles handles{};
  std::string directory = ".";  // where DOS finds the files the program names
  // What the run is to leave behind; an empty path asks for nothing.
  std::string trace_path{};
  std::string wav_path{};
  std::vector<SnapshotRequest> snapshots{};
  SpeakerModel speaker = SpeakerModel::Clean;  // what the WAV and the video sound through
  std::string video_path{};
  int video_width = 0;  // the video's size, when there is one
  int video_height = 0;
  std::vector<InputFile> inputs{};  // what the program reads, which no output may be
  // Files handed to the run whole, by name, in place of the directory's.
  std::vector<std::pair<std::string, std::vector<std::uint8_t>>> files{};
};

// How a run went: the program's exit status, what could not be written and what else to say (for stderr).
struct SessionResult {
  int exit_status = 0;
  std::vector<std::string> errors;
  std::vector<std::string> remarks{};  // what the user should know of the outputs (a snapshot's late moment)
};

// A host that raises the interrupts of one machine, which it is given once, before the program starts.
template <class H>
concept SessionHost = std::derived_from<H, Host> && requires(H host, Machine& machine) {
  host.attach(machine);
};

template <SessionHost HostType>
class Session {
 public:
  // The host is made from `host_arguments`. The recordings' files are opened at once, so that one that
  // cannot be written is found before the run: error() tells.
  template <class... HostArguments>
  explicit Session(SessionSetup setup, HostArguments&&... host_arguments)
      : host(std::forward<HostArguments>(host_arguments)...),
        platform(host, std::move(setup.handles)),
        outputs(platform.machine) {
    host.attach(platform.machine);
    platform.dos.set_directory(std::move(setup.directory));
    for (auto& [name, bytes] : setup.files) platform.dos.provide_file(std::move(name), std::move(bytes));
    if (!setup.video_path.empty()) {
      error_ = outputs.open_video(setup.video_path, setup.video_width, setup.video_height, setup.speaker);
    }
    if (error_.empty()) {
      error_ = outputs.open(setup.trace_path, setup.wav_path, setup.snapshots, setup.speaker, setup.inputs,
                            setup.video_path);
    }
    // Snapshots at a time and the video's frames are taken as the host's clock passes them, on the thread
    // that draws. (The tests' own hosts, which have no such hook, are never asked for them.)
    if constexpr (requires { host.on_advance([](Periods) {}); }) {
      if (outputs.follows_the_clock()) host.on_advance([this](Periods t) { outputs.advance_to(t); });
    }
  }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Why an output file cannot be written, in words; empty when all can. Such a session is not run.
  const std::string& error() const { return error_; }
  // The result of a run that never began because of error().
  SessionResult unopened() const { return SessionResult{2, {error_}}; }

  HostType host;
  Platform platform;
  RunOutputs outputs;

 private:
  std::string error_;
};

}  // namespace korva
