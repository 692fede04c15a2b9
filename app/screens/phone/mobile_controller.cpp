/*
 * Builds the remote game page and keeps it in step with the client's state. The control asks for
 * the device list once when built and again on the refresh button; answers arrive through the
 * state, whose listener redraws the page. Each redraw settles the chosen desktop first, then
 * updates the combo box, the game rows and the status from it. A click on a game button sends a
 * command to the desktop chosen at that moment. The page itself runs as a dialog sized to its
 * host.
 */
#include "app/screens/phone/mobile_controller.h"

#include <glibmm/main.h>
#include <gtkmm/comboboxtext.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <gtkmm/scrolledwindow.h>

#include "app/components/mobile_page_frame.h"
#include "app/components/quatrima_dialog.h"
#include "app/components/theme.h"
#include "app/screens/phone/logic/remote_game_rules.h"
#include "app/services/client/desktop_tools/desktop_tools_module.h"
#include "app/services/quatrima_client.h"

namespace quatrima {
namespace {

using namespace phone;

// The page's body: the header, then the desktops with the chosen one's game rows, or the text
// saying there is none.
class RemoteGameControl : public Gtk::Box {
 public:
  explicit RemoteGameControl(QuatrimaClient& client) : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 12), client_(client) {
    ui::installStylesheetOnce(
        ".q-remote-game-title { font-size: @fs(16); font-weight: 700; color: #EEF5FF; }\n"
        ".q-remote-game-grey { color: #91A1B8; }\n"
        ".q-remote-game-status { color: #38F6A1; font-size: @fs(12); }\n"
        ".q-remote-game-row { background-color: #0E1728; border-radius: 12px; }\n"
        ".q-remote-game-row-title { font-weight: 700; color: #EEF5FF; }\n"
        ".q-remote-game-badge { background-color: #12809A; color: #FFFFFF; border-radius: 8px; font-weight: 800; "
        "font-size: @fs(11); }\n"
        ".q-remote-game-badge-valorant { background-color: #E5484D; }\n"
        ".q-remote-game-start { background-image: none; background-color: #1AA7C4; color: #00121A; border: none; }\n"
        ".q-remote-game-stop { background-image: none; background-color: #E5484D; color: #FFFFFF; border: none; }\n"
        ".q-remote-game-start:disabled { background-color: #16202F; color: #3A475A; }\n");
    set_name("remote-game-control");
    set_border_width(16);
    auto* header = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
    auto* icon = Gtk::make_managed<Gtk::Image>();
    icon->set_from_icon_name("phone-symbolic", Gtk::ICON_SIZE_BUTTON);
    auto* title = Gtk::make_managed<Gtk::Label>(kRemoteGameHeader);
    title->set_xalign(0);
    title->set_line_wrap(true);
    title->get_style_context()->add_class("q-remote-game-title");
    refresh_.set_image_from_icon_name("view-refresh-symbolic", Gtk::ICON_SIZE_BUTTON);
    refresh_.set_relief(Gtk::RELIEF_NONE);
    refresh_.set_tooltip_text("Cihazları yenile");
    refresh_.set_name("remote-game-refresh");
    // Only asks for the list; the page changes when the client's state does and the listener runs.
    refresh_.signal_clicked().connect([this] { client_.desktopTools().requestRemoteGameDevices(); });
    header->pack_start(*icon, false, false);
    header->pack_start(*title, true, true);
    header->pack_start(refresh_, false, false);
    pack_start(*header, false, false);
    none_.set_text(kNoRemoteGameDevices);
    none_.set_xalign(0);
    none_.set_line_wrap(true);
    none_.set_name("remote-game-none");
    none_.get_style_context()->add_class("q-remote-game-grey");
    pack_start(none_, false, false);
    auto* label = Gtk::make_managed<Gtk::Label>("Kontrol edilecek bilgisayar");
    label->set_xalign(0);
    label->get_style_context()->add_class("q-remote-game-grey");
    chooser_.pack_start(*label, false, false);
    devices_.set_name("remote-game-device");
    devices_.signal_changed().connect([this] {
      // Refilling the combo box fires this signal too. Without the guard, clearing it would empty
      // selected_ and start another redraw in the middle of the first.
      if (filling_) return;
      selected_ = devices_.get_active_id();
      show();
    });
    chooser_.pack_start(devices_, false, false);
    pack_start(chooser_, false, false);
    pack_start(games_, false, false);
    status_.set_xalign(0);
    status_.set_line_wrap(true);
    status_.set_name("remote-game-status");
    status_.get_style_context()->add_class("q-remote-game-status");
    pack_start(status_, false, false);
    show_all_children();
    client_.desktopTools().requestRemoteGameDevices();
    // Draws what the state holds already, without waiting for the request above.
    show();
    listener_ = client_.listen([this] { show(); });
  }

  Gtk::ComboBoxText& devices() { return devices_; }

 private:
  // Redraws from the current state; it hides the Gtk::Widget method of the same name. It runs for
  // every client notification, so each part is compared with what is shown before it is rebuilt.
  void show() {
    const std::vector<RemoteGameDevice> devices = readRemoteGameDevices(client_.state().remoteGameDevices().toVector());
    // The user's choice lasts while that desktop is listed; otherwise the first one takes over,
    // and with no devices the id is empty.
    selected_ = chooseRemoteGameDevice(devices, selected_);
    // Points into the local vector, so it must not be kept beyond this call. It is set whenever
    // the list is not empty, since the chosen id then comes from that list.
    const RemoteGameDevice* chosen = nullptr;
    for (const RemoteGameDevice& device : devices) {
      if (device.clientId == selected_) chosen = &device;
    }
    none_.set_visible(devices.empty());
    chooser_.set_visible(!devices.empty());
    // Compares whole records, so a new status or running flag refills the box as well as a new
    // device. An unchanged list leaves the box alone, even while the user has it open.
    if (devices != shownDevices_) {
      filling_ = true;
      devices_.remove_all();
      for (const RemoteGameDevice& device : devices) devices_.append(device.clientId, device.deviceInfo);
      filling_ = false;
      shownDevices_ = devices;
    }
    // Clearing the box also dropped its active entry, so the choice is put back here. With no
    // devices both ids are empty and nothing is done.
    if (devices_.get_active_id() != selected_) {
      filling_ = true;
      devices_.set_active_id(selected_);
      filling_ = false;
    }
    showGames(chosen != nullptr ? remoteGameRows(*chosen, selectedAgent_) : std::vector<GameRow>{});
    // With no device listed the last command's result is held back too, so only the explanatory
    // text remains.
    const std::string status = devices.empty() ? std::string() : remoteGameStatusLine(chosen, client_.state().remoteGameStatus());
    status_.set_text(status);
    status_.set_visible(!status.empty());
  }

  // The rows are few and change only with the chosen desktop's capabilities and running games.
  void showGames(const std::vector<GameRow>& rows) {
    // Keeps the existing buttons through notifications that change nothing in the rows.
    if (rows == shownRows_) return;
    shownRows_ = rows;
    // The children come as a separate list, so removing them while looping does not disturb the
    // iteration.
    for (Gtk::Widget* child : games_.get_children()) {
      games_.remove(*child);
      delete child;
    }
    for (const GameRow& row : rows) games_.pack_start(gameRow(row), false, false);
    games_.show_all();
  }

  // The returned box is managed: the container it is packed into takes charge of it.
  Gtk::Widget& gameRow(const GameRow& row) {
    auto* box = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 12);
    box->set_name("remote-game-row-" + row.game);
    box->set_border_width(10);
    box->get_style_context()->add_class("q-remote-game-row");
    auto* badge = Gtk::make_managed<Gtk::Label>(row.badge);
    badge->set_size_request(38, 38);
    badge->set_valign(Gtk::ALIGN_CENTER);
    badge->get_style_context()->add_class("q-remote-game-badge");
    // Only Valorant has a colour rule of its own; the class for CS2 matches none, so its badge
    // keeps the base colour.
    badge->get_style_context()->add_class("q-remote-game-badge-" + row.game);
    auto* title = Gtk::make_managed<Gtk::Label>(row.title);
    title->set_xalign(0);
    title->set_ellipsize(Pango::ELLIPSIZE_END);
    title->get_style_context()->add_class("q-remote-game-row-title");
    auto* button = Gtk::make_managed<Gtk::Button>(row.button);
    button->set_image_from_icon_name(row.running ? "media-playback-stop-symbolic" : "media-playback-start-symbolic",
                                     Gtk::ICON_SIZE_BUTTON);
    button->set_always_show_image(true);
    button->set_name("remote-game-" + row.game + "-button");
    button->set_valign(Gtk::ALIGN_CENTER);
    button->get_style_context()->add_class(row.running ? "q-remote-game-stop" : "q-remote-game-start");
    button->set_sensitive(row.enabled);
    // The action and agent are copied because the row does not outlive the redraw, while selected_
    // is read at the click. Two desktops can give equal rows, in which case showGames keeps the
    // old buttons, and they must still address the desktop chosen now.
    button->signal_clicked().connect([this, action = row.action, visualId = row.visualId] {
      client_.desktopTools().sendRemoteGameCommand(action, selected_, visualId);
    });
    box->pack_start(*badge, false, false);
    box->pack_start(*title, true, true);
    box->pack_start(*button, false, false);
    return *box;
  }

  QuatrimaClient& client_;
  Gtk::Button refresh_;
  Gtk::Label none_;
  Gtk::Box chooser_{Gtk::ORIENTATION_VERTICAL, 6};
  Gtk::ComboBoxText devices_;
  Gtk::Box games_{Gtk::ORIENTATION_VERTICAL, 10};
  Gtk::Label status_;
  std::string selected_;
  // The agent for Valorant's start; no agent list is offered yet, so its start stays off.
  std::string selectedAgent_;
  // What the widgets show at present, kept only for the comparisons in showGames and show.
  std::vector<GameRow> shownRows_;
  std::vector<RemoteGameDevice> shownDevices_;
  // True only while the code itself changes the combo box, so its signal is not taken for a choice
  // by the user.
  bool filling_ = false;
  // Declared last, so it is destroyed before the widgets and fields its callback uses.
  qtk::Subscription listener_;
};

}  // namespace

// The host and client are held by reference until the page closes, so both must outlive it.
qtk::Future<void> showMobileController(Gtk::Overlay& host, QuatrimaClient& client) {
  auto shown = ui::showQuatrimaDialog<bool>(host, [&host, &client](std::shared_ptr<ui::DialogRoute<bool>> route) {
    // The handler holds its own copy of the route, so the back button can still close the page
    // after this builder has returned.
    auto* frame = Gtk::make_managed<ui::MobilePageFrame>(kRemoteGamePageTitle, [route] { route->pop(); });
    auto* scroll = Gtk::make_managed<Gtk::ScrolledWindow>();
    scroll->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
    scroll->add(*Gtk::make_managed<RemoteGameControl>(client));
    scroll->show_all();
    frame->setBody(*scroll);
    frame->set_name("mobile-controller-page");
    // The page covers the whole window and follows its size (applied after the layout pass
    // that reported it, never inside it).
    frame->set_size_request(std::max(1, host.get_allocated_width()), std::max(1, host.get_allocated_height()));
    // Shared with the idle callbacks below, which hold a bare pointer to the frame and can run
    // after the page has closed.
    auto alive = std::make_shared<bool>(true);
    auto resized = std::make_shared<sigc::connection>(host.signal_size_allocate().connect([frame, alive](Gtk::Allocation& area) {
      // The size is copied into plain numbers because the allocation belongs to the signal and the
      // callback runs later. The floor of 1 turns an empty area into a valid request.
      const int width = std::max(1, area.get_width());
      const int height = std::max(1, area.get_height());
      Glib::signal_idle().connect_once([frame, alive, width, height] {
        int shownWidth = 0;
        int shownHeight = 0;
        // Must come before any use of the frame, which may be gone by now.
        if (!*alive) return;
        frame->get_size_request(shownWidth, shownHeight);
        // Repeated reports of the same size stop here, so the page's own request does not keep
        // setting off further ones.
        if (shownWidth != width || shownHeight != height) frame->set_size_request(width, height);
      });
    }));
    // Ends both paths to the frame: the flag stops callbacks already queued, and disconnecting
    // stops new ones from the host, which lives on after the page.
    frame->signal_unrealize().connect([alive, resized] {
      *alive = false;
      resized->disconnect();
    });
    return frame;
  });
  // The dialog's value is dropped; only the closing matters to the caller.
  co_await shown;
}

}  // namespace quatrima
