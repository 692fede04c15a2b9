// A long list of rows of different heights that builds only the rows in sight (a chat's
// messages). Like `VirtualRows` it sits in a scrolled window and keeps a pool of row widgets
// for what shows; a row's height is known once it was shown and measured at the list's width,
// and until then an estimate stands for it, so opening a list of thousands measures only the
// few in sight. Entries appended at the end leave the rows before them as they are, and
// `refresh(i)` binds only row i again.
#pragma once

#include <gtkmm/adjustment.h>
#include <gtkmm/container.h>

#include <cstddef>
#include <functional>
#include <vector>

namespace quatrima::ui {

class MeasuredRows : public Gtk::Container {
 public:
  using MakeRow = std::function<Gtk::Widget*()>;
  using BindRow = std::function<void(Gtk::Widget& row, std::size_t index)>;

  // `estimatedHeight` stands for a row not measured yet; `gap` is the space under each row.
  MeasuredRows(int estimatedHeight, int gap, MakeRow make, BindRow bind);
  ~MeasuredRows() override;

  void followAdjustment(const Glib::RefPtr<Gtk::Adjustment>& adjustment);

  // The entries were replaced: every height is forgotten and the rows in sight are bound again.
  void setCount(std::size_t count);
  // Entries were added after the existing ones, which keep their rows and heights.
  void append(std::size_t count);
  std::size_t count() const { return heights_.size(); }
  // Entry `index` changed: bound and measured again when in sight, else its height is forgotten.
  void refresh(std::size_t index);

  Gtk::Widget* rowShowing(std::size_t index) const;
  std::size_t builtRows() const { return slots_.size(); }
  std::size_t bindings() const { return bindings_; }
  // Where row `index` starts in the list (measured or estimated heights above it).
  int offsetOf(std::size_t index);

 protected:
  void forall_vfunc(gboolean includeInternals, GtkCallback callback, gpointer data) override;
  void on_add(Gtk::Widget* child) override;
  void on_remove(Gtk::Widget* child) override;
  GType child_type_vfunc() const override;
  Gtk::SizeRequestMode get_request_mode_vfunc() const override;
  void get_preferred_width_vfunc(int& minimum, int& natural) const override;
  void get_preferred_height_vfunc(int& minimum, int& natural) const override;
  void get_preferred_height_for_width_vfunc(int width, int& minimum, int& natural) const override;
  void get_preferred_width_for_height_vfunc(int height, int& minimum, int& natural) const override;
  void on_size_allocate(Gtk::Allocation& allocation) override;

 private:
  struct Slot {
    Gtk::Widget* widget = nullptr;
    std::size_t index = 0;
    bool bound = false;
  };
  int heightOf(std::size_t index) const { return heights_[index] > 0 ? heights_[index] : estimate_; }
  void setHeight(std::size_t index, int height);
  void updateOffsets();
  int totalHeight() const;
  std::pair<std::size_t, std::size_t> rangeInSight();
  // Binds and measures the rows in sight; true when a measured height changed.
  bool placeRows();
  void bindSlot(Slot& slot, std::size_t index);
  int measure(Gtk::Widget& row) const;

  int estimate_;
  int gap_;
  MakeRow make_;
  BindRow bind_;
  // 0: not measured.
  std::vector<int> heights_;
  std::size_t measuredCount_ = 0;
  long long measuredSum_ = 0;
  // offsets_[i] is where row i starts; valid below `offsetsValid_`.
  std::vector<int> offsets_;
  std::size_t offsetsValid_ = 0;
  int width_ = 0;
  std::vector<Slot> slots_;
  std::size_t bindings_ = 0;
  Glib::RefPtr<Gtk::Adjustment> adjustment_;
  sigc::connection adjustmentChanged_;
  sigc::connection adjustmentMoved_;
};

}  // namespace quatrima::ui
