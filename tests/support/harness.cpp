// SPDX-License-Identifier: GPL-2.0-or-later
#include "support/harness.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "capture/trace_text.h"
#include "card/card.h"
#include "platform/scancodes.h"
#include "runtime/program.h"
#include "support/build_tree.h"

namespace korva::test {

// mkdtemp writes the unique name over the six X's in the string's own buffer and creates the
// directory, so `pattern` holds the real path only after the call. A failure aborts the whole test
// process.
TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "korva-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) std::abort();
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  // Tests take permissions away; give them back so that everything can go.
  for (const auto& e : std::filesystem::recursive_directory_iterator(path_, ec)) {
    // A directory is visited before its contents, so its owner bits are back by the time the
    // iterator steps into it. `add` leaves the other bits as they are.
    std::filesystem::permissions(e.path(), std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
  }
  std::filesystem::remove_all(path_, ec);
}

void TempDir::write(std::string_view name, const std::vector<std::uint8_t>& bytes) const {
  std::ofstream out(file(name), std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::uint8_t> picture_file(std::uint16_t segment, std::uint16_t offset,
                                       const std::vector<std::uint8_t>& data, std::uint16_t marker) {
  // The header's length field has 16 bits, so it is true only for data shorter than 65,536 bytes.
  const auto length = static_cast<std::uint16_t>(data.size());
  std::vector<std::uint8_t> f(7 + data.size());
  // Only the marker's low byte is kept. The three words after it go low byte first: segment 0xB800
  // is stored as 00 B8.
  f[0] = static_cast<std::uint8_t>(marker);
  f[1] = static_cast<std::uint8_t>(segment & 0xFF);
  f[2] = static_cast<std::uint8_t>(segment >> 8);
  f[3] = static_cast<std::uint8_t>(offset & 0xFF);
  f[4] = static_cast<std::uint8_t>(offset >> 8);
  f[5] = static_cast<std::uint8_t>(length & 0xFF);
  f[6] = static_cast<std::uint8_t>(length >> 8);
  std::copy(data.begin(), data.end(), f.begin() + 7);
  return f;
}

std::vector<std::uint8_t> pattern_bank(int bank) {
  std::vector<std::uint8_t> b(8000);
  // Neighbouring bytes differ by 7, each 80-byte row adds 3 more, and the banks differ by 0x55 at
  // the same place, so shifted or swapped data shows. Byte 80 of bank 1: 560 + 3 + 85 = 648, which
  // is 0x88 in its low byte.
  for (std::size_t i = 0; i < b.size(); ++i)
    b[i] = static_cast<std::uint8_t>((i * 7 + i / 80 * 3 + bank * 0x55) & 0xFF);
  return b;
}

VideoMemory pattern_memory() {
  VideoMemory m;
  const auto even = pattern_bank(0), odd = pattern_bank(1);
  std::copy(even.begin(), even.end(), m.bytes.begin());
  // The odd rows start at kBankSize, not straight after the 8,000 even bytes.
  std::copy(odd.begin(), odd.end(), m.bytes.begin() + kBankSize);
  return m;
}

void TraceLog::on_event(const Event& e) {
  // An event for which trace_line gives no text adds no line, but may still add a screen below.
  if (std::string line = trace_line(e); !line.empty()) lines.push_back(std::move(line));
  // The display memory is copied as the event arrives, so later drawing does not change the stored
  // screen.
  if (e.kind == EventKind::Stage) screens.emplace_back(stage_name(e.stage), machine_.video().memory);
  if (e.kind == EventKind::End) screens.emplace_back("end", machine_.video().memory);
}

std::vector<std::string> TraceLog::events(std::string_view event) const {
  std::vector<std::string> out;
  for (const std::string& l : lines) {
    // A line is time, tab, event, then tab-separated arguments. Without a second tab the inner
    // find gives npos and the whole rest is compared, so events without arguments match too.
    const std::size_t tab = l.find('\t');
    const std::string_view rest = std::string_view(l).substr(tab + 1);
    if (rest.substr(0, rest.find('\t')) == event) out.emplace_back(rest);
  }
  return out;
}

Periods TraceLog::time_of(std::string_view line_without_time) const {
  for (const std::string& l : lines) {
    const std::size_t tab = l.find('\t');
    if (std::string_view(l).substr(tab + 1) == line_without_time) return std::stoull(l.substr(0, tab));
  }
  return UINT64_MAX;
}

// The first screen of that name wins. The pointer goes into `screens`, so it may dangle once
// another stage is recorded.
const VideoMemory* TraceLog::screen_at(std::string_view name) const {
  for (const auto& [n, m] : screens) {
    if (n == name) return &m;
  }
  return nullptr;
}

// Members are built in the order the header declares them: `dir`, `output` and `drawn` must come
// before `session`, which takes the path and the callbacks that append to them, and `session`
// before the references into it. The directory is therefore also removed after the session has
// gone.
Harness::Harness(HarnessSetup setup)
    : session(SessionSetup{.handles = StandardHandles{setup.input_is_console, setup.output_is_console,
                                                      [this](std::string_view bytes) { output.append(bytes); },
                                                      [this](std::string_view bytes) { drawn.append(bytes); }},
                           .directory = dir.path()}),
      host(session.host),
      platform(session.platform),
      rt(platform),
      log(platform.machine) {
  if (setup.with_pictures) {
    dir.write("screen1.bsv", picture_file(0xB800, 0, pattern_bank(0)));
    dir.write("screen2.bsv", picture_file(0xB800, 0x2000, pattern_bank(1)));
  }
}

void Harness::keys(std::string_view script) {
  KeyScript parsed = parse_key_script(script);
  // On a malformed script this assertion leaves only this function: no keys are scheduled, and the
  // calling test runs on unless it checks for the failure.
  ASSERT_EQ(parsed.error, "");
  host.schedule_keys(std::move(parsed.bytes));
}

// The qualified name is needed: a plain run_card here would find this member.
int Harness::run_card() { return run_program(rt, korva::run_card); }

}  // namespace korva::test

namespace korva::test {

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // Stream-buffer iterators keep white space and zero bytes. A file that cannot be opened reads as
  // an empty string.
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string bin(const std::string& name) { return std::string(KORVA_BIN_DIR) + "/" + name; }

CommandResult run_command(const std::string& command, const std::string& directory) {
  TempDir scratch;
  const std::string err_path = scratch.file("stderr");
  // popen gives one pipe, which carries standard output, so standard error goes to a file in
  // `scratch`. When cd fails, the command is not run.
  const std::string line = "cd '" + directory + "' && " + command + " </dev/null 2>'" + err_path + "'";
  CommandResult r;
  std::FILE* p = ::popen(line.c_str(), "r");
  if (p == nullptr) return r;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  // pclose waits for the shell to finish, so it comes before the error file is read.
  const int status = ::pclose(p);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.err = read_file(err_path);
  return r;
}

bool video_temporary_left(const std::string& video) {
  const std::filesystem::path v(video);
  // A bare file name has an empty parent path, which the iterator could not open, so it means the
  // current folder.
  const std::filesystem::path folder = v.parent_path().empty() ? "." : v.parent_path();
  const std::string start = v.filename().string() + ".";
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // The 11 are six varying characters and the five of ".part": for a.mp4 the name has 6 + 11 =
    // 17 characters. A folder that cannot be read ends the loop at once and gives false.
    if (name.size() == start.size() + 11 && name.starts_with(start) && name.ends_with(".part")) return true;
  }
  return false;
}

}  // namespace korva::test
