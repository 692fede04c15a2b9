// The account security dialog's content: header with the close button, the tabs "Cihazlar",
// "Uyarılar ve Durum" and "İki Aşamalı", the status line, and the tabs' lists. Rows are kept
// and refilled, never rebuilt, so a notification changes only what differs.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/stack.h>
#include <gtkmm/stackswitcher.h>

#include "app/components/view_lifetime.h"
#include "app/screens/security/logic/account_security_rules.h"
#include "app/screens/security/views/two_factor_tab_view.h"

namespace quatrima::security {

inline constexpr int kSecurityDialogWidth = 760;
inline constexpr int kSecurityDialogHeight = 620;

struct AccountSecurityActions {
  std::function<void()> close;
  // Sign out one session (its id) or, with none, every other session.
  std::function<void(std::optional<std::string> sessionId)> revoke;
  TwoFactorActions twoFactor;
};

class SessionRow;
class WarningRow;

class AccountSecurityView : public Gtk::Box, public ui::ViewLifetime {
 public:
  explicit AccountSecurityView(AccountSecurityActions actions);
  ~AccountSecurityView() override;

  void setStatus(const std::string& status);
  void setSessions(const std::vector<SessionCard>& cards);
  void setSafety(const std::optional<MutedCard>& muted, const std::vector<WarningCard>& warnings);
  TwoFactorTabView& twoFactor() { return twoFactor_; }

  // "devices", "warnings" or "two-factor".
  void showTab(const std::string& name);
  std::string shownTab() const { return stack_.get_visible_child_name(); }
  const Gtk::Label& status() const { return status_; }
  std::size_t sessionRowCount() const { return sessionRows_.size(); }
  const SessionRow& sessionRow(std::size_t index) const { return *sessionRows_[index]; }

 private:
  AccountSecurityActions actions_;
  Gtk::Label status_;
  Gtk::Stack stack_;
  Gtk::StackSwitcher tabs_;

  Gtk::ScrolledWindow devicesScroll_;
  Gtk::Box devices_{Gtk::ORIENTATION_VERTICAL, 10};
  Gtk::Label noSessions_;
  Gtk::Box sessionList_{Gtk::ORIENTATION_VERTICAL, 8};
  std::vector<std::unique_ptr<SessionRow>> sessionRows_;

  Gtk::ScrolledWindow warningsScroll_;
  Gtk::Box warnings_{Gtk::ORIENTATION_VERTICAL, 10};
  Gtk::Box mutedCard_{Gtk::ORIENTATION_VERTICAL, 4};
  Gtk::Label mutedTitle_;
  Gtk::Label mutedSubtitle_;
  Gtk::Label noWarnings_;
  Gtk::Box warningList_{Gtk::ORIENTATION_VERTICAL, 8};
  std::vector<std::unique_ptr<WarningRow>> warningRows_;

  Gtk::ScrolledWindow twoFactorScroll_;
  TwoFactorTabView twoFactor_;
};

// One session card: device icon, title, subtitle, and "Bu cihaz" or the sign-out button.
class SessionRow : public Gtk::Box {
 public:
  explicit SessionRow(std::function<void(const std::string&)> revoke);
  void set(const SessionCard& card);
  const SessionCard& card() const { return card_; }
  const Gtk::Button& signOut() const { return signOut_; }
  const Gtk::Label& chip() const { return chip_; }

 private:
  std::function<void(const std::string&)> revoke_;
  SessionCard card_;
  Gtk::Image icon_;
  Gtk::Label title_;
  Gtk::Label subtitle_;
  Gtk::Label chip_;
  Gtk::Button signOut_;
};

}  // namespace quatrima::security
