// Figures of the diagnostics log: the cost of record() on the event loop, how fast the write
// chain drains, a crash record with its stack symbolised, and a full diagnostic package.
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/services/diagnostics/diagnostics_service.h"
#include "app/services/diagnostics/report_format.h"

namespace {

using Clock = std::chrono::steady_clock;

double millisSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Turns the loop until the future is ready, with five minutes as the limit, so a timing taken
// around it includes the loop's own turns.
template <class T>
void settle(qtk::VirtualScheduler& loop, const qtk::Future<T>& future) {
  loop.waitUntil([&] { return future.isReady(); }, std::chrono::minutes(5));
}

}  // namespace

int main() {
  // mkdtemp writes the chosen name over the X's, so this has to be a writable array, and the path
  // is read from it afterwards.
  char pattern[] = "/tmp/quatrima-bench-diagnostics-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return 1;
  const std::filesystem::path root(pattern);
  {
    // The inner block destroys the log and the loop before the folder under them is deleted.
    qtk::ScopedVirtualScheduler loop;
    loop.setWallTime(std::chrono::system_clock::now());
    quatrima::DiagnosticsService log(root / "diagnostics");
    settle(loop, log.initialize());

    constexpr int kEvents = 10'000;
    const nlohmann::json details = {{"roomId", "ROOM123"}, {"voiceRestored", true}, {"sessionToken", "x"}};
    auto start = Clock::now();
    for (int i = 0; i < kEvents; ++i) log.record("connection", "Sunucu bağlantısı kuruldu.", "info", details);
    const double recordMs = millisSince(start);
    start = Clock::now();
    settle(loop, log.writesIdle());
    const double drainMs = millisSince(start);
    std::printf("record() on the loop: %.2f us per event (%d events)\n", recordMs * 1000 / kEvents, kEvents);
    // The rate divides by recording and draining together, while the printed time is the drain
    // alone: 100 ms and 400 ms give 10,000 / 0.5 = 20,000 lines/s.
    std::printf("write chain drained %d lines in %.0f ms (%.0f lines/s)\n", kEvents, drainMs,
                kEvents / ((recordMs + drainMs) / 1000));

    // Two identical crashes in one process: the difference between the rounds is what the first
    // one pays once.
    for (int round = 1; round <= 2; ++round) {
      start = Clock::now();
      auto crashed = log.recordCrash(std::make_exception_ptr(std::runtime_error("bench")),
                                     quatrima::StackTrace::current(), "root-zone");
      settle(loop, crashed);
      std::printf("recordCrash with symbolised stack (%s): %.1f ms\n", round == 1 ? "cold" : "warm", millisSince(start));
    }

    nlohmann::json frames = nlohmann::json::array();
    // Application and GLib frames alternate, 64 of each, so the filter meets both kinds.
    for (int i = 0; i < 128; ++i) {
      frames.push_back(i % 2 ? "#" + std::to_string(i) + " quatrima.Client.send (quatrima_app/services/c.cpp:1:2)"
                             : "#" + std::to_string(i) + " g_main_context_dispatch (/build/glib/gmain.c:3460:0)");
    }
    start = Clock::now();
    for (int i = 0; i < 100; ++i) quatrima::diagnostics::filterReportFrames(frames);
    std::printf("report frame filter, 128 lines: %.2f ms\n", millisSince(start) / 100);

    const std::string chunk(4096, 'x');
    for (int file = 0; file < 12; ++file) {
      std::ofstream out(root / "diagnostics" / ("session-big-" + std::to_string(file) + ".jsonl"));
      // 768 chunks of 4096 bytes. The stream closes at the end of its loop turn, so the data has
      // left its buffer before the package is built.
      for (int i = 0; i < 768; ++i) out << chunk;  // 3 MiB each
    }
    start = Clock::now();
    auto created = log.createPackage(root / "paket.zip", nlohmann::json::object());
    settle(loop, created);
    std::printf("diagnostic package, 12 logs of 3 MiB: %.0f ms, %ju bytes\n", millisSince(start),
                static_cast<uintmax_t>(std::filesystem::file_size(root / "paket.zip")));
    // Lets pending log writes finish before the folder goes away.
    settle(loop, log.writesIdle());
  }
  std::filesystem::remove_all(root);
  return 0;
}
