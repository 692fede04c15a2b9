/*
 * Builds the wallpaper settings row and passes its two button clicks to the actions it was given;
 * it neither picks nor resets a wallpaper itself. The constructor lays out the texts, a sample
 * over the real chat background, the buttons, a hint and an error line. It ends with a call to
 * update, which from then on carries every change of the busy state and the error text.
 */
#include "app/screens/files/views/chat_wallpaper_settings_view.h"

#include <gtkmm/flowbox.h>
#include <gtkmm/image.h>

#include "app/components/chat_background.h"
#include "app/screens/files/views/files_styles.h"

namespace quatrima::files_ui {
namespace {

// The label is managed, so the container it is packed into owns it.
Gtk::Label* styledLabel(const std::string& text, const char* style) {
  auto* made = Gtk::make_managed<Gtk::Label>(text);
  made->get_style_context()->add_class(style);
  made->set_xalign(0);
  made->set_line_wrap(true);
  return made;
}

}  // namespace

ChatWallpaperSettingsView::ChatWallpaperSettingsView(ChatWallpaperSettingsActions actions, ChatWallpaper& shown)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 8), actions_(std::move(actions)) {
  installFilesStyles();
  set_name("chat-wallpaper-settings");
  auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 12);
  auto* icon = Gtk::make_managed<Gtk::Image>();
  icon->set_from_icon_name("preferences-desktop-wallpaper-symbolic", Gtk::ICON_SIZE_LARGE_TOOLBAR);
  icon->set_valign(Gtk::ALIGN_START);
  auto* texts = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 2);
  texts->pack_start(*styledLabel(wallpaper_text::kTitle, "q-wallpaper-title"), false, false);
  texts->pack_start(*styledLabel(wallpaper_text::kSubtitle, "q-wallpaper-subtitle"), false, false);
  row->pack_start(*icon, false, false);
  row->pack_start(*texts, true, true);
  pack_start(*row, false, false);

  // The chat background draws the device's current choice.
  auto* sample = Gtk::make_managed<Gtk::Label>(wallpaper_text::kSample);
  sample->get_style_context()->add_class("q-wallpaper-sample");
  sample->set_halign(Gtk::ALIGN_CENTER);
  sample->set_valign(Gtk::ALIGN_CENTER);
  auto* background = Gtk::make_managed<ui::ChatBackground>(*sample, shown);
  // Leaves the width to the layout and asks for a height of at least 140.
  background->set_size_request(-1, 140);
  preview_ = background;
  pack_start(*background, false, false);

  pick_.set_name("chat-wallpaper-pick");
  pick_.set_image_from_icon_name("image-x-generic-symbolic", Gtk::ICON_SIZE_BUTTON);
  pick_.set_always_show_image(true);
  pick_.get_style_context()->add_class("q-wallpaper-tonal");
  // Called without a check, so both actions must be set.
  pick_.signal_clicked().connect([this] { actions_.pick(); });
  reset_.set_name("chat-wallpaper-reset");
  reset_.set_label(wallpaper_text::kReset);
  reset_.set_relief(Gtk::RELIEF_NONE);
  reset_.signal_clicked().connect([this] { actions_.reset(); });
  // Side by side, one under the other when the settings are narrow.
  auto* buttons = Gtk::make_managed<Gtk::FlowBox>();
  buttons->set_selection_mode(Gtk::SELECTION_NONE);
  buttons->set_max_children_per_line(2);
  buttons->set_homogeneous(false);
  buttons->set_column_spacing(8);
  buttons->add(pick_);
  buttons->add(reset_);
  pack_start(*buttons, false, false);

  pack_start(*styledLabel(wallpaper_text::kHint, "q-wallpaper-hint"), false, false);
  error_.get_style_context()->add_class("q-file-error");
  error_.set_xalign(0);
  error_.set_line_wrap(true);
  // Must come before show_all_children, which would otherwise show the empty error line.
  error_.set_no_show_all(true);
  pack_start(error_, false, false);
  show_all_children();
  // Also gives the pick button its first label, which is set nowhere else.
  update(false, "");
}

// Sets the whole state on each call, so an empty error removes the previous one. update(true, "")
// shows the preparing label, disables both buttons and hides the error line; update(false, "x")
// enables them again and shows "x".
void ChatWallpaperSettingsView::update(bool busy, const std::string& error) {
  pick_.set_label(busy ? wallpaper_text::kPreparing : wallpaper_text::kPick);
  pick_.set_sensitive(!busy);
  reset_.set_sensitive(!busy);
  error_.set_text(error);
  error_.set_visible(!error.empty());
}

}  // namespace quatrima::files_ui
