// The two buttons under a shared game-server console command: "Katıl" joins the server,
// "Kopyala" copies the command. The screen passes the share's join operation.
#pragma once

#include <functional>
#include <string>

#include <gtkmm/button.h>
#include <gtkmm/box.h>
#include <gtkmm/overlay.h>

#include "toolkit/async/future.h"

namespace quatrima::ui {

class ConnectCommandActions : public Gtk::Box {
 public:
  // `join` fails with the reason to show ("Steam açılamadı. ..."); toasts go to `toastHost`.
  ConnectCommandActions(std::function<qtk::Future<void>()> join, std::string command, Gtk::Overlay& toastHost);
  ~ConnectCommandActions() override;

  Gtk::Button& joinButton() { return join_; }
  Gtk::Button& copyButton() { return copy_; }

 private:
  qtk::Future<void> runJoin();
  void copyCommand();

  std::function<qtk::Future<void>()> joinAction_;
  std::string command_;
  Gtk::Overlay& toastHost_;
  Gtk::Button join_;
  Gtk::Button copy_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The failure text of a join without the leading "Bad state: " some errors carry.
std::string joinFailureText(const std::string& what);

}  // namespace quatrima::ui
