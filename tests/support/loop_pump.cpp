/*
 * Alternates a scheduler's posted work with turns of the GLib default context until a condition, a
 * time or an empty queue ends the loop. Time limits are checked between turns, so one long
 * callback can overrun them.
 */
#include "tests/support/loop_pump.h"

#include <glib.h>

#include "tests/test_watchdog.h"
#include "toolkit/async/scheduler.h"

namespace quatrima::test {
namespace {

// One round: the scheduler's posted work, then one GLib iteration that blocks at most `wait`.
void pumpOnce(qtk::VirtualScheduler* virtualTime, guint waitMs) {
  if (virtualTime != nullptr) virtualTime->runUntilIdle();
  if (g_main_context_iteration(nullptr, FALSE)) return;
  // Nothing was ready, so a one-shot timer bounds the blocking turn below; without it that turn
  // could wait forever.
  GSource* wake = g_timeout_source_new(waitMs);
  g_source_set_callback(wake, [](gpointer) -> gboolean { return G_SOURCE_REMOVE; }, nullptr, nullptr);
  g_source_attach(wake, nullptr);
  g_main_context_iteration(nullptr, TRUE);
  // Another source may have ended the wait, and the timer must then not stay behind in the
  // context.
  g_source_destroy(wake);
  g_source_unref(wake);
}

}  // namespace

bool pumpUntil(const std::function<bool()>& done, qtk::VirtualScheduler* virtualTime,
               std::chrono::milliseconds realTimeout, std::source_location where) {
  WaitingFor note("pumpUntil", where);
  const auto deadline = std::chrono::steady_clock::now() + realTimeout;
  while (!done()) {
    // The condition gets a last check once the deadline has passed.
    if (std::chrono::steady_clock::now() >= deadline) return done();
    pumpOnce(virtualTime, 2);
  }
  return true;
}

void pumpFor(std::chrono::milliseconds realTime, qtk::VirtualScheduler* virtualTime, std::source_location where) {
  WaitingFor note("pumpFor", where);
  const auto deadline = std::chrono::steady_clock::now() + realTime;
  while (std::chrono::steady_clock::now() < deadline) pumpOnce(virtualTime, 2);
  // Runs what the last GLib turn posted to the scheduler.
  if (virtualTime != nullptr) virtualTime->runUntilIdle();
}

void drainPending(std::chrono::milliseconds limit, std::source_location where) {
  WaitingFor note("drainPending", where);
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline && g_main_context_iteration(nullptr, FALSE)) {
  }
}

}  // namespace quatrima::test
