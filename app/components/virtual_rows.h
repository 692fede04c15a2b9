// A long list of rows of one fixed height that builds only the rows in sight. It sits in a
// scrolled window (directly or in a column with other widgets) and asks that window's vertical
// adjustment which part of it shows; it keeps a pool of row widgets and, as the view moves,
// hands each pooled row the index it now shows. Rows that stay in sight are not bound again,
// and `refresh(i)` binds only row i again, so one changed entry costs one row.
#pragma once

#include <gtkmm/adjustment.h>
#include <gtkmm/container.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

namespace quatrima::ui {

class VirtualRows : public Gtk::Container {
 public:
  // Makes one pooled row (the list manages it).
  using MakeRow = std::function<Gtk::Widget*()>;
  // Shows entry `index` in `row`, a widget `make` built.
  using BindRow = std::function<void(Gtk::Widget& row, std::size_t index)>;

  // `rowHeight` is each row's height and `gap` the space under it.
  VirtualRows(int rowHeight, int gap, MakeRow make, BindRow bind);
  ~VirtualRows() override;

  // The scrolled window's vertical adjustment: what part of the list shows.
  void followAdjustment(const Glib::RefPtr<Gtk::Adjustment>& adjustment);

  // The entries changed in number or order: the rows in sight are bound again.
  void setCount(std::size_t count);
  std::size_t count() const { return count_; }
  // Entry `index` changed: its row is bound again when it is in sight.
  void refresh(std::size_t index);
  // Every row in sight is bound again.
  void refreshAll();

  // The row widget showing `index` now, or null when that entry is not in sight.
  Gtk::Widget* rowShowing(std::size_t index) const;
  // How many row widgets exist (never more than fit in sight, plus one).
  std::size_t builtRows() const { return slots_.size(); }
  // How many times a row was bound since the list was made (tests and benchmarks).
  std::size_t bindings() const { return bindings_; }
  int stride() const { return rowHeight_ + gap_; }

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
  // Which entries are in sight, [first, last).
  std::pair<std::size_t, std::size_t> rangeInSight() const;
  // Gives the rows in sight their entries, building rows as needed, and places them.
  void placeRows();
  void bindSlot(Slot& slot, std::size_t index);

  int rowHeight_;
  int gap_;
  MakeRow make_;
  BindRow bind_;
  std::size_t count_ = 0;
  std::vector<Slot> slots_;
  std::size_t bindings_ = 0;
  Glib::RefPtr<Gtk::Adjustment> adjustment_;
  sigc::connection adjustmentChanged_;
  sigc::connection adjustmentMoved_;
};

}  // namespace quatrima::ui
