// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/card_session.h"

#include "app/picture_folder.h"
#include "card/card.h"
#include "card/card_runtime.h"
#include "runtime/program.h"
#include "session/headless_stage.h"

namespace korva {

// Turns the options into the two things a session needs: a setup, with its recordings and input
// files, and a program that runs the card on the platform it is given. run_headless joins them on
// the headless stage. A picture that fails to load becomes a remark beside the exit status, which
// it does not change.
SessionSetup session_setup(const Options& options, StandardHandles handles, std::string directory) {
  // Listed before `directory` is moved into the setup below.
  std::vector<InputFile> inputs = picture_files(directory);
  for (const InputFile& input : options.card_inputs) inputs.push_back(input);
  std::vector<std::pair<std::string, std::vector<std::uint8_t>>> files;
  // The first picture alone decides: when it is empty neither is handed over, otherwise both are,
  // under their fixed names.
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

std::string picture_fault_remark(const CardRuntime& rt) {
  const PictureFault& f = rt.screen.picture_fault;
  return f.name.empty() ? std::string() : f.name + ": " + f.reason;
}

SessionProgram card_program(const Options& options) {
  // Holds a reference to the options, not a copy, so they must outlive the returned program.
  return [&options](Platform& platform, std::vector<std::string>& remarks) {
    CardRuntime rt(platform, options.card);
    const int status = run_program(rt, run_card);
    // Read after the run but before `rt`, which holds the fault, goes out of scope.
    if (std::string fault = picture_fault_remark(rt); !fault.empty()) remarks.push_back(std::move(fault));
    return status;
  };
}

SessionResult run_headless(const Options& options, StandardHandles handles, const std::string& directory) {
  return run_session<HeadlessStage>(session_setup(options, std::move(handles), directory), {options.keys, {}},
                                    card_program(options));
}

}  // namespace korva
