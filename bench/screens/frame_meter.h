// What the screen benchmarks share: the loop thread's CPU time for a change up to the frame GTK
// paints for it, medians, and a conversation of generated direct messages.
#pragma once

#include <gdk/gdk.h>
#include <gtk/gtk.h>
#include <gtkmm/window.h>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "app/models/quatrima_state_fields.h"

namespace quatrima::bench {

inline void drain() {
  while (gtk_events_pending()) gtk_main_iteration();
}

inline double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

inline double threadCpuMicroseconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e6 + static_cast<double>(now.tv_nsec) / 1e3;
}

// One timed change: the loop thread's CPU, and whether it ended with a painted frame (else it
// ran the whole 40 ms wait).
struct Sample {
  double cpu = 0;
  bool painted = false;
};

// The CPU the loop thread spends on `change` and on the frame GTK paints for it (or, when
// nothing needs painting, in the 40 ms after it; the loop's wake-ups in that wait cost some CPU).
class FrameMeter {
 public:
  explicit FrameMeter(Gtk::Window& window) {
    GdkFrameClock* clock = gdk_window_get_frame_clock(window.get_window()->gobj());
    g_signal_connect(clock, "after-paint", G_CALLBACK(+[](GdkFrameClock*, gpointer data) {
                       *static_cast<bool*>(data) = true;
                     }),
                     &painted_);
  }
  Sample measure(const std::function<void()>& change) {
    drain();
    painted_ = false;
    bool late = false;
    const guint timeout = g_timeout_add(40, +[](gpointer data) -> gboolean {
      *static_cast<bool*>(data) = true;
      return G_SOURCE_REMOVE;
    }, &late);
    const double started = threadCpuMicroseconds();
    change();
    while (!painted_ && !late) g_main_context_iteration(nullptr, TRUE);
    const double spent = threadCpuMicroseconds() - started;
    if (!late) g_source_remove(timeout);
    return {spent, painted_};
  }

 private:
  bool painted_ = false;
};

// The samples of one case.
struct Case {
  std::vector<Sample> samples;

  double raw() const {
    std::vector<double> cpu;
    for (const Sample& sample : samples) cpu.push_back(sample.cpu);
    return median(cpu);
  }
  int paints() const {
    return static_cast<int>(std::count_if(samples.begin(), samples.end(), [](const Sample& s) { return s.painted; }));
  }
  // The median of the samples that ran the whole wait (NaN when none did).
  double waitedOut() const {
    std::vector<double> cpu;
    for (const Sample& sample : samples) {
      if (!sample.painted) cpu.push_back(sample.cpu);
    }
    return cpu.empty() ? std::nan("") : median(cpu);
  }
  // The median with `wait` taken off each sample that ran the whole wait; one that painted
  // stopped waiting early and keeps its figure.
  double less(double wait) const {
    std::vector<double> cpu;
    for (const Sample& sample : samples) cpu.push_back(sample.painted ? sample.cpu : sample.cpu - wait);
    return median(cpu);
  }
};

// Message `i` of the conversation with `peer`: every third one is the signed-in user's ("a"),
// every fifth one is longer and holds a link.
inline FriendMessage generatedMessage(int i, const std::string& peer) {
  FriendMessage m;
  m.id = peer + "-" + std::to_string(i);
  const bool own = i % 3 == 0;
  m.userId = own ? "a" : peer;
  m.name = own ? "Ayşe" : "Arkadaş";
  m.content = "Mesaj " + std::to_string(i) +
              (i % 5 == 0 ? " biraz daha uzun bir cümle, ara sıra bir bağlantıyla: https://ornek.com.tr/sayfa" : "");
  m.createdAt = std::chrono::system_clock::now();
  m.decrypted = true;
  return m;
}

inline FriendMessageList generatedConversation(int count, const std::string& peer) {
  std::vector<FriendMessage> list;
  for (int i = 0; i < count; ++i) list.push_back(generatedMessage(i, peer));
  return FriendMessageList(std::move(list));
}

}  // namespace quatrima::bench
