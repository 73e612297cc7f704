// What a run leaves behind as it goes: the trace a line at a time, the WAV with a header that never
// claims more than the file holds, and the errors of a file that cannot be written.

#include <gtest/gtest.h>

#include "capture/recorder.h"
#include "support/harness.h"

namespace korva::test {
namespace {

Event stage_event(Stage stage) {
  Event e;
  e.kind = EventKind::Stage;
  e.stage = stage;
  return e;
}

TEST(Trace, EachEventIsInTheFileAsAWholeLineAsItHappens) {
  Harness h;
  Recorder recorder(h.platform.machine);
  OutputFile file;
  ASSERT_EQ(file.open(h.dir.file("t.tsv")), "");
  ASSERT_EQ(recorder.trace_to(std::move(file)), "");
  h.platform.machine.note(stage_event(Stage::SetUp));
  EXPECT_EQ(read_file(h.dir.file("t.tsv")), "0\tstage\tset_up\n");
  h.host.delay(100);
  Event tone;
  tone.kind = EventKind::Tone;
  tone.tone_kind = 1;
  tone.ticks = 157;
  tone.divisor = 3615;
  h.platform.machine.note(tone);
  EXPECT_EQ(read_file(h.dir.file("t.tsv")), "0\tstage\tset_up\n100\ttone\t1\t157\t3615\n");
}

TEST(Trace, AFileThatCannotTakeALineIsSaidWithTheSystemsReason) {
  Harness h;
  Recorder recorder(h.platform.machine);
  OutputFile file;
  ASSERT_EQ(file.open("/dev/full"), "");
  ASSERT_EQ(recorder.trace_to(std::move(file)), "");
  h.platform.machine.note(stage_event(Stage::SetUp));
  h.platform.machine.note(stage_event(Stage::LightString));
  recorder.finish();
  EXPECT_EQ(recorder.errors(), std::vector<std::string>{"cannot write /dev/full: No space left on device"});
}

}  // namespace
}  // namespace korva::test
