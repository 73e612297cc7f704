// SPDX-License-Identifier: GPL-2.0-or-later
#include "support/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace korva::test {
namespace {

// Starts child processes with fork and exec, polls them to their end and reads what they write; a
// command runner and a virtual X server are built on that. A ChildProcess owns its pid until
// wait() has reaped it: from then on the stored status answers and no signal is sent. A child's
// environment is the test's own without the names that the setup sets or unsets, followed by the
// setup's entries, so that a replaced name does not appear with its old value too.
std::vector<std::string> child_environment(const SpawnSetup& s) {
  std::vector<std::string> out;
  auto overridden = [&s](const std::string& entry) {
    const std::string name = entry.substr(0, entry.find('='));
    for (const std::string& e : s.env) {
      if (e.substr(0, e.find('=')) == name) return true;
    }
    for (const std::string& u : s.unset_env) {
      if (u == name) return true;
    }
    return false;
  };
  for (char** e = environ; *e != nullptr; ++e) {
    if (!overridden(*e)) out.emplace_back(*e);
  }
  out.insert(out.end(), s.env.begin(), s.env.end());
  return out;
}

// The pointers lead into `strings`, which must stay alive and unchanged until the exec; the null
// at the end is how exec finds the length.
std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> p;
  for (std::string& s : strings) p.push_back(s.data());
  p.push_back(nullptr);
  return p;
}

}  // namespace

ChildProcess::ChildProcess(const SpawnSetup& setup) {
  std::vector<std::string> argv = setup.argv;
  std::vector<std::string> env = child_environment(setup);
  // Built before the fork: another thread of the test may hold the heap's lock at that moment, and
  // in the child nobody would release it.
  std::vector<char*> argp = pointers(argv), envp = pointers(env);
  started_ = std::chrono::steady_clock::now();
  pid_ = ::fork();
  if (pid_ == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);  // a test that crashes leaves nothing running
    // dup2() leaves close-on-exec off on the copies, so descriptors opened with O_CLOEXEC still
    // serve as the child's standard streams.
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(setup.stdin_fd >= 0 ? setup.stdin_fd : null, 0);
    ::dup2(setup.stdout_fd >= 0 ? setup.stdout_fd : null, 1);
    if (setup.stderr_fd >= 0) ::dup2(setup.stderr_fd, 2);
    // The test may block signals for threads of its own; the child starts clean.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    // Only a session leader can take a controlling terminal, so setsid() precedes the ioctl, and
    // standard input must already be the terminal.
    if (setup.terminal) {
      ::setsid();
      ::ioctl(0, TIOCSCTTY, 0);
    } else {
      ::setpgid(0, 0);  // signals typed at the test's terminal stay with the test
    }
    // Status 126 means the directory could not be entered, 127 that the exec failed. _exit() keeps
    // the child from flushing the test's copied buffers.
    if (!setup.directory.empty() && ::chdir(setup.directory.c_str()) != 0) ::_exit(126);
    ::execvpe(argp[0], argp.data(), envp.data());
    ::_exit(127);
  }
}

ChildProcess::~ChildProcess() {
  if (pid_ > 0 && !status_) {
    ::kill(pid_, SIGKILL);
    wait(std::chrono::seconds(10));
  }
}

bool ChildProcess::running() {
  if (status_) return false;
  // A zero time-out still makes one check, and reaps the child if it has ended.
  wait(std::chrono::milliseconds(0));
  return !status_;
}

void ChildProcess::signal(int number) {
  // Once reaped, the pid may belong to another process, so it is not signalled.
  if (pid_ > 0 && !status_) ::kill(pid_, number);
}

std::optional<int> ChildProcess::wait(std::chrono::milliseconds timeout) {
  if (status_ || pid_ <= 0) return status_;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int status = 0;
    rusage usage{};
    const pid_t r = ::wait4(pid_, &status, WNOHANG, &usage);
    if (r == pid_) {
      // A child ended by SIGTERM (15) gives 128 + 15 = 143, as a shell reports it.
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      cpu_seconds_ = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                     static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
      return status_;
    }
    if (r < 0 && errno != EINTR) return std::nullopt;
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

ProcessOutput run_process(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                          std::chrono::milliseconds timeout) {
  ProcessOutput result;
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return result;
  SpawnSetup s;
  s.argv = argv;
  s.env = env;
  s.stdout_fd = out[1];
  // The test's own copy of the write end is closed right after the start; while it stayed open,
  // read() would not see the end of the output.
  ChildProcess child(s);
  ::close(out[1]);
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  char buffer[4096];
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{out[0], POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    const ssize_t n = ::read(out[0], buffer, sizeof buffer);
    if (n <= 0) break;
    result.output.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(out[0]);
  // One deadline covers reading and waiting. A command that is late gives -1 with the output so
  // far, and is killed when `child` goes out of scope.
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  result.status = child.wait(std::max(left, std::chrono::milliseconds(0))).value_or(-1);
  return result;
}

bool have_program(const std::string& name) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return false;
  std::string p = path;
  // For "/bin:/usr/bin" `end` is 4, then 13, the string's size in place of npos; `start` becomes
  // 14 and the loop stops.
  for (std::size_t start = 0; start <= p.size();) {
    const std::size_t end = std::min(p.find(':', start), p.size());
    const std::string file = p.substr(start, end - start) + "/" + name;
    if (::access(file.c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

XServer::XServer() {
  if (!have_program("Xvfb")) return;
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return;
  // The server picks a free display and writes its number to the descriptor it is given.
  const int keep = ::fcntl(fds[1], F_DUPFD, 10);
  SpawnSetup s;
  // `keep` comes from F_DUPFD, which clears close-on-exec, so it is open in the server under the
  // same number. -noreset keeps the server from resetting when its last client leaves.
  s.argv = {"Xvfb", "-displayfd", std::to_string(keep), "-screen", "0", "1920x1440x24", "-nolisten", "tcp", "-noreset"};
  s.stderr_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  auto child = std::make_unique<ChildProcess>(s);
  ::close(keep);
  ::close(fds[1]);
  ::close(s.stderr_fd);
  std::string number;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // The number may arrive in pieces: a "1" could be the start of "12", and only the line break
  // shows that it is whole.
  while (number.find('\n') == std::string::npos) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd p{fds[0], POLLIN, 0};
    if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    char c[16];
    const ssize_t n = ::read(fds[0], c, sizeof c);
    if (n <= 0) break;
    number.append(c, static_cast<std::size_t>(n));
  }
  ::close(fds[0]);
  // Without a whole number the local `child` is destroyed, which kills the server, and running()
  // stays false.
  if (number.find('\n') == std::string::npos) return;
  display_ = ":" + number.substr(0, number.find('\n'));
  child_ = std::move(child);
}

XServer::~XServer() {
  if (child_) {
    // SIGTERM lets the server remove its lock file and socket; if it outlasts the wait,
    // ChildProcess's destructor kills it.
    child_->signal(SIGTERM);
    child_->wait(std::chrono::seconds(10));
  }
}

}  // namespace korva::test
