// The centre piece of the profile dialogs: a person's avatar in a glowing disc, with up to
// eight round action buttons on an ellipse around it and a thin arrow from the disc towards
// each. A passive view: it calls the actions' callbacks and keeps only each button's hover.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtkmm/button.h>
#include <gtkmm/drawingarea.h>
#include <gtkmm/eventbox.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <gtkmm/overlay.h>

#include "app/components/kit_animation.h"
#include "app/components/user_avatar.h"
#include "app/ui_logic/color_text.h"
#include "app/ui_logic/orbit_layout.h"

namespace quatrima::ui {

struct ProfileOrbitAction {
  std::string icon;   // a symbolic icon name
  std::string label;  // also the tooltip
  std::function<void()> onTap;  // empty: the action is shown disabled
  Argb color = kAccentCyan;
};

// One action: a 48 px circle (the only part that takes clicks) over its label, enlarged while
// the pointer is anywhere over the button; its looks move over 160 ms between the states, the
// circle easing out, the label linearly and the scale easing out past its end and back.
class OrbitButton : public Gtk::EventBox {
 public:
  explicit OrbitButton(ProfileOrbitAction action);
  bool enabled() const { return static_cast<bool>(action_.onTap); }
  bool hovered() const { return hovered_; }
  Gtk::Button& circle() { return circle_; }
  void setHovered(bool hovered);

 private:
  // Where each part stands between rest (0) and hovered (1).
  struct Stage {
    double circle = 0;
    double label = 0;
    double scale = 0;
  };
  void paint(Stage stage);
  bool drawCircle(const Cairo::RefPtr<Cairo::Context>& cr);

  ProfileOrbitAction action_;
  bool hovered_ = false;
  Stage shown_;
  KitAnimation motion_;
  Gtk::Box column_{Gtk::ORIENTATION_VERTICAL, 4};
  Gtk::Button circle_;
  Gtk::Overlay face_;
  Gtk::DrawingArea disc_;
  Gtk::Image icon_;
  Gtk::Label label_;
};

class ProfileActionOrbit : public Gtk::Overlay {
 public:
  // Only the first eight actions are used. `avatar` goes in the middle of the disc.
  ProfileActionOrbit(UserAvatarData avatar, std::vector<ProfileOrbitAction> actions);

  const std::vector<std::unique_ptr<OrbitButton>>& buttons() const { return buttons_; }
  UserAvatar& avatar() { return avatar_; }
  // The geometry drawn at the last allocation.
  const OrbitGeometry& geometry() const { return geometry_; }

 protected:
  void get_preferred_width_vfunc(int& minimum, int& natural) const override;
  void get_preferred_height_vfunc(int& minimum, int& natural) const override;

 private:
  bool drawBackdrop(const Cairo::RefPtr<Cairo::Context>& cr);
  bool placeChild(Gtk::Widget* child, Gdk::Rectangle& allocation);

  std::size_t count_;
  OrbitGeometry geometry_;
  Gtk::DrawingArea backdrop_;
  UserAvatar avatar_;
  std::vector<std::unique_ptr<OrbitButton>> buttons_;
};

}  // namespace quatrima::ui
