// SPDX-License-Identifier: GPL-2.0-or-later
#include "capture/trace_and_snapshots.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "capture/trace_text.h"
#include "korva/config.h"
#if KORVA_PNG
#include "capture/png_file.h"
#include "platform/sharp_scaler.h"
#endif

namespace korva {
namespace {

bool ends_with(const std::string& s, std::string_view tail) {
  // A string shorter than the tail is turned away before the unsigned subtraction can wrap.
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

SnapshotParse parse_snapshot(const std::string& text) {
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
  // An error in the moment comes through in out, with the path filled in all the same, so a caller
  // must look at error before using the request.
  SnapshotParse out = parse_snapshot_moment(std::string_view(text).substr(0, colon));
  out.request.path = path;
  // Replaces the bare WHEN that parse_snapshot_moment() stored, so it must follow that call.
  out.request.asked = text;
  return out;
}

SnapshotParse parse_snapshot_moment(std::string_view when_text) {
  SnapshotParse out;
  // strtod() needs text that ends in a null; the view may be the front of WHEN:FILE, with the
  // colon and the path right behind it.
  const std::string when(when_text);
  SnapshotRequest& r = out.request;
  r.asked = when;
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
  // The whole text must be one finite number: 1e1 is ten seconds, while 10s and inf are refused.
  if (when.empty() || end != when.c_str() + when.size() || !std::isfinite(seconds) || seconds < 0) {
    out.error = "unknown moment '" + when +
                "': WHEN is a stage (set_up, light_string, greeting, performance or final), end, or seconds";
    return out;
  }
  r.when = SnapshotRequest::When::Time;
  r.at = seconds_to_periods(seconds);
  return out;
}

// The machine is handed this object's address, so the object must stay in place for as long as
// events are sent.
TraceAndSnapshots::TraceAndSnapshots(Machine& machine) : machine_(machine) { machine_.add_observer(this); }

std::string TraceAndSnapshots::trace_to(OutputFile file) {
  trace_ = std::move(file);
  // Must come before the run's first event, or the trace lacks the lines before it. On failure the
  // file is closed, so that on_event() writes no trace, and the error goes to the caller rather
  // than into errors_.
  if (std::string e = trace_.begin(); !e.empty()) {
    trace_.close();
    return e;
  }
  return {};
}

void TraceAndSnapshots::on_event(const Event& e) {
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

void TraceAndSnapshots::add_snapshot(SnapshotRequest request, OutputFile file) {
  snapshots_.push_back({std::move(request), std::move(file), false});
}

// Takes every request waiting for this moment, in the order they were added. A stage that comes
// again finds them taken, so its first time counts.
void TraceAndSnapshots::take_due(SnapshotRequest::When when, Stage stage) {
  for (Snapshot& s : snapshots_) {
    if (!s.taken && s.request.when == when && (when != SnapshotRequest::When::Stage || s.request.stage == stage)) {
      take(s);
    }
  }
}

void TraceAndSnapshots::advance_to(Periods time) {
  for (Snapshot& s : snapshots_) {
    // With a snapshot at 100, advance_to(100) leaves it waiting and advance_to(101) takes it: the
    // screen then includes what happened at 100.
    if (!s.taken && s.request.when == SnapshotRequest::When::Time && s.request.at < time) take(s);
  }
}

void TraceAndSnapshots::finish() {
  for (Snapshot& s : snapshots_) {
    if (s.taken) continue;
    // Only a timed request gets a remark, for example "--snap 90:a.png: the run ended at 62.50 s,
    // before 90 s; a.png shows the screen at the end". A stage never reached is taken without one.
    if (s.request.when == SnapshotRequest::When::Time) {
      char text[96];
      std::snprintf(text, sizeof text, "the run ended at %.2f s, before %g s; ", periods_to_seconds(machine_.now()),
                    periods_to_seconds(s.request.at));
      remarks_.push_back("--snap " + s.request.asked + ": " + text + s.request.path + " shows the screen at the end");
    }
    take(s);
  }
  if (std::string e = trace_.close(); !e.empty()) errors_.push_back(e);
}

void TraceAndSnapshots::take(Snapshot& s) {
  // Set before the work, so a snapshot that fails to write is reported once and not tried again by
  // finish().
  s.taken = true;
  const VideoAdapter& v = machine_.video();
  if (s.request.take) {
    s.request.take(v);
    return;
  }
  // Whole or not at all: a snapshot that cannot be written leaves no part of itself under its name.
  std::string e;
  if (ends_with(s.request.path, ".bin")) {
    e = s.file.replace(std::string_view(reinterpret_cast<const char*>(v.memory.bytes.data()), v.memory.bytes.size()));
  } else {
#if KORVA_PNG
    e = write_png_screen(s.file, v.memory, v.colors, kPixelAspect);
#else
    e = "this build writes no PNG files: " + s.request.path;
#endif
  }
  // Where replace() was not reached, as in a build without PNG, the file is still open here; this
  // closes it and removes it if open() made it.
  s.file.discard();
  if (!e.empty()) errors_.push_back(e);
}

}  // namespace korva
