// A scrolled window that settles its own layout. Whatever inside it asks for a new layout (a
// scroll bar told a new content length, a row that changed) is answered by allocating this
// window again at the size it has; its parent hears of it only when it wants more room than it
// has. Without this GTK passes every such request up to the toplevel, which measures and
// allocates the whole window again, although the scrolled window's size does not depend on
// what it scrolls. Suits a scrolled window whose size its parent decides (it does not
// propagate its content's size).
#pragma once

#include <gtkmm/scrolledwindow.h>

namespace quatrima::ui {

class SelfSizingScrolledWindow : public Gtk::ScrolledWindow {
 public:
  SelfSizingScrolledWindow();

 protected:
  void on_check_resize() override;

 private:
  // Whether the size it has holds its scroll bars: not before its first real allocation.
  bool scrollBarsFit();
  void forgetFit() { fitted_ = Fit{}; }

  // The size at which the scroll bars were last found to fit, with which of them showed. Their
  // least size changes only with their style, so the same size holds them again without asking
  // them: every new content length makes a scroll bar measure itself anew when asked, which was
  // a third of laying out the list for a message arriving out of sight.
  struct Fit {
    int width = -1;
    int height = -1;
    bool vertical = false;
    bool horizontal = false;
    bool operator==(const Fit&) const = default;
  };
  Fit fitted_;
};

}  // namespace quatrima::ui
