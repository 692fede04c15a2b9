#include <gio/gio.h>
#include <gio/gunixoutputstream.h>
#include <glib-unix.h>

#include <csignal>
#include <memory>
#include <mutex>

#include "app/platform/process_launcher.h"
#include "toolkit/async/scheduler.h"
#include "app/platform/app_log.h"

namespace quatrima::platform {
namespace {

// Writing input to a program that exits without reading it raises SIGPIPE, whose default
// action ends the whole app. Ignored, the write fails with EPIPE instead; GLib resets the
// signal to its default in the programs it starts.
void ignoreBrokenPipeSignal() {
  static std::once_flag once;
  std::call_once(once, [] { std::signal(SIGPIPE, SIG_IGN); });
}

GSubprocess* spawn(const std::vector<std::string>& argv, GSubprocessFlags flags, std::string& error) {
  if (argv.empty() || argv.front().empty()) {
    error = "no program given";
    return nullptr;
  }
  std::vector<const gchar*> arguments;
  arguments.reserve(argv.size() + 1);
  for (const auto& argument : argv) {
    // The program would see only the part before the NUL: a different argument than asked for.
    if (argument.find('\0') != std::string::npos) {
      error = "an argument contains a NUL byte";
      return nullptr;
    }
    arguments.push_back(argument.c_str());
  }
  arguments.push_back(nullptr);

  GSubprocessLauncher* launcher = g_subprocess_launcher_new(flags);
  GError* spawnError = nullptr;
  GSubprocess* process = g_subprocess_launcher_spawnv(launcher, arguments.data(), &spawnError);
  g_object_unref(launcher);
  if (!process) {
    error = spawnError->message;
    g_error_free(spawnError);
  }
  return process;
}

// One running program. GSubprocess's own communicate gives up on everything, output and exit
// status included, as soon as the program stops reading its input; so input, both outputs and
// the exit are followed separately here, and the result is ready when all of them are done.
struct Run : std::enable_shared_from_this<Run> {
  GSubprocess* process = nullptr;
  GCancellable* outputCancellable = g_cancellable_new();  // all three pipes, see stopReadingAfterExit
  GOutputStream* stdoutBuffer = g_memory_output_stream_new_resizable();
  GOutputStream* stderrBuffer = g_memory_output_stream_new_resizable();
  std::string input;
  qtk::Completer<ProcessResult> completer;
  std::optional<qtk::TimerId> timer;
  int outstanding = 0;
  bool exited = false;
  bool timedOut = false;

  ~Run() {
    g_object_unref(stdoutBuffer);
    g_object_unref(stderrBuffer);
    g_object_unref(outputCancellable);
    if (process) g_object_unref(process);
  }

  // The callbacks hold the run alive; each one gives back its reference through `finishOne`.
  gpointer holdForCallback() {
    ++outstanding;
    return new std::shared_ptr<Run>(shared_from_this());
  }
  static std::shared_ptr<Run> release(gpointer data) {
    std::unique_ptr<std::shared_ptr<Run>> holder(static_cast<std::shared_ptr<Run>*>(data));
    return *holder;
  }

  void start(bool withInput, std::optional<std::chrono::milliseconds> timeLimit) {
    if (withInput) {
      GOutputStream* stdinPipe = g_subprocess_get_stdin_pipe(process);
      // Our end of the pipe must not block: a blocking write of more than the pipe holds would
      // stall the loop, and with it the reading of the program's output that lets it go on.
      g_unix_set_fd_nonblocking(g_unix_output_stream_get_fd(G_UNIX_OUTPUT_STREAM(stdinPipe)), TRUE, nullptr);
      g_output_stream_write_all_async(stdinPipe, input.data(), input.size(), G_PRIORITY_DEFAULT,
                                      outputCancellable, onInputWritten, holdForCallback());
    }
    const auto spliceFlags = GOutputStreamSpliceFlags(G_OUTPUT_STREAM_SPLICE_CLOSE_SOURCE |
                                                      G_OUTPUT_STREAM_SPLICE_CLOSE_TARGET);
    g_output_stream_splice_async(stdoutBuffer, g_subprocess_get_stdout_pipe(process), spliceFlags,
                                 G_PRIORITY_DEFAULT, outputCancellable, onOutputRead, holdForCallback());
    g_output_stream_splice_async(stderrBuffer, g_subprocess_get_stderr_pipe(process), spliceFlags,
                                 G_PRIORITY_DEFAULT, outputCancellable, onOutputRead, holdForCallback());
    g_subprocess_wait_async(process, nullptr, onExited, holdForCallback());
    if (timeLimit) {
      timer = qtk::Scheduler::current().schedule(*timeLimit, [weak = weak_from_this()] {
        if (auto run = weak.lock()) run->onTimeLimit();
      });
    }
  }

  void onTimeLimit() {
    timer.reset();
    timedOut = true;
    g_subprocess_force_exit(process);
    stopReadingAfterExit();
  }

  // A program's own children can keep its pipes open long after it ended (and leave its input
  // unread); once the time limit has passed, waiting for them stops with the program.
  void stopReadingAfterExit() {
    if (exited && timedOut) g_cancellable_cancel(outputCancellable);
  }

  static void onInputWritten(GObject* stream, GAsyncResult* result, gpointer data) {
    auto run = release(data);
    // A program that reads only part of its input (or none) is not an error of ours.
    g_output_stream_write_all_finish(G_OUTPUT_STREAM(stream), result, nullptr, nullptr);
    g_output_stream_close(G_OUTPUT_STREAM(stream), nullptr, nullptr);
    run->finishOne();
  }

  static void onOutputRead(GObject* stream, GAsyncResult* result, gpointer data) {
    auto run = release(data);
    // After a failure or cancellation the buffer keeps what was read until then.
    g_output_stream_splice_finish(G_OUTPUT_STREAM(stream), result, nullptr);
    run->finishOne();
  }

  static void onExited(GObject*, GAsyncResult* result, gpointer data) {
    auto run = release(data);
    g_subprocess_wait_finish(run->process, result, nullptr);
    run->exited = true;
    run->stopReadingAfterExit();
    run->finishOne();
  }

  void finishOne() {
    if (--outstanding > 0) return;
    if (timer) {
      qtk::Scheduler::current().cancel(*timer);
      timer.reset();
    }
    ProcessResult result;
    result.stdoutText = bufferText(stdoutBuffer);
    result.stderrText = bufferText(stderrBuffer);
    result.timedOut = timedOut;
    if (g_subprocess_get_if_exited(process)) {
      result.exitStatus = g_subprocess_get_exit_status(process);
    } else if (g_subprocess_get_if_signaled(process)) {
      result.exitStatus = -g_subprocess_get_term_sig(process);
    }
    completer.complete(std::move(result));
  }

  static std::string bufferText(GOutputStream* buffer) {
    auto* memory = G_MEMORY_OUTPUT_STREAM(buffer);
    const auto* data = static_cast<const char*>(g_memory_output_stream_get_data(memory));
    return data ? std::string(data, g_memory_output_stream_get_data_size(memory)) : std::string();
  }
};

}  // namespace

qtk::Future<ProcessResult> SubprocessLauncher::run(std::vector<std::string> argv, ProcessOptions options) {
  auto flags = GSubprocessFlags(G_SUBPROCESS_FLAGS_STDOUT_PIPE | G_SUBPROCESS_FLAGS_STDERR_PIPE);
  if (options.stdinText) {
    ignoreBrokenPipeSignal();
    flags = GSubprocessFlags(flags | G_SUBPROCESS_FLAGS_STDIN_PIPE);
  }
  std::string startError;
  GSubprocess* process = spawn(argv, flags, startError);
  if (!process) {
    ProcessResult result;
    result.failedToStart = true;
    result.startError = std::move(startError);
    return qtk::Future<ProcessResult>::ready(std::move(result));
  }
  auto run = std::make_shared<Run>();
  run->process = process;
  if (options.stdinText) run->input = std::move(*options.stdinText);
  run->start(options.stdinText.has_value(), options.timeLimit);
  return run->completer.future();
}

bool SubprocessLauncher::launchDetached(const std::vector<std::string>& argv) {
  std::string error;
  // GSubprocess reaps the child itself, also after the object is released.
  GSubprocess* process = spawn(
      argv, GSubprocessFlags(G_SUBPROCESS_FLAGS_STDOUT_SILENCE | G_SUBPROCESS_FLAGS_STDERR_SILENCE), error);
  if (!process) {
    logWarning("Could not start " + (argv.empty() ? std::string("(nothing)") : argv.front()) + ": " + error);
    return false;
  }
  g_object_unref(process);
  return true;
}

}  // namespace quatrima::platform
