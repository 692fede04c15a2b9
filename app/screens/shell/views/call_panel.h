// The panel over every screen while a friend call rings or is being placed: a round badge with
// the call's direction, "Gelen arama" or "Aranıyor…" above the other party's name, and round
// buttons to accept and reject a ringing call or cancel a placed one. The shell places it.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>

#include "app/shell/call_overlays.h"

namespace quatrima {

class CallPanel : public Gtk::Box {
 public:
  explicit CallPanel(std::function<void(CallPanelAction)> onAction);

  // Shows the plan, or hides the panel for none.
  void setPlan(const std::optional<CallPanelPlan>& plan);

  // The buttons shown now, in order (for tests and assistive tools).
  std::vector<Gtk::Button*> buttons();
  std::string title() const { return title_.get_text(); }
  std::string partyName() const { return party_.get_text(); }

 private:
  Gtk::Button& buttonFor(CallPanelAction action);

  std::function<void(CallPanelAction)> onAction_;
  Gtk::Image badge_;
  Gtk::Label title_;
  Gtk::Label party_;
  Gtk::Box buttonRow_;
  // One button per action; the plan decides which show, in which order.
  Gtk::Button accept_;
  Gtk::Button reject_;
  Gtk::Button end_;
};

}  // namespace quatrima
