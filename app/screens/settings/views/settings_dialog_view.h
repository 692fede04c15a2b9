// The settings dialog's frame: the header with its tile, title and close button, the three tabs,
// the open page (swapped with the app's page transition), a notice line for failures, and the
// footer with "İptal" and "Kaydet ve Kapat". It owns the three pages.
#pragma once

#include <any>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/scrolledwindow.h>

#include "app/components/segmented_switch.h"
#include "app/components/swap_transition.h"
#include "app/screens/settings/views/app_page.h"
#include "app/screens/settings/views/devices_page.h"
#include "app/screens/settings/views/voice_page.h"

namespace quatrima::settings {

struct SettingsFrameActions {
  std::function<void(int)> selectTab;
  std::function<void()> close;  // "Kapat" and "İptal"
  std::function<void()> save;
};

class SettingsDialogView : public Gtk::Box {
 public:
  SettingsDialogView(int width, int height, SettingsFrameActions frame, DevicesPageActions devices,
                     VoicePageActions voice, AppPageActions app, std::map<std::string, bool>& expanded);

  void selectTab(int index);
  int selectedTab() const { return tabs_.selectedIndex(); }
  // The failure line; an empty text hides it.
  void showNotice(const std::string& text);
  const Gtk::Label& notice() const { return notice_; }

  DevicesPage& devices() { return devices_; }
  VoicePage& voice() { return voice_; }
  AppPage& app() { return app_; }
  ui::QuatrimaSegmentedSwitch& tabs() { return tabs_; }
  Gtk::Button& closeButton() { return close_; }
  Gtk::Button& cancelButton() { return cancel_; }
  Gtk::Button& saveButton() { return save_; }

  // Whatever must live exactly as long as the dialog's widgets (the dialog's binding).
  std::shared_ptr<void> keepAlive;

 private:
  SettingsFrameActions frame_;
  Gtk::Box column_{Gtk::ORIENTATION_VERTICAL, 16};
  Gtk::Button close_;
  ui::QuatrimaSegmentedSwitch tabs_;
  ui::QuatrimaSwapTransition swap_;
  Gtk::ScrolledWindow scrolls_[3];
  DevicesPage devices_;
  VoicePage voice_;
  AppPage app_;
  Gtk::Label notice_;
  Gtk::Button cancel_;
  Gtk::Button save_;
};

}  // namespace quatrima::settings
