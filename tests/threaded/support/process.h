// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Child processes for the live host's tests: korva itself, a virtual X server, xdotool.

#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace korva::test {

struct SpawnSetup {
  std::vector<std::string> argv;
  std::vector<std::string> env;  // NAME=VALUE, added to (or replacing in) the test's own
  std::vector<std::string> unset_env;
  std::string directory;  // empty: the test's own
  int stdin_fd = -1;      // -1: /dev/null
  int stdout_fd = -1;     // -1: /dev/null
  int stderr_fd = -1;     // -1: the test's own
  bool terminal = false;  // standard input is a terminal, which becomes the child's own (its session's)
};

class ChildProcess {
 public:
  explicit ChildProcess(const SpawnSetup& setup);
  ~ChildProcess();  // a child still running is killed
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }
  bool running();
  void signal(int number);
  // The exit status (or 128 + the signal that ended it); nullopt after the time-out.
  std::optional<int> wait(std::chrono::milliseconds timeout);
  // The child's CPU time, once it has been waited for.
  double cpu_seconds() const { return cpu_seconds_; }
  std::chrono::steady_clock::time_point started() const { return started_; }

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
  double cpu_seconds_ = 0;
  std::chrono::steady_clock::time_point started_;
};

// Runs a command to its end; gives its exit status and standard output.
struct ProcessOutput {
  int status = -1;
  std::string output;
};
ProcessOutput run_process(const std::vector<std::string>& argv, const std::vector<std::string>& env = {},
                          std::chrono::milliseconds timeout = std::chrono::seconds(30));

// Whether a program is on the PATH.
bool have_program(const std::string& name);

// A virtual X server on a display of its own, for as long as the object lives.
class XServer {
 public:
  XServer();
  ~XServer();
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;

  bool running() const { return child_ != nullptr; }
  const std::string& display() const { return display_; }  // ":N"
  std::string display_env() const { return "DISPLAY=" + display_; }

 private:
  std::unique_ptr<ChildProcess> child_;
  std::string display_;
};

}  // namespace korva::test
