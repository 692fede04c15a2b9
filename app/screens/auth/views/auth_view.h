// The sign-in screen's view: a black page with the logo and the form card, arranged for the
// space it gets (two columns, or one scrolling column when stacked; tighter when compact), the
// card cross-fading between the sign-in, reset and two-factor forms. It is also the layer the
// screen's dialogs and pages open over. It takes plain values and callbacks; its inputs keep
// what the user typed until the binding empties them.
#pragma once

#include <gtkmm/box.h>
#include <gtkmm/entry.h>
#include <gtkmm/eventbox.h>
#include <gtkmm/grid.h>
#include <gtkmm/overlay.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/stack.h>
#include <gtkmm/viewport.h>

#include <filesystem>
#include <memory>

#include "app/components/glass_card.h"
#include "app/components/quatrima_logo.h"
#include "app/screens/auth/logic/auth_layout.h"
#include "app/screens/auth/views/auth_view_model.h"
#include "app/screens/auth/views/password_reset_form.h"
#include "app/screens/auth/views/sign_in_form.h"
#include "app/screens/auth/views/two_factor_form.h"
#include "app/screens/auth/views/width_cap.h"

namespace quatrima {

class AuthView : public Gtk::Overlay {
 public:
  // `assetsFolder` holds the logo.
  AuthView(AuthViewActions actions, const std::filesystem::path& assetsFolder);
  ~AuthView() override;

  void present(const AuthViewModel& model);
  AuthTyped typed() const;

  void clearRegistrationCode();
  // The reset code and the new password.
  void clearResetInputs();
  void clearTwoFactorCode();
  // Every input, as a new screen would start.
  void clearAll();

  const auth::AuthLayout& layout() const { return layout_; }
  Gtk::Widget& visibleForm() { return *forms_.get_visible_child(); }
  SignInForm& signInForm() { return signIn_; }
  PasswordResetForm& resetForm() { return reset_; }
  TwoFactorForm& twoFactorForm() { return twoFactor_; }

 private:
  void followSize(int width, int height);
  void applyLayout(const auth::AuthLayout& layout);

  AuthViewActions actions_;
  auth::AuthLayout layout_;
  std::optional<auth::AuthLayout> pendingLayout_;
  // The e-mail typed in the registration form shows in the reset form and back.
  Gtk::Entry registerEmail_;
  Gtk::Entry resetEmail_;
  SignInForm signIn_;
  PasswordResetForm reset_;
  TwoFactorForm twoFactor_;
  Gtk::Stack forms_;
  Gtk::Box cardInside_;
  std::unique_ptr<ui::GlassCard> card_;

  Gtk::EventBox page_;
  std::unique_ptr<WidthCap> limit_;
  Gtk::Stack arrangements_;
  // Two columns: the logo card and the form card, which scrolls by itself. They never make the
  // window wider or taller: below their size the view turns stacked.
  Gtk::ScrolledWindow columnsClip_;
  Gtk::Grid columns_;
  ui::QuatrimaLogo wideLogo_;
  Gtk::Box logoBox_;
  std::unique_ptr<ui::GlassCard> logoCard_;
  Gtk::ScrolledWindow cardScroller_;
  Gtk::Viewport cardViewport_{Gtk::Adjustment::create(0, 0, 0), Gtk::Adjustment::create(0, 0, 0)};
  Gtk::Box columnHolder_;
  // Stacked: one scrolling column with the logo above the card.
  Gtk::ScrolledWindow stackedScroller_;
  Gtk::Viewport stackedViewport_{Gtk::Adjustment::create(0, 0, 0), Gtk::Adjustment::create(0, 0, 0)};
  Gtk::Box stackedColumn_;
  ui::QuatrimaLogo stackedLogo_;
  ui::QuatrimaLogo compactLogo_;
  Gtk::Box stackedHolder_;
  bool syncingEmail_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace quatrima
