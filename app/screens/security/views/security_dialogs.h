// The small dialogs of the security area: the password question before signing sessions out,
// the account deletion dialog, and the question about a newer release.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/overlay.h>
#include <gtkmm/spinner.h>

#include "app/components/password_field.h"
#include "app/components/view_lifetime.h"
#include "app/screens/security/logic/account_deletion.h"
#include "toolkit/async/future.h"

namespace quatrima::security {

// "Mevcut şifreniz" with "İptal" and "Oturumu Kapat" (Enter answers yes). The typed password
// when confirmed, none when cancelled or dismissed; the caller wipes it after use.
qtk::Future<std::optional<std::string>> askPasswordToRevoke(Gtk::Overlay& host, const std::string& title);

// The account deletion dialog's content.
class AccountDeletionView : public Gtk::Box, public ui::ViewLifetime {
 public:
  // `press`: "Hesabımı sil" with the field's text; `cancel`: "Vazgeç".
  AccountDeletionView(std::function<void(std::string password)> press, std::function<void()> cancel);
  void set(const DeletionState& state);

  ui::QuatrimaPasswordField& password() { return password_; }
  const Gtk::Label& error() const { return error_; }
  Gtk::Button& deleteButton() { return delete_; }
  Gtk::Button& cancelButton() { return cancel_; }

 private:
  std::function<void(std::string)> press_;
  std::function<void()> cancelled_;
  ui::QuatrimaPasswordField password_;
  Gtk::Label error_;
  Gtk::Button cancel_;
  Gtk::Button delete_;
};

// "Yeni Linux sürümü: …" with the notes, "Vazgeç" and "İndir ve Güncelle": true to install.
qtk::Future<bool> askToInstallRelease(Gtk::Overlay& host, const std::string& title, const std::string& text);

// The two rows of the application page: the update check ("Güncellemeleri Denetle", its
// button a disabled spinner while checking) and the account deletion ("Hesabı sil").
class AccountActionsView : public Gtk::Box, public ui::ViewLifetime {
 public:
  AccountActionsView(std::function<void()> checkUpdates, std::function<void()> deleteAccount);
  void setChecking(bool checking);
  Gtk::Button& checkButton() { return check_; }
  bool checking() const { return checking_; }
  Gtk::Button& deleteButton() { return delete_; }

 private:
  Gtk::Button check_;
  Gtk::Spinner spinner_;
  Gtk::Label checkLabel_;
  Gtk::Button delete_;
  bool checking_ = false;
};

}  // namespace quatrima::security
