// "Seste: 01:02:05" in green tabular figures, refreshed every second.
#pragma once

#include <cstdint>

#include <gtkmm/label.h>

#include "toolkit/async/timer.h"

namespace quatrima::ui {

class VoiceSessionDuration : public Gtk::Label {
 public:
  explicit VoiceSessionDuration(std::int64_t startedAtMs);
  void refresh();

 private:
  std::int64_t startedAtMs_;
  qtk::Timer ticker_;
};

}  // namespace quatrima::ui
