// The manual pages and the programs' own --help name the same options.

#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "support/harness.h"

namespace korva::test {
namespace {

// The options a --help text lists: each option line begins with blanks and the option itself.
std::set<std::string> help_options(const std::string& help) {
  std::set<std::string> out;
  const std::regex line(R"((^|\n) +((-[a-z], )?(--[a-z-]*)))");
  for (auto it = std::sregex_iterator(help.begin(), help.end(), line); it != std::sregex_iterator(); ++it) {
    out.insert((*it)[4]);
    if ((*it)[3].matched) out.insert((*it)[3].str().substr(0, 2));
  }
  return out;
}

// The options a manual page's OPTIONS section lists, as the headings of its entries.
std::set<std::string> manual_options(const std::string& page) {
  const std::size_t start = page.find("\n.SH OPTIONS");
  const std::size_t end = page.find("\n.SH ", start + 1);
  const std::string section = page.substr(start, end - start);
  std::set<std::string> out;
  const std::regex heading(R"(\n\.TP\n\.B[IR]? ([^\n]*))");
  const std::regex option(R"(\\-(\\-[a-z-]*|[a-z]\b))");
  for (auto it = std::sregex_iterator(section.begin(), section.end(), heading); it != std::sregex_iterator(); ++it) {
    const std::string h = (*it)[1];
    for (auto o = std::sregex_iterator(h.begin(), h.end(), option); o != std::sregex_iterator(); ++o) {
      out.insert(std::regex_replace(o->str(), std::regex(R"(\\)"), ""));
    }
  }
  return out;
}

TEST(Manual, EachPageListsTheOptionsOfItsProgramsHelp) {
  struct Case {
    const char* program;
    const char* page;
  };
  for (const Case& c : {Case{"korva", "app/korva.1"}, Case{"korva-play", "tools/play/korva-play.1"}}) {
    SCOPED_TRACE(c.program);
    const CommandResult help = run_command("'" + bin(c.program) + "' --help", ".");
    ASSERT_EQ(help.status, 0);
    const std::set<std::string> from_help = help_options(help.out);
    EXPECT_GT(from_help.size(), 4u);
    EXPECT_EQ(manual_options(read_file(std::string(KORVA_SOURCE_DIR) + "/" + c.page)), from_help);
  }
}

}  // namespace
}  // namespace korva::test
