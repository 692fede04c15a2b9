/*
 * Keeps the birth date input in its dotted shape and fills it from a calendar popover. Inserts and
 * deletions are caught before GTK applies them, worked out on a copy of the text, passed through
 * the formatter and written back by `reformat`. The `formatting_` flag marks the field's own
 * writes so that they pass the handlers untouched. The calendar widgets live as long as the field,
 * while the popover around them is made on opening and dropped on closing.
 */
#include "app/screens/auth/views/birth_date_field.h"

#include <gtkmm/box.h>

#include <ctime>

#include "app/screens/auth/logic/birth_date.h"
#include "toolkit/async/scheduler.h"

namespace quatrima {
namespace {

// Today on the local calendar, as the picker offers days.
auth::CivilDate localToday() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // The C library counts years from 1900 and months from 0: 5 August 2026 arrives as 126, 7, 5 and
  // leaves as 2026, 8, 5.
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

// Counts characters, not bytes, to match GTK's positions; "ğ" is one here though it takes two
// bytes in UTF-8.
int characterCount(const Glib::ustring& text) { return static_cast<int>(text.length()); }

}  // namespace

BirthDateField::BirthDateField()
    : FormField(input_, "Doğum tarihi", "QUATRIMA’e 15 yaşını doldurmamış kişiler kayıt olamaz") {
  input_.set_name("register-birth-date");
  input_.set_placeholder_text("GG.AA.YYYY");
  input_.set_input_purpose(Gtk::INPUT_PURPOSE_DIGITS);
  input_.set_icon_from_icon_name("x-office-calendar-symbolic", Gtk::ENTRY_ICON_SECONDARY);
  input_.set_icon_tooltip_text("Takvimden seç", Gtk::ENTRY_ICON_SECONDARY);
  input_.signal_icon_press().connect([this](Gtk::EntryIconPosition position, const GdkEventButton*) {
    if (position == Gtk::ENTRY_ICON_SECONDARY) pickDate();
  });
  // Every edit, typed or pasted, is replaced by its formatted form with the caret placed by
  // counting digits; GTK then puts the caret where the handler says.
  input_.signal_insert_text().connect(
      [this](const Glib::ustring& text, int* position) {
        if (formatting_) return;
        Glib::ustring edited = input_.get_text();
        // With "12" in the input and "3" typed at position 2, the formatter receives "123" and
        // caret 3.
        edited.insert(static_cast<Glib::ustring::size_type>(*position), text);
        const int caret = *position + characterCount(text);
        // This handler runs before GTK's own, so stopping the signal keeps the raw text from being
        // inserted as well.
        g_signal_stop_emission_by_name(input_.gobj(), "insert-text");
        const auth::FormattedEdit result = auth::formatBirthDateEdit(edited.raw(), caret);
        reformat(result.text, result.caret);
        *position = result.caret;
      },
      false);
  input_.signal_delete_text().connect(
      [this](int start, int end) {
        if (formatting_) return;
        Glib::ustring edited = input_.get_text();
        // GTK passes a negative end to mean "up to the end of the text".
        if (end < 0) end = characterCount(edited);
        // `erase` takes a count, not an end. Deleting the dot of "12.03" gives start 2 and end 3,
        // so one character goes and the formatter sees "1203" with caret 2.
        edited.erase(static_cast<Glib::ustring::size_type>(start), static_cast<Glib::ustring::size_type>(end - start));
        g_signal_stop_emission_by_name(input_.gobj(), "delete-text");
        const auth::FormattedEdit result = auth::formatBirthDateEdit(edited.raw(), start);
        reformat(result.text, result.caret);
      },
      false);

  Gtk::Box* content = &pickerContent_;
  content->set_border_width(10);
  auto* help = Gtk::make_managed<Gtk::Label>("Doğum tarihi seçin");
  help->set_xalign(0);
  content->pack_start(*help, false, false);
  calendar_.signal_day_selected().connect([this] { limitChoice(); });
  calendar_.signal_month_changed().connect([this] { limitChoice(); });
  content->pack_start(calendar_, false, false);
  auto* actions = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
  actions->set_halign(Gtk::ALIGN_END);
  cancel_.set_label("İptal");
  cancel_.signal_clicked().connect([this] { closePicker(); });
  choose_.set_label("Seç");
  choose_.get_style_context()->add_class("q-filled");
  choose_.signal_clicked().connect([this] {
    guint y = 0, m = 0, d = 0;
    calendar_.get_date(y, m, d);
    closePicker();
    // The calendar counts months from 0, so August is read as 7 and becomes 8.
    const std::string text = auth::birthDateText({static_cast<int>(y), static_cast<int>(m) + 1, static_cast<int>(d)});
    // The text is already in its final shape, so the flag lets it past the edit handlers.
    formatting_ = true;
    input_.set_text(text);
    formatting_ = false;
    input_.set_position(-1);
  });
  actions->pack_start(cancel_, false, false);
  actions->pack_start(choose_, false, false);
  content->pack_start(*actions, false, false);
  content->show_all();
}

// The flag is cleared first, so a close that is still waiting in the scheduler finds it false and
// leaves the field alone.
BirthDateField::~BirthDateField() {
  *alive_ = false;
  picker_.reset();
}

// A popover outliving the input it points at warns when it goes; it lives only while open.
void BirthDateField::closePicker() {
  // Closing by a button also fires the closed signal, which posts another call; that one finds no
  // popover and returns.
  if (!picker_) return;
  picker_->popdown();
  // Takes the calendar box out before the popover is destroyed, since the same box goes into the
  // next one.
  picker_->remove();
  picker_.reset();
}

void BirthDateField::setEnabled(bool enabled) {
  if (input_.get_sensitive() != enabled) input_.set_sensitive(enabled);
}

void BirthDateField::pickDate() {
  if (!input_.get_sensitive()) return;
  // The keyboard focus leaves the input while the picker is open.
  if (Gtk::Window* window = dynamic_cast<Gtk::Window*>(input_.get_toplevel())) window->unset_focus();
  const auth::CivilDate start = auth::birthDatePickerStart(input_.get_text().raw(), localToday());
  // The month is set before the day, so that a day such as 31 is chosen in a month that has it.
  calendar_.select_month(static_cast<guint>(start.month - 1), static_cast<guint>(start.year));
  calendar_.select_day(static_cast<guint>(start.day));
  // Rechecks against the current day at opening, as midnight may have passed since the last use.
  limitChoice();
  if (!picker_) {
    picker_ = std::make_unique<Gtk::Popover>(input_);
    picker_->set_position(Gtk::POS_BOTTOM);
    picker_->add(pickerContent_);
    picker_->signal_closed().connect([this] {
      // Not from inside its own signal.
      qtk::Scheduler::current().post([this, alive = alive_] {
        if (*alive) closePicker();
      });
    });
  }
  picker_->popup();
}

void BirthDateField::reformat(const std::string& text, int caret) {
  formatting_ = true;
  // When the formatter gives back the same text, such as for a rejected character, just the caret
  // is set.
  if (input_.get_text().raw() != text) input_.set_text(text);
  input_.set_position(caret);
  formatting_ = false;
}

// The calendar shows every day; "Seç" takes only those between 120 years back and today.
void BirthDateField::limitChoice() {
  guint y = 0, m = 0, d = 0;
  calendar_.get_date(y, m, d);
  const auth::CivilDate today = localToday();
  const auth::CivilDate chosen{static_cast<int>(y), static_cast<int>(m) + 1, static_cast<int>(d)};
  // Both ends are allowed: on 5 August 2026 the 5th can be chosen and the 6th cannot.
  choose_.set_sensitive(chosen >= auth::earliestBirthDate(today) && chosen <= today);
}

}  // namespace quatrima
