// The two-factor tab: five views (method choice, authenticator setup, e-mail confirmation,
// enabled, recovery codes), one shown at a time as the facts choose. The password and the code
// field keep their text across the views (one buffer each), and the views are kept, never
// rebuilt.
#pragma once

#include <functional>
#include <string>

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/entry.h>
#include <gtkmm/entrybuffer.h>
#include <gtkmm/label.h>
#include <gtkmm/stack.h>

#include "app/components/password_field.h"
#include "app/screens/security/logic/two_factor_rules.h"
#include "app/screens/security/views/qr_code_view.h"

namespace quatrima::security {

struct TwoFactorActions {
  std::function<void(const std::string& password)> chooseAuthenticator;
  std::function<void(const std::string& password)> chooseEmail;
  std::function<void()> cancelSetup;  // "İptal" and "Geri"
  std::function<void(const std::string& password, const std::string& code)> confirmSetup;
  std::function<void(const std::string& password, const std::string& code)> enableEmail;
  std::function<void(const std::string& password)> sendDisableCode;
  std::function<void(const std::string& password, const std::string& code)> disable;
  std::function<void(const std::string& codes)> copyCodes;
  std::function<void()> codesSaved;
};

class TwoFactorTabView : public Gtk::Box {
 public:
  explicit TwoFactorTabView(TwoFactorActions actions);

  void show(const TwoFactorFacts& facts);

  TwoFactorView shownView() const { return view_; }
  // For tests: the shared fields and the named buttons.
  Gtk::Entry& passwordEntry(TwoFactorView view);
  Gtk::Entry& codeEntry(TwoFactorView view);
  const QrCodeView& qrCode() const { return qr_; }
  const Gtk::Label& secret() const { return secret_; }

 private:
  Gtk::Box& page(const char* name);
  void buildChoice();
  void buildSetup();
  void buildEmail();
  void buildEnabled();
  void buildCodes();
  std::string password() const { return passwordBuffer_->get_text(); }
  std::string code() const { return codeBuffer_->get_text(); }

  TwoFactorActions actions_;
  TwoFactorView view_ = TwoFactorView::methodChoice;
  TwoFactorFacts facts_;
  Glib::RefPtr<Gtk::EntryBuffer> passwordBuffer_ = Gtk::EntryBuffer::create();
  Glib::RefPtr<Gtk::EntryBuffer> codeBuffer_ = Gtk::EntryBuffer::create();
  Gtk::Stack stack_;

  ui::QuatrimaPasswordField choicePassword_;
  Gtk::Label emailCardText_;
  Gtk::Button chooseEmail_;

  QrCodeView qr_;
  Gtk::Label secret_;
  Gtk::Entry setupCode_;

  Gtk::Label emailSent_;
  Gtk::Entry emailCode_;

  Gtk::Label methodLine_;
  Gtk::Label remainingCodes_;
  ui::QuatrimaPasswordField enabledPassword_;
  Gtk::Entry disableCode_;
  Gtk::Button sendDisableCode_;

  Gtk::Label codes_;
};

}  // namespace quatrima::security
