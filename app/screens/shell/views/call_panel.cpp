/*
 * Builds the whole call panel once and then adapts it to each plan. The constructor creates the
 * badge, the texts and a button for each action, wires the clicks to the one callback, and leaves
 * the panel hidden. setPlan() fills in the texts and shows and orders just the buttons the plan
 * lists. buttonFor() is the one mapping from an action to its widget, used both for building and
 * for updating.
 */
#include "app/screens/shell/views/call_panel.h"

#include "app/components/glass_card.h"
#include "app/components/theme.h"

namespace quatrima {
namespace {

constexpr const char* kCss = R"(
.q-call-badge { background-color: rgba(85, 231, 255, 0.16); border-radius: 999px; padding: 10px; color: #55E7FF; }
.q-call-title { font-size: @fs(13); font-weight: 700; color: #EEF5FF; }
.q-call-party { font-size: @fs(12); color: #9FB0C7; }
)";

// Round buttons in the accept green (0xFF16A66A) and the hang-up red (0xFFFF3459). Given to each
// button itself above the theme's priority, whose button corners would win otherwise.
constexpr const char* kButtonCss = R"(
button.q-call-button { border-radius: 999px; padding: 8px; min-width: 0; min-height: 0; border: none; }
button.q-call-accept { background-color: #16A66A; }
button.q-call-hangup { background-color: #FF3459; }
button.q-call-accept:hover { background-color: #1BBF7B; }
button.q-call-hangup:hover { background-color: #FF5473; }
image.q-call-glyph { color: #FFFFFF; }
)";

// Parsed on the first call and shared from then on by the buttons and icons of all panels.
const Glib::RefPtr<Gtk::CssProvider>& buttonStyle() {
  static const Glib::RefPtr<Gtk::CssProvider> provider = [] {
    auto created = Gtk::CssProvider::create();
    created->load_from_data(kButtonCss);
    return created;
  }();
  return provider;
}

const char* iconOf(CallPanelAction action) {
  return action == CallPanelAction::Accept ? "call-start-symbolic" : "call-stop-symbolic";
}

}  // namespace

CallPanel::CallPanel(std::function<void(CallPanelAction)> onAction)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL), onAction_(std::move(onAction)), buttonRow_(Gtk::ORIENTATION_HORIZONTAL, 8) {
  ui::installStylesheetOnce(kCss);
  set_name("quatrima-call-panel");
  auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 12);
  badge_.set_pixel_size(22);
  badge_.get_style_context()->add_class("q-call-badge");
  badge_.set_valign(Gtk::ALIGN_CENTER);
  row->pack_start(badge_, false, false);

  auto* texts = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 2);
  texts->set_valign(Gtk::ALIGN_CENTER);
  title_.set_xalign(0);
  title_.get_style_context()->add_class("q-call-title");
  party_.set_xalign(0);
  party_.set_ellipsize(Pango::ELLIPSIZE_END);
  party_.set_lines(1);
  party_.get_style_context()->add_class("q-call-party");
  texts->pack_start(title_, false, false);
  texts->pack_start(party_, false, false);
  row->pack_start(*texts, true, true);
  buttonRow_.set_valign(Gtk::ALIGN_CENTER);
  // All three buttons exist from the start with their action captured in the click handler, so a
  // new plan never has to connect or disconnect anything.
  for (const CallPanelAction action : {CallPanelAction::Accept, CallPanelAction::Reject, CallPanelAction::End}) {
    Gtk::Button& button = buttonFor(action);
    auto* icon = Gtk::make_managed<Gtk::Image>();
    icon->set_from_icon_name(iconOf(action), Gtk::ICON_SIZE_BUTTON);
    icon->set_pixel_size(18);
    button.add(*icon);
    auto style = button.get_style_context();
    style->add_class("q-call-button");
    style->add_class(action == CallPanelAction::Accept ? "q-call-accept" : "q-call-hangup");
    // A provider added to one style context applies to that widget alone and not to its children,
    // which is why the icon below needs the same provider again.
    style->add_provider(buttonStyle(), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 2);
    // The white glyph on either colour.
    icon->get_style_context()->add_provider(buttonStyle(), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 2);
    icon->get_style_context()->add_class("q-call-glyph");
    button.signal_clicked().connect([this, action] {
      // With an empty callback a click does nothing.
      if (onAction_) onAction_(action);
    });
    buttonRow_.pack_start(button, false, false);
  }
  row->pack_start(buttonRow_, false, false);

  auto* card = Gtk::make_managed<ui::GlassCard>(*row, ui::EdgeInsets{14, 12, 12, 12}, 22);
  pack_start(*card, true, true);
  // This has to come before the no-show-all flags. show_all() skips a flagged widget together with
  // its contents, so with the flags set first the icons inside the buttons would stay hidden even
  // after setPlan() shows the buttons.
  show_all_children();
  // Which buttons show is the plan's business, not show_all()'s.
  for (Gtk::Button* button : {&accept_, &reject_, &end_}) button->set_no_show_all(true);
  // The flag on the panel itself keeps a show_all() on a parent from opening it without a plan.
  set_no_show_all(true);
  hide();
}

// Without a plan the panel only hides; texts and buttons keep their last values until the next
// plan overwrites them.
void CallPanel::setPlan(const std::optional<CallPanelPlan>& plan) {
  if (!plan) {
    hide();
    return;
  }
  badge_.set_from_icon_name(plan->incoming ? "call-incoming-symbolic" : "call-outgoing-symbolic", Gtk::ICON_SIZE_BUTTON);
  title_.set_text(plan->title);
  party_.set_text(plan->partyName);
  // Starting from none visible removes buttons left over from the previous plan.
  for (Gtk::Button* button : {&accept_, &reject_, &end_}) button->hide();
  int position = 0;
  for (const CallPanelButton& entry : plan->buttons) {
    Gtk::Button& button = buttonFor(entry.action);
    button.set_tooltip_text(entry.tooltip);
    // Listed buttons move to the front in plan order. For a plan with End alone, End goes to index
    // 0 and the hidden Accept and Reject shift to 1 and 2.
    buttonRow_.reorder_child(button, position++);
    button.show();
  }
  show();
}

Gtk::Button& CallPanel::buttonFor(CallPanelAction action) {
  switch (action) {
    case CallPanelAction::Accept:
      return accept_;
    case CallPanelAction::Reject:
      return reject_;
    case CallPanelAction::End:
      return end_;
  }
  // Reached only by a value outside the enumerators; it gives the function a result on every path.
  return end_;
}

std::vector<Gtk::Button*> CallPanel::buttons() {
  std::vector<Gtk::Button*> result;
  for (Gtk::Widget* child : buttonRow_.get_children()) {
    // The cast holds because the constructor packs nothing but Gtk::Button into this row; keep it
    // so when adding widgets. The children come in the order set by reorder_child().
    if (child->get_visible()) result.push_back(static_cast<Gtk::Button*>(child));
  }
  return result;
}

}  // namespace quatrima
