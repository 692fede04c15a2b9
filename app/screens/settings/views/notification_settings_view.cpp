/*
 * Lays out the notification switches and keeps them in step with the values handed to update. A
 * user's turn travels from a SwitchRow through a lambda to actions_, and the view stores nothing
 * of it; the next update decides what the switch shows. The fixed switches live as long as the
 * view, while channel and friend rows are rebuilt when their identity keys change and otherwise
 * only get new states.
 */
#include "app/screens/settings/views/notification_settings_view.h"

#include <gtkmm/expander.h>
#include <gtkmm/separator.h>

#include "app/components/glass_card.h"

namespace quatrima::settings {

// One friend's folding row. The widgets are plain members rather than managed ones, so the row's
// owner decides their lifetime, and destroying the row also takes its expander out of the page.
struct NotificationSettingsView::PersonRow {
  Gtk::Expander expander;
  Gtk::Box rows{Gtk::ORIENTATION_VERTICAL, 8};
  SwitchRow messages;
  SwitchRow calls;
  PersonRow(const std::string& title, std::function<void(bool)> onMessages, std::function<void(bool)> onCalls)
      : expander(title), messages("Mesajlar", "", std::move(onMessages)), calls("Aramalar", "", std::move(onCalls)) {
    rows.set_margin_start(12);
    rows.pack_start(messages, false, false);
    rows.pack_start(calls, false, false);
    expander.add(rows);
    // Rows are made during update, after the view's own show_all has run, so each one has to show
    // itself.
    expander.show_all();
  }
};

// The switch callbacks capture this and look up actions_ when they fire. Channel and friend boxes
// start empty; the first update fills them.
NotificationSettingsView::NotificationSettingsView(int width, int height, NotificationPageActions actions)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL), actions_(std::move(actions)),
      enabled_("Bildirimleri aç",
               "Bu hesaptaki mesaj ve arama bildirimlerini yönetir. Mesajlar ve aramalar gelmeye devam eder.",
               [this](bool on) { actions_.turnGlobal(GlobalNotificationSwitch::enabled, on); }),
      messages_("Mesaj bildirimleri", "", [this](bool on) { actions_.turnGlobal(GlobalNotificationSwitch::messages, on); }),
      calls_("Arama bildirimleri", "", [this](bool on) { actions_.turnGlobal(GlobalNotificationSwitch::calls, on); }) {
  installSettingsStyles();
  set_name("quatrima-notification-settings");
  set_size_request(width, height);
  auto* header = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 10);
  back_.set_image_from_icon_name("go-previous-symbolic", Gtk::ICON_SIZE_BUTTON);
  back_.set_tooltip_text("Geri");
  back_.set_relief(Gtk::RELIEF_NONE);
  back_.signal_clicked().connect([this] { actions_.back(); });
  header->pack_start(back_, false, false);
  header->pack_start(*makeLabel("Bildirimler", {"q-settings-title"}), true, true);

  auto* page = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 12);
  page->set_margin_start(12);
  page->set_margin_end(12);
  page->set_margin_top(12);
  page->set_margin_bottom(12);
  status_.set_xalign(0);
  status_.set_line_wrap(true);
  status_.get_style_context()->add_class("q-settings-grey");
  page->pack_start(status_, false, false);
  page->pack_start(enabled_, false, false);
  page->pack_start(messages_, false, false);
  page->pack_start(calls_, false, false);
  page->pack_start(*Gtk::make_managed<Gtk::Separator>(Gtk::ORIENTATION_HORIZONTAL), false, false);
  page->pack_start(*makeLabel("Kanal bildirimleri", {"q-settings-heading"}), false, false);
  page->pack_start(*makeLabel("Açık odanın kanalları. Diğer odaların kanallarını ayarlamak için ilgili odayı aç.",
                              {"q-settings-small"}, true),
                   false, false);
  page->pack_start(channelBox_, false, false);
  page->pack_start(*Gtk::make_managed<Gtk::Separator>(Gtk::ORIENTATION_HORIZONTAL), false, false);
  page->pack_start(*makeLabel("Kişi bildirimleri", {"q-settings-heading"}), false, false);
  page->pack_start(personBox_, false, false);
  // With horizontal scrolling off, the page's width counts towards the view's width, and only the
  // height scrolls.
  scroll_.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  scroll_.add(*page);
  column_.pack_start(*header, false, false);
  column_.pack_start(scroll_, true, true);
  pack_start(*Gtk::make_managed<ui::GlassCard>(column_, ui::EdgeInsets::all(22), 22), true, true);
  show_all();
}

// Can be called repeatedly with complete values. The switches take their state through setActive,
// which does not call back into actions_, so an update cannot set off another request.
void NotificationSettingsView::update(const NotificationPageValues& values) {
  if (status_.get_text() != values.pushStatus) status_.set_text(values.pushStatus);
  // An empty status is hidden so that it takes up no space above the switches.
  status_.set_visible(!values.pushStatus.empty());
  enabled_.setActive(values.enabled);
  messages_.setActive(values.messages);
  calls_.setActive(values.calls);
  for (SwitchRow* row : {&enabled_, &messages_, &calls_}) row->setEnabled(values.editable);

  // The rows are made again only when the channels or friends themselves changed.
  std::vector<std::string> channelIds;
  // The key joins id and title, so id "7" with title "genel" becomes "7\ngenel". A rename, an
  // addition, a removal or a new order changes the list and rebuilds the rows; a flipped switch
  // does not.
  for (const ChannelSwitchRow& row : values.channels) channelIds.push_back(row.channelId + "\n" + row.title);
  if (channelIds != channelIds_) {
    channelIds_ = channelIds;
    // Destroying the old rows removes them from channelBox_ as well, so the new ones are packed
    // into an empty box.
    channelRows_.clear();
    for (const ChannelSwitchRow& row : values.channels) {
      // The id is copied into the callback because values belongs to the caller and may be gone by
      // the time the switch is turned.
      auto line = std::make_unique<SwitchRow>(row.title, "Yeni mesajlar", [this, id = row.channelId](bool on) {
        actions_.turnChannel(id, on);
      });
      channelBox_.pack_start(*line, false, false);
      line->show_all();
      channelRows_.push_back(std::move(line));
    }
  }
  // Indexing by position is valid because equal keys mean the same rows in the same order, and
  // differing keys have just rebuilt them.
  for (std::size_t i = 0; i < values.channels.size(); ++i) {
    channelRows_[i]->setActive(values.channels[i].on);
    channelRows_[i]->setEnabled(values.editable);
  }

  std::vector<std::string> personIds;
  for (const PersonSwitchRow& row : values.people) personIds.push_back(row.userId + "\n" + row.title);
  if (personIds != personIds_) {
    personIds_ = personIds;
    // New expanders start folded, so a rebuild closes the friends that were open. Updates that
    // change only switch states leave them as they are.
    personRows_.clear();
    for (const PersonSwitchRow& row : values.people) {
      // Both switches report through turnPerson with the same user id; the kind argument tells
      // messages from calls.
      auto line = std::make_unique<PersonRow>(
          row.title, [this, id = row.userId](bool on) { actions_.turnPerson(id, kNotifyMessages, on); },
          [this, id = row.userId](bool on) { actions_.turnPerson(id, kNotifyCalls, on); });
      personBox_.pack_start(line->expander, false, false);
      personRows_.push_back(std::move(line));
    }
  }
  for (std::size_t i = 0; i < values.people.size(); ++i) {
    personRows_[i]->messages.setActive(values.people[i].messages);
    personRows_[i]->calls.setActive(values.people[i].calls);
    personRows_[i]->messages.setEnabled(values.editable);
    personRows_[i]->calls.setEnabled(values.editable);
  }
}

// The pointers are borrowed from channelRows_ and dangle once an update rebuilds the rows, so
// fetch them again after each update.
std::vector<SwitchRow*> NotificationSettingsView::channelSwitches() {
  std::vector<SwitchRow*> rows;
  for (auto& row : channelRows_) rows.push_back(row.get());
  return rows;
}

// Each pair holds the messages switch first and the calls switch second. The pointers last only
// until the friend rows are rebuilt.
std::vector<std::pair<SwitchRow*, SwitchRow*>> NotificationSettingsView::personSwitches() {
  std::vector<std::pair<SwitchRow*, SwitchRow*>> rows;
  for (auto& row : personRows_) rows.emplace_back(&row->messages, &row->calls);
  return rows;
}

}  // namespace quatrima::settings
