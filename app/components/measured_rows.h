// A long list of rows of different heights that builds only the rows in sight (a chat's
// messages). Like `VirtualRows` it keeps a pool of row widgets for what shows; a row's height is
// known once it was shown and measured at the list's width, and until then an estimate stands
// for it, so opening a list of thousands measures only the few in sight. Entries appended at the
// end leave the rows before them as they are, and `refresh(i)` binds only row i again.
//
// It scrolls itself (added straight to a `Gtk::ScrolledWindow`, which then puts no viewport
// around it) and draws into a window of its own the size of what shows: the content's height
// lives only in the vertical adjustment. Behind a viewport every added row would resize the
// viewport's content window, which makes GTK lay out the window again and repaint all of the
// list's visible area, although nothing in sight changed. In a `SelfSizingScrolledWindow` a new
// length reaches no widget outside the scrolled window either.
#pragma once

#include <gtkmm/adjustment.h>
#include <gtkmm/scrollable.h>

#include <cstddef>
#include <optional>
#include <vector>

#include "app/components/row_pool.h"
#include "app/ui_logic/kit_geometry.h"

namespace quatrima::ui {

class MeasuredRows : public Gtk::Scrollable, public RowPool {
 public:
  // `estimatedHeight` stands for a row not measured yet; `gap` is the space under each row;
  // `padding` the space around all rows, which scrolls with them.
  MeasuredRows(int estimatedHeight, int gap, int padding, MakeRow make, BindRow bind);
  ~MeasuredRows() override;

  // The entries were replaced: every height is forgotten and the rows in sight are bound again.
  void setCount(std::size_t count);
  // Entries were added after the existing ones, which keep their rows and heights.
  void append(std::size_t count);
  std::size_t count() const { return heights_.size(); }
  // Entry `index` changed: bound and measured again when in sight, else its height is forgotten.
  void refresh(std::size_t index);
  // Where row `index` starts in the list (measured or estimated heights above it).
  int offsetOf(std::size_t index);
  // From now on the list rests at its end (a chat that opens at its newest message): while the
  // end is in view, entries that come, change or get measured keep the last row at the bottom,
  // and rows that fill less than the page sit at its bottom. Once the user scrolled away from
  // the end, what they read stays where it is, also while rows above it are measured as they
  // come into sight; scrolling back to the end follows it again.
  void anchorAtEnd();
  bool anchoredAtEnd() const { return anchoredAtEnd_; }
  // Shows the end of a list anchored there, and follows it again.
  void scrollToEnd();

 protected:
  void scrolled() override;
  void get_preferred_height_vfunc(int& minimum, int& natural) const override;
  void on_size_allocate(Gtk::Allocation& allocation) override;
  void on_realize() override;

 private:
  void followScrolledWindow();
  // The part of the list in sight: its top in row coordinates (0 = the first row's top) and its
  // height.
  std::pair<double, double> span() const;
  // Places the rows of the entries in sight at the adjustment's position.
  void allocateRows();
  // Tells the adjustments the content's height and the page shown.
  void configureAdjustments();
  // Gives the vertical adjustment a larger bound when only the content below the part in sight
  // grew, without the layout GTK's scroll bar asks for on every change; false when that does
  // not apply and the adjustment was left alone.
  bool lengthenedBelowSight(double value, double upper, double height);
  // After entries changed: a new content height goes to the adjustment only, unless it decides
  // whether the scrolled window shows its scroll bar (the content fit or fits in the page now).
  void contentChanged(int heightBefore);
  int heightOf(std::size_t index) const { return heights_[index] > 0 ? heights_[index] : estimate_; }
  void setHeight(std::size_t index, int height);
  void updateOffsets();
  int totalHeight() const;
  std::pair<std::size_t, std::size_t> rangeInSight();
  // Binds and measures the rows in sight; true when a measured height changed.
  bool placeRows();
  int measure(Gtk::Widget& row) const;

  int estimate_;
  int gap_;
  int padding_;
  // The scrolled window's adjustments, kept as they are set: asking the scrollable for them
  // reads a GObject property each time, on every placement of the rows.
  Glib::RefPtr<Gtk::Adjustment> vertical_;
  Glib::RefPtr<Gtk::Adjustment> horizontal_;
  sigc::connection verticalSet_;
  sigc::connection horizontalSet_;
  sigc::connection vadjustmentMoved_;
  // The adjustment as the scroll bar last placed its slider for it, while lengthenings below
  // the part in sight too small to move the slider by a pixel have left the slider alone; empty
  // when the slider shows the adjustment as it is.
  std::optional<ScrollRange> sliderShown_;
  // 0: not measured.
  std::vector<int> heights_;
  std::size_t measuredCount_ = 0;
  long long measuredSum_ = 0;
  // offsets_[i] is where row i starts; valid below `offsetsValid_`.
  std::vector<int> offsets_;
  std::size_t offsetsValid_ = 0;
  int width_ = 0;
  bool anchoredAtEnd_ = false;
  // Anchored at the end, and the end is in view: it stays there.
  bool atEnd_ = false;
};

}  // namespace quatrima::ui
