/*
 * Turns the text of snapshot requests into moments, and follows a running machine to write its
 * trace and save its screen when those moments come. Events drive the trace and the stage and end
 * snapshots, advance_to() drives the timed ones, and finish() takes what is left and closes the
 * trace. They share taken_, whose flags match snapshots_ by index, so requests must not be removed
 * or reordered during a run. Failures met on the way gather in errors_ and do not stop the run.
 */
#include "capture/recorder.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>

#if KORVA_PNG
#include "capture/png_file.h"
#endif
#include "capture/trace_text.h"

namespace korva {
namespace {

bool ends_with(const std::string& s, std::string_view tail) {
  // The size test comes first because the subtraction is unsigned and would wrap for a string
  // shorter than the tail.
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

SnapshotParse parse_snapshot(const std::string& text) {
  // The first colon splits the text, so the path may hold more of them: 2.5:a:b.png gives 2.5 and
  // a:b.png.
  const std::size_t colon = text.find(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 == text.size()) {
    SnapshotParse out;
    out.error = "expected WHEN:FILE, got '" + text + "'";
    return out;
  }
  const std::string path = text.substr(colon + 1);
  if (!ends_with(path, ".png") && !ends_with(path, ".bin")) {
    SnapshotParse out;
    out.error = "snapshot file must end in .png or .bin: " + path;
    return out;
  }
  SnapshotParse out = parse_snapshot_moment(std::string_view(text).substr(0, colon));
  out.request.path = path;
  return out;
}

SnapshotParse parse_snapshot_moment(std::string_view when_text) {
  SnapshotParse out;
  const std::string when(when_text);
  SnapshotRequest& r = out.request;
  if (when == "end") {
    r.when = SnapshotRequest::When::End;
    return out;
  }
  if (const std::optional<Stage> stage = stage_named(when)) {
    r.when = SnapshotRequest::When::Stage;
    r.stage = *stage;
    return out;
  }
  char* end = nullptr;
  const double seconds = std::strtod(when.c_str(), &end);
  // strtod() stops where the number does, so 2.5s leaves end at the s and is refused. It also
  // reads nan and inf, which isfinite() turns away. Empty text needs its own test, as end then
  // equals the end of the string.
  if (when.empty() || end != when.c_str() + when.size() || !std::isfinite(seconds) || seconds < 0) {
    out.error = "unknown moment '" + when + "' (a stage name, end, or seconds)";
    return out;
  }
  r.when = SnapshotRequest::When::Time;
  r.at = seconds_to_periods(seconds);
  return out;
}

Recorder::Recorder(Machine& machine) : machine_(machine) { machine_.add_observer(this); }

std::string Recorder::trace_to(OutputFile file) {
  trace_ = std::move(file);
  if (std::string e = trace_.begin(); !e.empty()) {
    trace_.close();
    return e;
  }
  return {};
}

void Recorder::event(const Event& e) {
  if (trace_.is_open()) {
    if (std::string line = trace_line(e); !line.empty()) {
      line += '\n';
      // One write a line: a reader (tail -f) sees whole lines, and a kill cuts none.
      if (std::string error = trace_.write(line); !error.empty()) {
        errors_.push_back(error);
        trace_.close();  // the trace stops at its last whole line
      }
    }
  }
  if (e.kind == EventKind::Stage) take_due(SnapshotRequest::When::Stage, e.stage);
  if (e.kind == EventKind::End) take_due(SnapshotRequest::When::End);
}

void Recorder::take_due(SnapshotRequest::When when, Stage stage) {
  // Requests added since the last call get a false flag here; flags already set are kept.
  taken_.resize(snapshots_.size());
  for (std::size_t i = 0; i < snapshots_.size(); ++i) {
    SnapshotRequest& r = snapshots_[i];
    if (!taken_[i] && r.when == when && (when != SnapshotRequest::When::Stage || r.stage == stage)) {
      take(r);
      taken_[i] = true;
    }
  }
}

void Recorder::advance_to(Periods time) {
  taken_.resize(snapshots_.size());
  for (std::size_t i = 0; i < snapshots_.size(); ++i) {
    // Strictly before: a moment equal to time waits for a later call, so that what happens at that
    // very time can still reach the screen.
    if (!taken_[i] && snapshots_[i].when == SnapshotRequest::When::Time && snapshots_[i].at < time) {
      take(snapshots_[i]);
      taken_[i] = true;
    }
  }
}

void Recorder::finish() {
  taken_.resize(snapshots_.size());
  for (std::size_t i = 0; i < snapshots_.size(); ++i) {
    if (!taken_[i]) take(snapshots_[i]);
    taken_[i] = true;
  }
  if (std::string e = trace_.close(); !e.empty()) errors_.push_back(e);
}

void Recorder::take(SnapshotRequest& r) {
  const VideoAdapter& v = machine_.video();
  if (r.take) {
    r.take(v);
    return;
  }
  if (ends_with(r.path, ".bin")) {
    std::FILE* f = std::fopen(r.path.c_str(), "wb");
    const bool ok =
        f != nullptr && std::fwrite(v.memory.bytes.data(), 1, v.memory.bytes.size(), f) == v.memory.bytes.size();
    // fwrite() may leave bytes in the buffer, so a full disk can first show itself when the file
    // is closed.
    if (f != nullptr && std::fclose(f) != 0) errors_.push_back("cannot write " + r.path);
    if (!ok) errors_.push_back("cannot write " + r.path);
    return;
  }
#if KORVA_PNG
  auto image = std::make_unique<ScreenImage>();
  render_screen(v.memory, v.colors, *image);
  if (std::string e = write_png_rgb(r.path, kScreenWidth, kScreenHeight, image->data()); !e.empty()) {
    errors_.push_back(e);
  }
#else
  errors_.push_back("this build writes no PNG files: " + r.path);
#endif
}

}  // namespace korva
