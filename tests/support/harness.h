// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// A headless machine with the run time on it, in a directory of its own, for tests.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "card/card_runtime.h"
#include "hosts/headless/headless_host.h"
#include "platform/platform.h"
#include "session/session.h"

namespace korva::test {

// A fresh directory under the system's temporary one, removed with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(std::string_view name) const { return path_ + "/" + std::string(name); }
  void write(std::string_view name, const std::vector<std::uint8_t>& bytes) const;

 private:
  std::string path_;
};

// A picture file: the 7-byte header, then the data.
std::vector<std::uint8_t> picture_file(std::uint16_t segment, std::uint16_t offset,
                                       const std::vector<std::uint8_t>& data, std::uint16_t marker = 0xFD);
// 8,000 bytes of one bank of a test pattern: bank 0 the even rows, bank 1 the odd rows.
std::vector<std::uint8_t> pattern_bank(int bank);
// The pattern's display memory when both banks are loaded (the unshown tails zero).
VideoMemory pattern_memory();

// Records the trace in memory, as the lines the trace file would have, and the screen at each stage.
class TraceLog final : public MachineObserver {
 public:
  explicit TraceLog(Machine& machine) : machine_(machine) { machine.add_observer(this); }
  void on_event(const Event& event) override;

  std::vector<std::string> lines;
  std::vector<std::pair<std::string, VideoMemory>> screens;  // at each stage, and "end"

  // Lines whose event is `event`, without their time.
  std::vector<std::string> events(std::string_view event) const;
  // The time of the first line with this event and these arguments; UINT64_MAX when absent.
  Periods time_of(std::string_view line_without_time) const;
  const VideoMemory* screen_at(std::string_view name) const;

 private:
  Machine& machine_;
};

struct HarnessSetup {
  bool input_is_console = true;
  bool output_is_console = true;
  bool with_pictures = true;
};

struct Harness {
  explicit Harness(HarnessSetup setup = {});

  // A keyboard script as --keys takes it; the test fails on a malformed one.
  void keys(std::string_view script);
  // Runs the start-up, the card and the closing steps; gives the exit status.
  int run_card();

  TempDir dir;
  std::string output;  // standard output, byte for byte
  std::string drawn;   // the lines drawn on the screen as text, as the host's drawn_text handle has them
  Session<HeadlessHost> session;
  HeadlessHost& host;
  Platform& platform;
  CardRuntime rt;
  TraceLog log;
};

}  // namespace korva::test

namespace korva::test {

struct CommandResult {
  int status = -1;  // the exit status, or -1 when the command did not exit normally
  std::string out;  // standard output (a pipe)
  std::string err;  // standard error
};
// Runs a shell command line in `directory`, with no standard input.
CommandResult run_command(const std::string& command, const std::string& directory);
// The path of one of the built executables.
std::string bin(const std::string& name);
std::string read_file(const std::string& path);
// Whether a temporary file of a video (PATH.XXXXXX.part, in the video's folder) is there.
bool video_temporary_left(const std::string& video);

}  // namespace korva::test
