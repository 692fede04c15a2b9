/*
 * Builds a modal dialog with one radio button per motion mode and returns a future that completes
 * on its response. The stored mode is the source of truth: a listener moves the selection to match
 * it, and a user's click writes to it and then closes the dialog. The dialog is a plain heap
 * object that outlives this function; its response handler stops the listener, completes the
 * future and schedules the deletion.
 */
#include "app/components/avatar_motion_dialog.h"

#include <array>

#include <gtkmm/box.h>
#include <gtkmm/dialog.h>
#include <gtkmm/label.h>
#include <gtkmm/radiobutton.h>

#include "app/components/theme.h"
#include "app/ui_logic/avatar_animation_gate.h"
#include "toolkit/async/scheduler.h"

namespace quatrima::ui {
namespace {

struct MotionOption {
  AvatarMotionMode mode;
  const char* title;
  const char* subtitle;
};

// Entry i must describe the mode whose numeric value is i, because followMode uses that value as
// an index into the buttons built from this table. Reordering either one alone would select the
// wrong button.
constexpr std::array<MotionOption, 3> kOptions{{
    {AvatarMotionMode::always, "Her zaman oynat", "GIF profil fotoğrafları sürekli oynar."},
    {AvatarMotionMode::hover, "Fare üstündeyken oynat", "Yalnız üzerine gelinen avatar oynar; telefonda durur."},
    {AvatarMotionMode::never, "Hiç oynatma", "İlk kare gösterilir; en az işlemci ve pil kullanır."},
}};

}  // namespace

qtk::Future<void> showAvatarMotionDialog(Gtk::Window& parent) {
  AvatarAnimationGate::loadMode();
  qtk::Completer<void> closed;
  auto future = closed.future();

  auto* dialog = new Gtk::Dialog("Hareketli avatarlar", parent, true);
  applyThemeScope(*dialog, ThemeKind::electric);
  Gtk::Box* content = dialog->get_content_area();
  content->set_spacing(4);
  content->set_size_request(380, -1);
  Gtk::RadioButton::Group group;
  std::array<Gtk::RadioButton*, 3> buttons{};
  for (size_t i = 0; i < kOptions.size(); ++i) {
    auto* button = Gtk::make_managed<Gtk::RadioButton>(group);
    button->set_name(std::string("avatar-motion-") + std::string(motionModeName(kOptions[i].mode)));
    auto* texts = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 2);
    auto* title = Gtk::make_managed<Gtk::Label>(kOptions[i].title);
    title->set_xalign(0);
    title->get_style_context()->add_class("q-option-title");
    auto* subtitle = Gtk::make_managed<Gtk::Label>(kOptions[i].subtitle);
    subtitle->set_xalign(0);
    subtitle->set_line_wrap(true);
    subtitle->get_style_context()->add_class("q-subtitle");
    texts->pack_start(*title, false, false);
    texts->pack_start(*subtitle, false, false);
    button->add(*texts);
    content->pack_start(*button, false, false);
    buttons[i] = button;
  }
  // The options follow the mode live, also when it changes elsewhere.
  auto followMode = [buttons] {
    buttons[static_cast<size_t>(AvatarAnimationGate::mode().value())]->set_active(true);
  };
  followMode();
  // Held through a shared pointer so that the response handler, which is copied into the signal,
  // can cancel this same subscription.
  auto listener = std::make_shared<qtk::Subscription>(AvatarAnimationGate::mode().listen(followMode));
  for (size_t i = 0; i < kOptions.size(); ++i) {
    buttons[i]->signal_toggled().connect([dialog, button = buttons[i], mode = kOptions[i].mode] {
      // One click toggles two radio buttons, and the one being switched off is ignored here. A
      // selection made by followMode already equals the stored mode, so a change from elsewhere
      // moves the mark without closing the dialog.
      if (!button->get_active() || AvatarAnimationGate::mode().value() == mode) return;
      AvatarAnimationGate::setMode(mode);
      dialog->response(Gtk::RESPONSE_CLOSE);
    });
  }
  dialog->add_button("Kapat", Gtk::RESPONSE_CLOSE);
  auto finished = std::make_shared<bool>(false);
  dialog->signal_response().connect([dialog, listener, closed, finished](int) mutable {
    // A second response before the posted deletion runs would otherwise complete the future and
    // delete the dialog twice.
    if (*finished) return;
    *finished = true;
    // followMode holds raw button pointers, so it must stop listening before the dialog and its
    // buttons are deleted.
    listener->cancel();
    dialog->hide();
    closed.complete();
    // Deleted after this signal has finished with it.
    qtk::Scheduler::current().post([dialog] { delete dialog; });
  });
  dialog->show_all();
  return future;
}

}  // namespace quatrima::ui
