// What the long lists of the kit share (`VirtualRows`, `MeasuredRows`): a container that keeps
// a pool of row widgets for the entries in sight, made by the list's owner and bound to an entry
// index. A subclass decides where each entry lies, which are in sight and how it learns what
// shows: `VirtualRows` follows the vertical adjustment of a scrolled window it sits in
// (`followAdjustment`); `MeasuredRows` scrolls itself and tells that adjustment its length.
#pragma once

#include <gtkmm/adjustment.h>
#include <gtkmm/container.h>

#include <cstddef>
#include <functional>
#include <utility>
#include <vector>

namespace quatrima::ui {

class RowPool : public Gtk::Container {
 public:
  // Makes one pooled row (the list manages it).
  using MakeRow = std::function<Gtk::Widget*()>;
  // Shows entry `index` in `row`, a widget `make` built.
  using BindRow = std::function<void(Gtk::Widget& row, std::size_t index)>;

  ~RowPool() override;

  // The scrolled window's vertical adjustment: what part of the list shows.
  void followAdjustment(const Glib::RefPtr<Gtk::Adjustment>& adjustment);

  // The row widget showing `index` now, or null when that entry is not in sight.
  Gtk::Widget* rowShowing(std::size_t index) const;
  // How many row widgets exist (never more than fit in sight, plus one).
  std::size_t builtRows() const { return slots_.size(); }
  // How many times a row was bound since the list was made (tests and benchmarks).
  std::size_t bindings() const { return bindings_; }

 protected:
  struct Slot {
    Gtk::Widget* widget = nullptr;
    std::size_t index = 0;
    bool bound = false;
  };

  RowPool(MakeRow make, BindRow bind);

  // The view moved; the subclass places its rows again.
  virtual void scrolled() = 0;
  // The part of the list the scrolled window shows: its top in the list's coordinates and its
  // height (the whole allocation when the list does not scroll).
  std::pair<double, double> visibleSpan() const;
  // Gives the entries [first, last) pooled rows: rows that already show one of them keep it,
  // the others are bound (built when the pool has none free), and rows left over are hidden.
  // `placed` is called for each row bound here.
  void assignRows(std::size_t first, std::size_t last, const std::function<void(Slot&)>& placed = {});
  void bindSlot(Slot& slot, std::size_t index);
  void unbindAll();

  std::vector<Slot> slots_;
  std::size_t bindings_ = 0;
  Glib::RefPtr<Gtk::Adjustment> adjustment_;

  void forall_vfunc(gboolean includeInternals, GtkCallback callback, gpointer data) override;
  void on_add(Gtk::Widget* child) override;
  void on_remove(Gtk::Widget* child) override;
  GType child_type_vfunc() const override;
  Gtk::SizeRequestMode get_request_mode_vfunc() const override;
  void get_preferred_width_vfunc(int& minimum, int& natural) const override;
  void get_preferred_height_for_width_vfunc(int width, int& minimum, int& natural) const override;
  void get_preferred_width_for_height_vfunc(int height, int& minimum, int& natural) const override;

 private:
  MakeRow make_;
  BindRow bind_;
  sigc::connection adjustmentChanged_;
  sigc::connection adjustmentMoved_;
};

}  // namespace quatrima::ui
