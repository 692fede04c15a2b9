/*
 * Shows the state of a forced update on one scrollable card. The constructor builds every row
 * once; setCard() then writes the texts, hides rows that have nothing to say and starts or stops
 * the progress animation. It also stores the card's action, which the single button consults when
 * clicked to pick the retry or the install callback. The view keeps no update logic of its own:
 * the caller sends a new card for each change.
 */
#include "app/screens/shell/views/required_update_view.h"

#include <gtkmm/scrolledwindow.h>

#include "app/components/glass_card.h"
#include "app/components/theme.h"

namespace quatrima {
namespace {

constexpr int kMaxCardWidth = 560;
// About eleven steps a second.
constexpr std::chrono::milliseconds kPulseEvery{90};

// The screen's own colours: the amber badge, the red-tinted message box, the grey footer.
constexpr const char* kRequiredUpdateCss = R"(
.q-required-update-badge { background-color: rgba(255, 207, 102, 0.16); border-radius: 999px; padding: 14px;
                           color: #ffcf66; }
.q-required-update-title { font-size: @fs(28); font-weight: 600; }
.q-required-update-error { background-color: rgba(255, 100, 124, 0.133); border: 1px solid rgba(255, 100, 124, 0.4);
                           border-radius: 12px; padding: 10px; }
.q-required-update-footer { font-size: @fs(12); color: #8f9ab3; }
progressbar.q-thin trough, progressbar.q-thin progress { min-height: 3px; }
)";

// Returns the label it was given, so a member can be configured right inside the pack_start()
// call.
Gtk::Label& wrapped(Gtk::Label& label) {
  label.set_line_wrap(true);
  label.set_justify(Gtk::JUSTIFY_CENTER);
  label.set_max_width_chars(52);
  return label;
}

}  // namespace

RequiredUpdateView::RequiredUpdateView(std::function<void()> onRetry, std::function<void()> onInstall)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL),
      onRetry_(std::move(onRetry)),
      onInstall_(std::move(onInstall)),
      flowBox_(Gtk::ORIENTATION_VERTICAL) {
  ui::installStylesheetOnce(kRequiredUpdateCss);
  set_name("quatrima-required-update");
  auto* scroller = Gtk::make_managed<Gtk::ScrolledWindow>();
  // Only the height scrolls. Across, the scroller asks for its content's full width: the card's
  // 560 pixels and two margins of 16 make at least 592.
  scroller->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  scroller->set_vexpand(true);
  pack_start(*scroller, true, true);

  auto* column = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 14);
  auto* badge = Gtk::make_managed<Gtk::Image>();
  badge->set_from_icon_name("software-update-urgent-symbolic", Gtk::ICON_SIZE_DIALOG);
  badge->set_pixel_size(40);
  badge->get_style_context()->add_class("q-required-update-badge");
  badge->set_halign(Gtk::ALIGN_CENTER);
  column->pack_start(*badge, false, false);

  title_.get_style_context()->add_class("q-required-update-title");
  column->pack_start(title_, false, false);
  column->pack_start(wrapped(versionLine_), false, false);
  column->pack_start(wrapped(serverMessage_), false, false);
  flowBox_.get_style_context()->add_class("q-required-update-error");
  // The message sits in a box of its own so that the tinted frame disappears together with the
  // text.
  flowBox_.pack_start(wrapped(flowMessage_), true, true);
  column->pack_start(flowBox_, false, false);
  progress_.get_style_context()->add_class("q-thin");
  column->pack_start(progress_, false, false);

  auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
  row->set_halign(Gtk::ALIGN_CENTER);
  row->pack_start(buttonIcon_, false, false);
  row->pack_start(buttonLabel_, false, false);
  button_.add(*row);
  button_.get_style_context()->add_class("q-filled");
  // One connection serves every card, because the action is looked up at the time of the click.
  // With None, or with an empty callback, nothing happens.
  button_.signal_clicked().connect([this] {
    if (action_ == RequiredUpdateCard::Action::Retry && onRetry_) onRetry_();
    if (action_ == RequiredUpdateCard::Action::Install && onInstall_) onInstall_();
  });
  column->pack_start(button_, false, false);
  footer_.get_style_context()->add_class("q-required-update-footer");
  column->pack_start(footer_, false, false);

  auto* card = Gtk::make_managed<ui::GlassCard>(*column, ui::EdgeInsets::all(28), 28);
  card->set_size_request(kMaxCardWidth, -1);
  card->set_halign(Gtk::ALIGN_CENTER);
  card->set_valign(Gtk::ALIGN_CENTER);
  card->set_margin_top(24);
  card->set_margin_bottom(24);
  card->set_margin_start(16);
  card->set_margin_end(16);
  scroller->add(*card);
  // This makes all rows visible, the optional ones included; the first setCard() hides those that
  // are empty.
  show_all_children();
}

// The timer's callback uses progress_ through this, so it must stop before the members are
// destroyed.
RequiredUpdateView::~RequiredUpdateView() { pulse_.cancel(); }

// Each call replaces the whole content, so nothing from the previous card remains and cards may
// come in any order.
void RequiredUpdateView::setCard(const RequiredUpdateCard& card) {
  action_ = card.action;
  title_.set_text(card.title);
  versionLine_.set_text(card.versionLine);
  serverMessage_.set_text(card.serverMessage);
  // A hidden child takes no room in a Gtk::Box, not even its spacing, so an empty message leaves
  // no gap.
  serverMessage_.set_visible(!card.serverMessage.empty());
  flowMessage_.set_text(card.flowMessage);
  flowBox_.set_visible(!card.flowMessage.empty());
  progress_.set_visible(card.progress);
  // An indeterminate bar: it pulses only while something runs.
  if (card.progress && !pulse_.isActive()) {
    pulse_ = qtk::Timer::periodic(kPulseEvery, [this] { progress_.pulse(); });
  } else if (!card.progress) {
    pulse_.cancel();
  }
  buttonIcon_.set_from_icon_name(card.buttonIcon, Gtk::ICON_SIZE_BUTTON);
  buttonLabel_.set_text(card.buttonLabel);
  // A card without an action still shows its label and icon, but the button is greyed out and
  // takes no clicks.
  button_.set_sensitive(card.action != RequiredUpdateCard::Action::None);
  footer_.set_text(card.footer);
}

}  // namespace quatrima
