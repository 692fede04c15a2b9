/*
 * Limits how long each test may run with a POSIX timer whose signal interrupts the main thread.
 * The installer creates the timer and registers a GoogleTest listener, which records the test's
 * name and arms the timer at the start and disarms it at the end. Wait notes are swapped in and
 * out by scoped objects meanwhile. If the timer fires, the signal handler reads those shared
 * buffers, prints them with the stack and aborts the process.
 */
#include "tests/test_watchdog.h"

#include <execinfo.h>
#include <signal.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

namespace quatrima::test {
namespace {

// Read from the signal handler, so plain buffers written before the timer can fire.
std::array<char, 384> waitNote{};
std::array<char, 256> testName{};
long limitSeconds = 0;

// Uses write() because stdio may be locked by the very code the signal interrupted. A write may
// take just part of the text, so the loop continues from `done` and gives up on an error.
void writeText(const char* text) {
  const size_t size = std::strlen(text);
  for (size_t done = 0; done < size;) {
    const ssize_t wrote = ::write(STDERR_FILENO, text + done, size - done);
    if (wrote <= 0) return;
    done += static_cast<size_t>(wrote);
  }
}

// Runs on the main thread (the timer targets it), so the stack shown is where the test sits.
void onOverrun(int) {
  char line[400];
  std::snprintf(line, sizeof line, "\n[ WATCHDOG ] %s still running after %ld s; ", testName.data(), limitSeconds);
  writeText(line);
  if (waitNote[0] != '\0') {
    writeText("waiting in ");
    writeText(waitNote.data());
  } else {
    writeText("not in a helper's wait: stuck in a direct call (GTK, X, D-Bus, a child process)");
  }
  writeText("\nMain thread:\n");
  void* frames[64];
  // This variant writes straight to the descriptor without calling malloc, so it works even if the
  // signal arrived inside the allocator.
  backtrace_symbols_fd(frames, backtrace(frames, 64), STDERR_FILENO);
  ::signal(SIGABRT, SIG_DFL);
  std::abort();
}

class Watchdog : public ::testing::EmptyTestEventListener {
 public:
  explicit Watchdog(timer_t timer) : timer_(timer) {}

  void OnTestStart(const ::testing::TestInfo& test) override {
    std::snprintf(testName.data(), testName.size(), "%s.%s", test.test_suite_name(), test.name());
    waitNote[0] = '\0';
    // Armed last, so the handler finds this test's name and no note left from the previous one.
    arm(limitSeconds);
  }
  void OnTestEnd(const ::testing::TestInfo&) override { arm(0); }

 private:
  // Zero seconds disarms the timer. The interval stays zero, so an armed timer fires once.
  void arm(long seconds) {
    itimerspec when{};
    when.it_value.tv_sec = seconds;
    timer_settime(timer_, 0, &when, nullptr);
  }

  timer_t timer_;
};

}  // namespace

WaitingFor::WaitingFor(std::string_view what, std::source_location where) {
  outer_ = waitNote;
  const char* file = std::strrchr(where.file_name(), '/');
  std::array<char, 384> note{};
  std::snprintf(note.data(), note.size(), "%.*s (%s:%u)", static_cast<int>(what.size()), what.data(),
                file != nullptr ? file + 1 : where.file_name(), static_cast<unsigned>(where.line()));
  waitNote = note;
}

// Restoring works for nesting, so these objects have to end in the reverse order of their
// creation.
WaitingFor::~WaitingFor() { waitNote = outer_; }

void installTestWatchdog() {
  const char* configured = std::getenv("QUATRIMA_TEST_WATCHDOG_SECONDS");
  // Text that does not begin with a number parses as 0 and therefore turns the limit off as well.
  limitSeconds = configured != nullptr ? std::strtol(configured, nullptr, 10) : 200;
  if (limitSeconds <= 0) return;
  void* warmUp[1];
  backtrace(warmUp, 1);  // loads the unwinder now: the handler must not be the first caller

  const int signal = SIGRTMIN + 5;
  struct sigaction action {};
  action.sa_handler = onOverrun;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
  sigevent event{};
  // Directs the signal to the thread that runs this function, which is why it has to be called
  // from the main thread.
  event.sigev_notify = SIGEV_THREAD_ID;
  event.sigev_signo = signal;
  event._sigev_un._tid = static_cast<pid_t>(syscall(SYS_gettid));
  timer_t timer;
  // If no timer can be made, the tests run without a limit. Otherwise GoogleTest's listener list
  // takes ownership of the new Watchdog.
  if (timer_create(CLOCK_MONOTONIC, &event, &timer) != 0) return;
  ::testing::UnitTest::GetInstance()->listeners().Append(new Watchdog(timer));
}

}  // namespace quatrima::test
