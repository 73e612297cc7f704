// korva: the greeting card, in a window or headless.

#include <cstdio>
#include <string>
#include <vector>

#include "app/options.h"
#include "app/session.h"
#ifdef KORVA_LIVE_HOST
#include "app/live_session.h"
#endif

int main(int argc, char** argv) {
  using namespace korva;
  const OptionsParse parsed = parse_options(std::vector<std::string>(argv + 1, argv + argc));
  if (!parsed.error.empty()) {
    std::fprintf(stderr, "korva: %s\nTry 'korva --help' for more information.\n", parsed.error.c_str());
    return 2;
  }
  const Options& o = parsed.options;
  if (o.help) {
    std::fputs(usage_text().c_str(), stdout);
    return 0;
  }
  if (o.version) {
    std::puts("korva " KORVA_VERSION);
    return 0;
  }
#ifdef KORVA_LIVE_HOST
  const SessionResult r =
      o.headless ? run_headless(o, process_standard_handles()) : run_live(o, process_standard_handles());
#else
  if (!o.headless) {
    std::fputs("korva: this build has no live host; run with --headless\n", stderr);
    return 2;
  }
  const SessionResult r = run_headless(o, process_standard_handles());
#endif
  for (const std::string& e : r.errors) std::fprintf(stderr, "korva: %s\n", e.c_str());
  return r.exit_status;
}
