// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/card_session.h"

#include "app/picture_folder.h"
#include "card/card.h"
#include "card/card_runtime.h"
#include "hosts/headless/headless_host.h"
#include "runtime/program.h"
#include "session/run_signals.h"

namespace korva {

SessionSetup session_setup(const Options& options, StandardHandles handles, std::string directory) {
  std::vector<InputFile> inputs = picture_files(directory);
  for (const InputFile& input : options.card_inputs) inputs.push_back(input);
  std::vector<std::pair<std::string, std::vector<std::uint8_t>>> files;
  if (!options.card.picture_files[0].empty()) {
    for (int i = 0; i < 2; ++i) files.emplace_back(kPictureFileNames[i], options.card.picture_files[i]);
  }
  return SessionSetup{.handles = std::move(handles),
                      .directory = std::move(directory),
                      .trace_path = options.trace_path,
                      .wav_path = options.wav_path,
                      .snapshots = options.snapshots,
                      .speaker = options.speaker,
                      .video_path = options.video_path,
                      .video_width = options.video_width,
                      .video_height = options.video_height,
                      .inputs = std::move(inputs),
                      .files = std::move(files)};
}

std::string picture_fault_note(const CardRuntime& rt) {
  const PictureFault& f = rt.screen.picture_fault;
  return f.name.empty() ? std::string() : f.name + ": " + f.reason;
}

SessionResult run_headless(const Options& options, StandardHandles handles, const std::string& directory) {
  RunSignals signals;  // before the files are opened: one may be a FIFO that waits for its reader
  Session<HeadlessHost> session(session_setup(options, std::move(handles), directory));
  signals.act(
      {[&session] { session.host.keyboard_bytes(ctrl_break_bytes()); }, [&session] { session.host.close(); }, {}});
  if (!session.error().empty()) return session.unopened();
  // Headless, the sound is written as the clock passes, beside the snapshots and frames due.
  session.host.on_advance([&session](Periods t) {
    session.recording.advance_to(t);
    session.recording.write_sound_until(t);
  });
  session.host.schedule_keys(options.keys);

  CardRuntime rt(session.platform, options.card);
  SessionResult result;
  result.exit_status = run_program(rt, run_card);
  signals.program_ended();
  result.errors = session.recording.finish();
  result.notes = session.recording.notes();
  if (std::string fault = picture_fault_note(rt); !fault.empty()) result.notes.push_back(std::move(fault));
  // An output that could not be written is a failed run, whatever the card's own ending.
  if (!result.errors.empty() && result.exit_status == 0) result.exit_status = 1;
  result.exit_status = signals.exit_status(result.exit_status);
  return result;
}

}  // namespace korva
