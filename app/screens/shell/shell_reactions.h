// The shell's reactions to client notifications, wired to its window: the client's one-shot
// notices as toasts after the frame, the runtime patch service kept in step with the server's
// policy (first after the shell's first frame), the onboarding dialog and the privacy notice
// page offered once, and the forced update's package search.
#pragma once

#include <gtkmm/overlay.h>

#include <functional>
#include <memory>

#include "app/shell/shell_events.h"

namespace quatrima {

class QuatrimaClient;

// What the reactions ask of the rest of the shell.
struct ShellReactionHooks {
  std::function<bool()> splashVisible;
  std::function<void()> searchRequiredUpdate;
  std::function<void()> hideVisibleMusicOverlays;
};

class ShellReactions {
 public:
  ShellReactions(Gtk::Overlay& host, QuatrimaClient& client, ShellReactionHooks hooks);
  // Waiting work and queued toasts end quietly.
  ~ShellReactions();
  ShellReactions(const ShellReactions&) = delete;
  ShellReactions& operator=(const ShellReactions&) = delete;

  // The listener of the client (and the end of the splash).
  void handleClientEvent() { events_->handleClientEvent(); }
  void maybeShowOnboarding() { events_->maybeShowOnboarding(); }

 private:
  ShellEventHooks eventHooks(ShellReactionHooks hooks);

  Gtk::Overlay& host_;
  QuatrimaClient& client_;
  // Tells callbacks still queued on the loop that the reactions are gone (set before the
  // events, whose hooks hold it).
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  std::unique_ptr<ShellEvents> events_;
};

}  // namespace quatrima
