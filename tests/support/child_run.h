// support/child_run.h: the real executable started as a child process whose standard
// input is a pipe the test feeds, so that a test can stop feeding half way, send a
// signal, or make the pipe non-blocking. Standard output and error go to files in the
// working directory unless the test takes standard output as a pipe.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace tervale::testing {

struct ChildOptions {
  bool pipeOutput = false;   // standard output as a pipe read by ChildRun::outputPipe()
  bool nonBlocking = false;  // the child's ends of its pipes in non-blocking mode
  // A command that runs the executable (its words before it), such as one that limits it.
  std::vector<std::string> launcher;
};

class ChildRun {
 public:
  /// Starts the executable in `directory` with `arguments`.
  ChildRun(const std::string& directory, const std::vector<std::string>& arguments,
           ChildOptions options = ChildOptions()) {
    int in[2];
    int out[2] = {-1, -1};
    EXPECT_EQ(0, ::pipe(in));
    if (options.pipeOutput) {
      EXPECT_EQ(0, ::pipe(out));
    }
    if (options.nonBlocking) {
      ::fcntl(in[0], F_SETFL, ::fcntl(in[0], F_GETFL) | O_NONBLOCK);
      if (options.pipeOutput) ::fcntl(out[1], F_SETFL, ::fcntl(out[1], F_GETFL) | O_NONBLOCK);
    }
    pid_ = ::fork();
    if (pid_ == 0) {
      if (::chdir(directory.c_str()) != 0) ::_exit(126);
      ::dup2(in[0], STDIN_FILENO);
      const int stdoutFd = options.pipeOutput ? out[1] : ::open("stdout.txt", O_WRONLY | O_CREAT | O_TRUNC, 0666);
      const int stderrFd = ::open("stderr.txt", O_WRONLY | O_CREAT | O_TRUNC, 0666);
      ::dup2(stdoutFd, STDOUT_FILENO);
      ::dup2(stderrFd, STDERR_FILENO);
      for (int fd = 3; fd < 64; ++fd) ::close(fd);
      // A test run in the background of a shell inherits SIGINT ignored, and the program
      // leaves ignored signals ignored.
      for (const int number : {SIGINT, SIGTERM, SIGHUP}) ::signal(number, SIG_DFL);
      std::vector<char*> argv;
      std::vector<std::string> copies = options.launcher;
      copies.push_back(TERVALE_BINARY);
      copies.insert(copies.end(), arguments.begin(), arguments.end());
      for (std::string& a : copies) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execvp(argv[0], argv.data());
      ::_exit(127);
    }
    ::close(in[0]);
    feed_ = in[1];
    if (options.pipeOutput) {
      ::close(out[1]);
      output_ = out[0];
    }
    // A second reading end lets the test see when the child has taken every byte.
    readEndPath_ = "/proc/" + std::to_string(pid_) + "/fd/0";
  }
  ~ChildRun() {
    closeInput();
    if (output_ >= 0) ::close(output_);
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  ChildRun(const ChildRun&) = delete;
  ChildRun& operator=(const ChildRun&) = delete;

  int inputPipe() const { return feed_; }
  int outputPipe() const { return output_; }

  /// Writes all of `bytes` to the child's standard input (waiting when it is full).
  void feed(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = ::write(feed_, bytes.data(), bytes.size());
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        continue;
      }
      ASSERT_GT(n, 0);
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
  }
  /// Waits (at most a few seconds) until the child has read every byte fed so far, then
  /// a little longer, so that it is waiting for more.
  void waitUntilInputTaken() {
    const int probe = ::open(readEndPath_.c_str(), O_RDONLY | O_NONBLOCK);
    if (probe >= 0) {
      for (int i = 0; i < 5000; ++i) {
        int pending = 0;
        if (::ioctl(probe, FIONREAD, &pending) != 0 || pending == 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      ::close(probe);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  void closeInput() {
    if (feed_ >= 0) ::close(feed_);
    feed_ = -1;
  }
  void signal(int number) { ::kill(pid_, number); }
  /// Waits (at most a few seconds) until the child has its handler for SIGTERM in place,
  /// so that a signal sent now is the program's to handle.
  void waitUntilSignalsHandled() {
    const std::string status = "/proc/" + std::to_string(pid_) + "/status";
    for (int i = 0; i < 5000; ++i) {
      std::ifstream in(status);
      std::string line;
      while (std::getline(in, line)) {
        if (line.rfind("SigCgt:", 0) == 0 && (std::stoull(line.substr(7), nullptr, 16) >> (SIGTERM - 1) & 1) != 0) {
          return;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  /// Waits at most `limit` for the child: what wait() gives, or -1 when it still runs
  /// (the destructor kills it). Its input is closed first unless `keepInput`.
  int waitAtMost(std::chrono::milliseconds limit, bool keepInput = false) {
    if (!keepInput) closeInput();
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
      int raw = 0;
      if (::waitpid(pid_, &raw, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
      }
      if (std::chrono::steady_clock::now() >= end) return -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  /// Waits for the child: its exit status, or 128 + N when signal N killed it.
  int wait() {
    closeInput();
    int raw = 0;
    ::waitpid(pid_, &raw, 0);
    pid_ = -1;
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
  }

 private:
  pid_t pid_ = -1;
  int feed_ = -1;
  int output_ = -1;
  std::string readEndPath_;
};

}  // namespace tervale::testing
