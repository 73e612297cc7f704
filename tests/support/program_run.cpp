#include "support/program_run.h"

#include "runtime/errors.h"
#include "runtime/program.h"

namespace korva::test {
namespace {

const std::function<void(CardRuntime&)>* current_body = nullptr;

void run_current(CardRuntime& rt) {
  (*current_body)(rt);
  end_program(rt);
}

}  // namespace

int run_body(Harness& h, const std::function<void(CardRuntime&)>& body) {
  current_body = &body;
  const int status = run_program(h.rt, run_current);
  current_body = nullptr;
  return status;
}

}  // namespace korva::test
