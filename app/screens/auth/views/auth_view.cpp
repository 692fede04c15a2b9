/*
 * Builds the sign-in page once and then rearranges it as its size changes. One form card, holding
 * the three forms in a stack, is moved between a two-column arrangement and a stacked one, so
 * typed text survives a resize. Size changes arrive through the page's allocation signal, are
 * turned into a layout, and are applied later from the scheduler. State travels the other way:
 * `present` pushes the model into the forms, while `typed` and the clear methods read and empty
 * the inputs.
 */
#include "app/screens/auth/views/auth_view.h"


#include "app/screens/auth/views/auth_view_styles.h"
#include "app/screens/auth/views/width_cap.h"
#include "toolkit/async/scheduler.h"

namespace quatrima {
namespace {

constexpr int kFormFade = 180;

ui::LogoOptions logoOf(bool compact) {
  ui::LogoOptions options;
  options.compact = compact;
  return options;
}

// The card has one parent at a time in GTK, so it must leave the old holder before it is packed
// into the new one. The view owns the card through a unique_ptr, so removing it from a container
// does not destroy it. If it is already in place nothing happens.
void moveTo(Gtk::Widget& widget, Gtk::Box& holder) {
  if (widget.get_parent() == &holder) return;
  if (Gtk::Container* old = widget.get_parent()) old->remove(widget);
  holder.pack_start(widget, true, true);
}

}  // namespace

// The member order in the header matters here: `actions_` and the two e-mail entries are declared
// before the forms, so they are already constructed when the forms receive them. The forms get the
// member `actions_`, not the parameter that was moved from.
AuthView::AuthView(AuthViewActions actions, const std::filesystem::path& assetsFolder)
    : actions_(std::move(actions)), signIn_(actions_, registerEmail_), reset_(actions_, resetEmail_),
      twoFactor_(actions_), wideLogo_(logoOf(false), assetsFolder), stackedLogo_(logoOf(false), assetsFolder),
      compactLogo_(logoOf(true), assetsFolder) {
  installAuthViewStyles();
  set_name("quatrima-auth");
  registerEmail_.set_name("auth-email");
  resetEmail_.set_name("auth-reset-email");
  // Copies one e-mail entry into the other. Typing "a" in the registration entry sets the reset
  // entry to "a", which fires that entry's own changed signal; the flag makes that nested handler
  // return instead of copying back. The inner lambda refers to the member entries, so it stays
  // valid after `sync` goes out of scope.
  const auto sync = [this](Gtk::Entry& from, Gtk::Entry& to) {
    from.signal_changed().connect([this, &from, &to] {
      if (syncingEmail_ || to.get_text() == from.get_text()) return;
      syncingEmail_ = true;
      to.set_text(from.get_text());
      syncingEmail_ = false;
    });
  };
  sync(registerEmail_, resetEmail_);
  sync(resetEmail_, registerEmail_);

  forms_.set_transition_type(Gtk::STACK_TRANSITION_TYPE_CROSSFADE);
  forms_.set_transition_duration(kFormFade);
  // The stack takes the height of the visible form rather than the tallest one, and the next line
  // animates the change between them.
  forms_.set_vhomogeneous(false);
  forms_.set_interpolate_size(true);
  forms_.add(signIn_, "sign-in");
  forms_.add(reset_, "reset");
  forms_.add(twoFactor_, "two-factor");
  cardInside_.pack_start(forms_, true, true);
  card_ = std::make_unique<ui::GlassCard>(cardInside_, ui::EdgeInsets{}, 28);
  card_->set_name("auth-form-card");

  // Two columns: a third for the logo card, two thirds for the form card.
  columns_.set_column_homogeneous(true);
  // With width W and gap g, each of the three equal columns gets (W - 2g) / 3. The form card spans
  // two of them plus the gap between.
  columns_.set_column_spacing(auth::kAuthColumnGap);
  logoBox_.set_size_request(-1, auth::kAuthLogoBoxHeight);
  wideLogo_.set_halign(Gtk::ALIGN_CENTER);
  wideLogo_.set_valign(Gtk::ALIGN_CENTER);
  logoBox_.pack_start(wideLogo_, true, true);
  logoCard_ = std::make_unique<ui::GlassCard>(logoBox_, ui::EdgeInsets::all(18), 28);
  logoCard_->set_valign(Gtk::ALIGN_CENTER);
  columns_.attach(*logoCard_, 0, 0, 1, 1);
  cardScroller_.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  // The card is as tall as its content while there is room; beyond that it scrolls.
  cardScroller_.set_propagate_natural_height(true);
  cardScroller_.set_valign(Gtk::ALIGN_CENTER);
  cardScroller_.set_vexpand(true);
  cardViewport_.set_shadow_type(Gtk::SHADOW_NONE);
  cardViewport_.add(columnHolder_);
  cardScroller_.add(cardViewport_);
  columns_.attach(cardScroller_, 1, 0, 2, 1);

  // Stacked: the logo, a gap, the card, centred in one scrolling column.
  stackedScroller_.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  stackedViewport_.set_shadow_type(Gtk::SHADOW_NONE);
  stackedColumn_.set_orientation(Gtk::ORIENTATION_VERTICAL);
  stackedColumn_.set_valign(Gtk::ALIGN_CENTER);
  for (ui::QuatrimaLogo* logo : {&stackedLogo_, &compactLogo_}) {
    logo->set_halign(Gtk::ALIGN_CENTER);
    // Keeps show_all from revealing both logos at once; `applyLayout` picks one by the compact
    // flag.
    logo->set_no_show_all(true);
    stackedColumn_.pack_start(*logo, false, false);
  }
  stackedColumn_.pack_start(stackedHolder_, false, false);
  stackedViewport_.add(stackedColumn_);
  stackedScroller_.add(stackedViewport_);

  // Each arrangement asks only for its own size, so a small window can take the stacked one.
  arrangements_.set_hhomogeneous(false);
  arrangements_.set_vhomogeneous(false);
  // External scrolling shows no scrollbars and stops the columns' minimum size from becoming the
  // window's. The grid cannot scroll itself, so GTK wraps it in a viewport, whose frame is removed
  // below.
  columnsClip_.set_policy(Gtk::POLICY_EXTERNAL, Gtk::POLICY_EXTERNAL);
  columnsClip_.add(columns_);
  if (auto* viewport = dynamic_cast<Gtk::Viewport*>(columnsClip_.get_child())) viewport->set_shadow_type(Gtk::SHADOW_NONE);
  arrangements_.add(columnsClip_, "columns");
  arrangements_.add(stackedScroller_, "stacked");
  limit_ = std::make_unique<WidthCap>(auth::kAuthContentMaxWidth);
  limit_->set_vexpand(true);
  limit_->pack_start(arrangements_, true, true);
  page_.add(*limit_);
  page_.get_style_context()->add_class("q-auth-page");
  add(page_);
  page_.signal_size_allocate().connect(
      [this](Gtk::Allocation& area) { followSize(area.get_width(), area.get_height()); });
  // The window's usual size first; a smaller one changes it after the first allocation.
  layout_ = auth::authLayoutFor(1280, 820);
  layout_.compact = !layout_.compact;  // differs, so the first apply sets everything
  applyLayout(auth::authLayoutFor(1280, 820));
  // Everything that comes and goes with the state is hidden by `present` and kept hidden from
  // show_all (no_show_all); the rest shows from the start.
  show_all_children();
}

// Posted tasks hold their own copy of this shared flag, so they can still read it after the view
// is gone and return before touching `this`.
AuthView::~AuthView() { *alive_ = false; }

void AuthView::followSize(int width, int height) {
  const auth::AuthLayout wanted = auth::authLayoutFor(width, height);
  if (wanted == layout_ || (pendingLayout_ && *pendingLayout_ == wanted)) return;
  // Not inside the allocation that asked: moving the card there would lay out half a tree.
  const bool scheduled = pendingLayout_.has_value();
  // A task that is already posted reads this value when it runs, so several size changes in a row
  // replace the pending layout and share one task.
  pendingLayout_ = wanted;
  if (scheduled) return;
  qtk::Scheduler::current().post([this, alive = alive_] {
    if (!*alive || !pendingLayout_) return;
    // Copied out and cleared before applying, so that a size change caused by the new layout can
    // schedule a task of its own.
    const auth::AuthLayout next = *pendingLayout_;
    pendingLayout_.reset();
    applyLayout(next);
  });
}

void AuthView::applyLayout(const auth::AuthLayout& layout) {
  // An equal layout does nothing, which is why the constructor has to make `layout_` differ before
  // its first call.
  if (layout == layout_) return;
  layout_ = layout;
  limit_->set_border_width(static_cast<guint>(layout.outerMargin));
  forms_.set_margin_start(layout.cardPadding);
  forms_.set_margin_end(layout.cardPadding);
  forms_.set_margin_top(layout.cardPadding);
  forms_.set_margin_bottom(layout.cardPadding);
  if (layout.stacked) {
    moveTo(*card_, stackedHolder_);
    stackedLogo_.set_visible(!layout.compact);
    compactLogo_.set_visible(layout.compact);
    stackedHolder_.set_margin_top(layout.logoGap);
    arrangements_.set_visible_child("stacked");
  } else {
    moveTo(*card_, columnHolder_);
    arrangements_.set_visible_child("columns");
  }
  card_->show();
}

// The model goes to all three forms, hidden ones included, so a form is up to date before it is
// shown. Any form value other than two-factor or reset shows sign-in.
void AuthView::present(const AuthViewModel& model) {
  const char* form = model.form == auth::AuthForm::TwoFactor       ? "two-factor"
                     : model.form == auth::AuthForm::PasswordReset ? "reset"
                                                                   : "sign-in";
  // Focus moves only on a change of form; a repeated `present` with the same form leaves the caret
  // where the user has it.
  if (forms_.get_visible_child_name() != form) {
    forms_.set_visible_child(form);
    // The two-factor code input takes the focus when the form appears.
    if (model.form == auth::AuthForm::TwoFactor) twoFactor_.code().grab_focus();
  }
  signIn_.present(model);
  reset_.present(model);
  twoFactor_.present(model);
}

AuthTyped AuthView::typed() const {
  // The forms' accessors are not const; the cast is used here just to read. Texts are returned as
  // typed, without trimming or checks.
  auto& self = const_cast<AuthView&>(*this);
  AuthTyped typed;
  typed.username = self.signIn_.username().get_text();
  typed.email = registerEmail_.get_text();
  typed.password = self.signIn_.password().get_text();
  typed.registrationCode = self.signIn_.registrationCode().get_text();
  typed.birthDate = self.signIn_.birthDate().get_text();
  typed.resetCode = self.reset_.resetCode().get_text();
  typed.newPassword = self.reset_.newPassword().get_text();
  typed.twoFactorCode = self.twoFactor_.code().get_text();
  return typed;
}

void AuthView::clearRegistrationCode() { signIn_.registrationCode().set_text(""); }

void AuthView::clearResetInputs() {
  reset_.resetCode().set_text("");
  reset_.newPassword().set_text("");
}

void AuthView::clearTwoFactorCode() { twoFactor_.code().set_text(""); }

// The reset form's e-mail is emptied too: clearing the registration entry fires the handler that
// copies its text across.
void AuthView::clearAll() {
  signIn_.username().set_text("");
  registerEmail_.set_text("");
  signIn_.password().set_text("");
  signIn_.birthDate().set_text("");
  clearRegistrationCode();
  clearResetInputs();
  clearTwoFactorCode();
}

}  // namespace quatrima
