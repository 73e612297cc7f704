// SPDX-License-Identifier: GPL-2.0-or-later
// The manual pages and the programs' own --help name the same options.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string_view>

#include "korva/config.h"
#include "support/build_tree.h"
#include "support/harness.h"

namespace korva::test {
namespace {

bool option_char(char c) { return (c >= 'a' && c <= 'z') || c == '-'; }

// The options a --help text lists: each option line begins with blanks and the option itself, as
// "  --name" or "  -x, --name".
std::set<std::string> help_options(const std::string& help) {
  std::set<std::string> out;
  std::size_t at = 0;
  while (at < help.size()) {
    const std::size_t end = std::min(help.find('\n', at), help.size());
    std::string_view line(help.data() + at, end - at);
    at = end + 1;
    if (line.empty() || line[0] != ' ') continue;
    line.remove_prefix(line.find_first_not_of(' '));
    if (line.size() >= 4 && line[0] == '-' && line[1] != '-' && line.substr(2, 2) == ", ") {
      out.insert(std::string(line.substr(0, 2)));
      line.remove_prefix(4);
    }
    if (line.substr(0, 2) != "--") continue;
    std::size_t n = 2;
    while (n < line.size() && option_char(line[n])) ++n;
    out.insert(std::string(line.substr(0, n)));
  }
  return out;
}

// The options a manual page's OPTIONS section lists, as the headings of its entries: the line after each
// ".TP", with roff's escaped hyphens ("\\-\\-name") made plain.
std::set<std::string> manual_options(const std::string& page) {
  const std::size_t start = page.find("\n.SH OPTIONS");
  const std::size_t stop = page.find("\n.SH ", start + 1);
  const std::string section = page.substr(start, stop - start);
  std::set<std::string> out;
  for (std::size_t tp = section.find("\n.TP\n"); tp != std::string::npos; tp = section.find("\n.TP\n", tp + 1)) {
    const std::size_t from = tp + 5;
    std::string heading;
    for (std::size_t i = from; i < section.size() && section[i] != '\n'; ++i) {
      if (section.compare(i, 2, "\\-") == 0) ++i;
      heading += section[i];
    }
    // An option begins with '-' after a blank or the start, and runs over letters and hyphens.
    for (std::size_t i = 0; i < heading.size(); ++i) {
      if (heading[i] != '-' || (i > 0 && heading[i - 1] != ' ')) continue;
      std::size_t n = i;
      while (n < heading.size() && option_char(heading[n])) ++n;
      if (n - i >= 2) out.insert(heading.substr(i, n - i));
      i = n;
    }
  }
  return out;
}

TEST(Manual, EachPageListsTheOptionsOfItsProgramsHelpAndEachProgramSaysItsVersion) {
  struct Case {
    const char* program;
    const char* page;
  };
  for (const Case& c : {Case{"korva", "app/korva.1"}, Case{"korva-play", "tools/play/korva-play.1"},
                        Case{"korva-bsv", "tools/bsv/korva-bsv.1"}}) {
    SCOPED_TRACE(c.program);
    const CommandResult help = run_command("'" + bin(c.program) + "' --help", ".");
    ASSERT_EQ(help.status, 0);
    const std::set<std::string> from_help = help_options(help.out);
    EXPECT_GE(from_help.size(), 3u);
    EXPECT_EQ(manual_options(read_file(std::string(KORVA_SOURCE_DIR) + "/" + c.page)), from_help);
    const CommandResult version = run_command("'" + bin(c.program) + "' --version", ".");
    EXPECT_EQ(version.status, 0);
    // The build's own version, the same in every program.
    EXPECT_EQ(version.out, std::string(c.program) + " " KORVA_VERSION "\n");
  }
}

}  // namespace
}  // namespace korva::test
