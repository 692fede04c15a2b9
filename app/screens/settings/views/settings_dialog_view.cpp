/*
 * Assembles the dialog's frame around three scrolled pages and passes tab, close and save presses
 * to the callbacks in frame_. A tab press is only reported: the page moves when selectTab is
 * called from outside, which brings the tab strip and the shown page to the same index. Failures
 * appear through showNotice in a line that stays hidden until it has text.
 */
#include "app/screens/settings/views/settings_dialog_view.h"

#include <gtkmm/image.h>

#include "app/components/glass_card.h"
#include "app/screens/settings/logic/settings_texts.h"

namespace quatrima::settings {

// The tab order here has to match the pages array below: 0 is devices, 1 voice, 2 app. A different
// order in one of them would open the wrong page under a tab.
SettingsDialogView::SettingsDialogView(int width, int height, SettingsFrameActions frame, DevicesPageActions devices,
                                       VoicePageActions voice, AppPageActions app,
                                       std::map<std::string, bool>& expanded)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL), frame_(std::move(frame)),
      tabs_({{text::kTabDevices, "audio-card-symbolic"},
             {text::kTabVoice, "audio-input-microphone-symbolic"},
             {text::kTabApp, "preferences-system-symbolic"}},
            0, [this](int index) { frame_.selectTab(index); }, 44, {0xFF55E7FF, 0xFF2A8CFF}),
      devices_(std::move(devices)), voice_(std::move(voice)), app_(std::move(app), expanded) {
  installSettingsStyles();
  set_name("quatrima-settings-dialog");
  set_size_request(width, height);

  auto* header = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 14);
  auto* tile = Gtk::make_managed<Gtk::Box>();
  tile->set_size_request(48, 48);
  tile->get_style_context()->add_class("q-settings-tile");
  auto* tune = Gtk::make_managed<Gtk::Image>();
  tune->set_from_icon_name("preferences-other-symbolic", Gtk::ICON_SIZE_LARGE_TOOLBAR);
  tile->set_center_widget(*tune);
  header->pack_start(*tile, false, false);
  header->pack_start(*makeLabel(text::kTitle, {"q-settings-title"}), true, true);
  close_.set_image_from_icon_name("window-close-symbolic", Gtk::ICON_SIZE_BUTTON);
  close_.set_tooltip_text(text::kClose);
  close_.set_relief(Gtk::RELIEF_NONE);
  close_.set_valign(Gtk::ALIGN_CENTER);
  close_.signal_clicked().connect([this] { frame_.close(); });
  header->pack_end(close_, false, false);
  column_.pack_start(*header, false, false);
  column_.pack_start(tabs_, false, false);

  Gtk::Widget* pages[3] = {&devices_, &voice_, &app_};
  // Each page gets its own scroller, so it keeps its scroll position while another one is open.
  // All three are shown now, so a page swapped in later is already visible.
  for (int i = 0; i < 3; ++i) {
    scrolls_[i].set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
    scrolls_[i].add(*pages[i]);
    scrolls_[i].show_all();
  }
  swap_.swapTo(scrolls_[0]);
  column_.pack_start(swap_, true, true);

  notice_.set_xalign(0);
  notice_.set_line_wrap(true);
  notice_.get_style_context()->add_class("q-settings-snack");
  // Keeps the show_all at the end of the constructor from revealing the empty notice; showNotice
  // sets its visibility directly.
  notice_.set_no_show_all(true);
  column_.pack_start(notice_, false, false);

  auto* footer = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 10);
  cancel_.set_label(text::kCancel);
  // Cancel and the header's close button take the same path, and neither calls save.
  cancel_.signal_clicked().connect([this] { frame_.close(); });
  footer->pack_start(cancel_, false, false);
  save_.set_label(text::kSave);
  save_.set_image_from_icon_name("object-select-symbolic", Gtk::ICON_SIZE_BUTTON);
  // GTK can be set to leave images out of buttons that have a label; this keeps the check mark
  // regardless.
  save_.set_always_show_image(true);
  save_.get_style_context()->add_class("suggested-action");
  save_.signal_clicked().connect([this] { frame_.save(); });
  footer->pack_end(save_, false, false);
  column_.pack_start(*footer, false, false);

  auto* card = Gtk::make_managed<ui::GlassCard>(column_, ui::EdgeInsets::all(22), 22);
  pack_start(*card, true, true);
  show_all();
}

// Indexes outside 0 to 2 are ignored, which also keeps scrolls_ within bounds. Tabs and page are
// checked separately: after a press on tab 1 the strip may already stand at 1 while scrolls_[0] is
// still shown, and then only the swap runs. Repeating the call changes nothing.
void SettingsDialogView::selectTab(int index) {
  if (index < 0 || index > 2) return;
  if (tabs_.selectedIndex() != index) tabs_.setSelectedIndex(index);
  if (swap_.current() != &scrolls_[index]) swap_.swapTo(scrolls_[index]);
}

void SettingsDialogView::showNotice(const std::string& text) {
  notice_.set_text(text);
  notice_.set_visible(!text.empty());
}

}  // namespace quatrima::settings
