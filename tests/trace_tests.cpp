// SPDX-License-Identifier: GPL-2.0-or-later
// The trace's text: each event's line as the trace file holds it, and the stages by name.

#include <gtest/gtest.h>

#include "capture/trace_text.h"

namespace korva::test {
namespace {

// Builds trace events by hand and compares the text made from each with a literal string. A line
// is the event's time, its kind and then the fields that kind carries, with tabs between them and
// no newline at the end; the End event gives an empty string. The second test takes stages to
// their names and back, and checks that text which is no stage's name finds nothing.
TEST(TraceLine, EachEventAsItsLine) {
  struct Case {
    Event event;
    const char* line;
  };
  // Key bytes are two upper-case hex digits and error identifiers four, zeros in front included,
  // so 0x0035 becomes 0035; the other numbers are decimal. The Resume time is the largest unsigned
  // 64-bit value, which a signed conversion would turn into -1.
  const Case cases[] = {
      {{.kind = EventKind::Stage, .at = 0, .stage = Stage::SetUp}, "0\tstage\tset_up"},
      {{.kind = EventKind::Stage, .at = 7, .stage = Stage::Final}, "7\tstage\tfinal"},
      {{.kind = EventKind::Lights, .at = 12, .count = 1}, "12\tlights\t1"},
      {{.kind = EventKind::Music, .at = 12, .count = 52}, "12\tmusic\t52"},
      {{.kind = EventKind::Returned, .at = 13, .count = 52}, "13\treturned\t52"},
      {{.kind = EventKind::Pause, .at = 1, .seconds = 5}, "1\tpause\t5"},
      {{.kind = EventKind::Pause, .at = 1, .seconds = -3}, "1\tpause\t-3"},
      {{.kind = EventKind::Resume, .at = 18446744073709551615u}, "18446744073709551615\tresume"},
      {{.kind = EventKind::Output, .at = 2, .on = true}, "2\toutput\ton"},
      {{.kind = EventKind::Output, .at = 2, .on = false}, "2\toutput\toff"},
      {{.kind = EventKind::Tone, .at = 3, .tone_kind = 1, .ticks = 630, .divisor = 4554}, "3\ttone\t1\t630\t4554"},
      {{.kind = EventKind::Tone, .at = 3, .tone_kind = 0, .ticks = 0, .divisor = 65535}, "3\ttone\t0\t0\t65535"},
      {{.kind = EventKind::Key, .at = 4, .byte = 0x0A}, "4\tkey\t0A"},
      {{.kind = EventKind::Key, .at = 4, .byte = 0xE0}, "4\tkey\tE0"},
      {{.kind = EventKind::Error, .at = 5, .identifier = 0x800D}, "5\terror\t800D"},
      {{.kind = EventKind::Error, .at = 5, .identifier = 0x0035}, "5\terror\t0035"},
      {{.kind = EventKind::Exit, .at = 6, .status = 0}, "6\texit\t0"},
      {{.kind = EventKind::End, .at = 6}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(trace_line(c.event), c.line);
  }
}

TEST(TraceLine, StagesByName) {
  for (Stage s : {Stage::SetUp, Stage::LightString, Stage::Greeting, Stage::Performance, Stage::Final}) {
    EXPECT_EQ(stage_named(stage_name(s)), s);
  }
  // The round trip above would pass with any set of distinct names, so one spelling is pinned
  // here.
  EXPECT_EQ(stage_name(Stage::LightString), "light_string");
  EXPECT_EQ(stage_named("Greeting"), std::nullopt);
  EXPECT_EQ(stage_named("end"), std::nullopt);
  EXPECT_EQ(stage_named(""), std::nullopt);
}

}  // namespace
}  // namespace korva::test
