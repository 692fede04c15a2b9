// The screen that replaces the app while the server demands a newer version: one card with a
// warning badge, the version needed, why no package is offered or what the installation did,
// a thin progress bar while something runs, and the one button the state allows.
#pragma once

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <gtkmm/progressbar.h>

#include <functional>

#include "app/shell/update_flows.h"
#include "toolkit/async/timer.h"

namespace quatrima {

class RequiredUpdateView : public Gtk::Box {
 public:
  RequiredUpdateView(std::function<void()> onRetry, std::function<void()> onInstall);
  ~RequiredUpdateView() override;
  void setCard(const RequiredUpdateCard& card);

  const Gtk::Button& button() const { return button_; }
  std::string buttonText() const { return buttonLabel_.get_text(); }

 private:
  std::function<void()> onRetry_;
  std::function<void()> onInstall_;
  RequiredUpdateCard::Action action_ = RequiredUpdateCard::Action::None;
  Gtk::Label title_;
  Gtk::Label versionLine_;
  Gtk::Label serverMessage_;
  Gtk::Box flowBox_;
  Gtk::Label flowMessage_;
  Gtk::ProgressBar progress_;
  Gtk::Button button_;
  Gtk::Image buttonIcon_;
  Gtk::Label buttonLabel_;
  Gtk::Label footer_;
  qtk::Timer pulse_;
};

}  // namespace quatrima
