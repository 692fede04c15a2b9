/*
 * Builds a veil with a centred card once and then only switches its parts on and off. The
 * constructor lays out the widgets and leaves the panel hidden; each set() call maps a
 * ProfileLinkFacts onto visibility, texts and spinners and keeps no copy of the facts. Clicks
 * travel the other way through the close and act callbacks. A click changes nothing in the panel
 * by itself, so the owner has to answer with a new set().
 */
#include "app/screens/profile/views/profile_link_panel_view.h"

#include <gtkmm/scrolledwindow.h>

#include "app/screens/profile/views/profile_kit.h"
#include "app/ui_logic/color_text.h"

namespace quatrima::profile {

ProfileLinkPanelView::ProfileLinkPanelView(std::function<void()> close, std::function<void()> act,
                                           ui::UserAvatar::ProfileImageLoader loadImage)
    : close_(std::move(close)), act_(std::move(act)), avatar_({"", "", "", 72}, std::move(loadImage)) {
  installProfileStyles();
  set_name("profile-link-panel");
  get_style_context()->add_class("q-profile-veil");
  card_.get_style_context()->add_class("q-dialog-card");
  card_.set_border_width(20);
  card_.set_size_request(440, -1);
  card_.pack_start(titleLabel("Profil"), false, false);
  loading_.pack_start(spinner_, false, false);
  loading_.pack_start(loadingText_, false, false);
  // Parts marked no_show_all are skipped by show_all, so they stay hidden until set() reveals
  // them.
  loading_.set_no_show_all(true);
  card_.pack_start(loading_, false, false);
  line_.set_line_wrap(true);
  line_.set_max_width_chars(1);
  line_.set_xalign(0);
  line_.set_name("profile-link-line");
  line_.set_no_show_all(true);
  card_.pack_start(line_, false, false);
  avatar_.set_halign(Gtk::ALIGN_CENTER);
  name_.get_style_context()->add_class("q-profile-name");
  name_.set_name("profile-link-name");
  handle_.get_style_context()->add_class("q-profile-grey");
  status_.set_line_wrap(true);
  status_.set_max_width_chars(40);
  status_.set_justify(Gtk::JUSTIFY_CENTER);
  status_.set_no_show_all(true);
  person_.pack_start(avatar_, false, false);
  person_.pack_start(name_, false, false);
  person_.pack_start(handle_, false, false);
  person_.pack_start(status_, false, false);
  person_.set_no_show_all(true);
  card_.pack_start(person_, false, false);
  actionError_.set_line_wrap(true);
  actionError_.set_max_width_chars(1);
  actionError_.set_xalign(0);
  actionError_.set_name("profile-link-error");
  actionError_.get_style_context()->add_class("q-profile-red");
  actionError_.set_no_show_all(true);
  card_.pack_start(actionError_, false, false);
  Gtk::Box& actions = actionRow();
  closeButton_.set_name("profile-link-close");
  closeButton_.signal_clicked().connect([this] { close_(); });
  auto* face = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 0);
  actionSpinner_.set_no_show_all(true);
  face->pack_start(actionSpinner_, false, false);
  face->pack_start(actionText_, false, false);
  action_.add(*face);
  action_.set_name("profile-link-action");
  action_.get_style_context()->add_class("q-filled");
  action_.set_no_show_all(true);
  action_.signal_clicked().connect([this] { act_(); });
  actions.pack_start(closeButton_, false, false);
  actions.pack_start(action_, false, false);
  card_.pack_start(actions, false, false);
  auto* scroll = Gtk::make_managed<Gtk::ScrolledWindow>();
  scroll->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  // The scroller asks for the card's full height, so it scrolls only when the window is too low
  // for the card.
  scroll->set_propagate_natural_height(true);
  scroll->set_propagate_natural_width(true);
  scroll->add(card_);
  scroll->set_halign(Gtk::ALIGN_CENTER);
  scroll->set_valign(Gtk::ALIGN_CENTER);
  add(*scroll);
  show_all_children();
  // What the lookup's state hides or shows; their insides show now.
  loading_.show_all_children();
  // The show_all_children() on the panel skipped the no_show_all boxes together with their
  // contents, and set() would otherwise reveal them empty. status_ and actionSpinner_ carry the
  // flag themselves and stay hidden here too.
  person_.show_all_children();
  action_.show_all_children();
  // Keeps a show_all() on the surrounding window from opening the panel while no link is pending.
  set_no_show_all(true);
  hide();
}

void ProfileLinkPanelView::set(const ProfileLinkFacts& facts) {
  set_visible(facts.body != LinkPanelBody::hidden);
  loading_.set_visible(facts.body == LinkPanelBody::loading);
  spinner_.property_active() = facts.body == LinkPanelBody::loading;
  loadingText_.set_text(profileLinkLoadingText(facts.query));
  auto style = line_.get_style_context();
  // The label serves both failures, so the red of an earlier error has to go before a not-found
  // text uses it.
  style->remove_class("q-profile-red");
  if (facts.body == LinkPanelBody::error) {
    style->add_class("q-profile-red");
    showLine(line_, facts.lookupError);
  } else if (facts.body == LinkPanelBody::notFound) {
    showLine(line_, profileLinkNotFoundText(facts.query));
  } else {
    showLine(line_, "");
  }
  // Guards the dereference below: with body person but no result, neither the person nor the
  // action button is shown.
  const bool person = facts.body == LinkPanelBody::person && facts.result;
  person_.set_visible(person);
  if (person) {
    const UserSuggestion& found = *facts.result;
    avatar_.update({found.name, found.avatarColor, found.avatarImage, 72});
    name_.set_text(found.name);
    // The kit's parser: a colour text it cannot read gives the default cyan, not a name drawn
    // transparent.
    const ui::Rgba colour = ui::toRgba(found.nameColor.empty() ? 0xFFEEF5FF : ui::_color(found.nameColor));
    Gdk::RGBA nameColour;
    nameColour.set_rgba(colour.red, colour.green, colour.blue, 1);
    // The override outranks the colour of the q-profile-name class and stays until replaced, so it
    // is set again for each person.
    name_.override_color(nameColour);
    handle_.set_text("@" + found.username);
    showLine(status_, found.statusText);
  }
  showLine(actionError_, facts.actionError.value_or(""));
  action_.set_visible(person);
  actionText_.set_text(facts.action.text);
  // The spinner takes the text's place inside the button: busy true shows the spinner alone, busy
  // false the text alone.
  actionText_.set_visible(!facts.busy);
  actionSpinner_.set_visible(facts.busy);
  actionSpinner_.property_active() = facts.busy;
  // With LinkAction::none the button of a found person stays visible but greyed, so act_ cannot be
  // reached by a click. Busy blocks a second click in the same way.
  action_.set_sensitive(!facts.busy && facts.action.action != LinkAction::none);
}

}  // namespace quatrima::profile
