// The profile link panel: over the whole window a dark veil and a card that shows the lookup of
// a pending profile link (searching, the failure, not found, or the person) with "Kapat" and the
// action that fits the relation. It takes no space while no profile link is pending.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/eventbox.h>
#include <gtkmm/label.h>
#include <gtkmm/spinner.h>

#include "app/components/user_avatar.h"
#include "app/models/user_suggestion.h"
#include "app/screens/profile/logic/social_rules.h"

namespace quatrima::profile {

struct ProfileLinkFacts {
  LinkPanelBody body = LinkPanelBody::hidden;
  std::string query;
  std::string lookupError;
  std::optional<UserSuggestion> result;
  LinkActionButton action;
  bool busy = false;
  std::optional<std::string> actionError;
  bool operator==(const ProfileLinkFacts&) const = default;
};

class ProfileLinkPanelView : public Gtk::EventBox {
 public:
  ProfileLinkPanelView(std::function<void()> close, std::function<void()> act,
                       ui::UserAvatar::ProfileImageLoader loadImage = {});
  void set(const ProfileLinkFacts& facts);

  Gtk::Button& actionButton() { return action_; }
  const Gtk::Label& line() const { return line_; }

 private:
  std::function<void()> close_;
  std::function<void()> act_;
  Gtk::Box card_{Gtk::ORIENTATION_VERTICAL, 10};
  Gtk::Box loading_{Gtk::ORIENTATION_HORIZONTAL, 8};
  Gtk::Spinner spinner_;
  Gtk::Label loadingText_;
  Gtk::Label line_;
  Gtk::Box person_{Gtk::ORIENTATION_VERTICAL, 6};
  ui::UserAvatar avatar_;
  Gtk::Label name_;
  Gtk::Label handle_;
  Gtk::Label status_;
  Gtk::Label actionError_;
  Gtk::Button closeButton_{"Kapat"};
  Gtk::Button action_;
  Gtk::Spinner actionSpinner_;
  Gtk::Label actionText_;
};

}  // namespace quatrima::profile
