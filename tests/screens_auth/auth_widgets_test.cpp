// The birth date field as a real GTK input: every edit, typed or pasted, goes through the
// formatter, the caret lands where the digits say, and the picker writes the chosen day.
#include "tests/screens_auth/auth_screen_support.h"

namespace quatrima {
namespace {

using namespace std::chrono_literals;

class BirthDateInput : public test::SignedOutScreenTest {
 protected:
  void SetUp() override {
    if (!test::themedDisplayReady()) GTEST_SKIP() << "no X display";
    window = std::make_unique<Gtk::Window>();
    ui::applyThemeScope(*window, ui::ThemeKind::electric);
    window->add(field);
    window->show_all();
    test::pumpFor(20ms);
  }
  void TearDown() override { window.reset(); }

  // Inserts as typing does: at the caret, then the caret goes where GTK is told.
  void type(const std::string& text) {
    int position = field.entry().get_position();
    field.entry().insert_text(text, static_cast<int>(Glib::ustring(text).bytes()), position);
    field.entry().set_position(position);
  }

  BirthDateField field;
};

TEST_F(BirthDateInput, TypingPastingAndBackspaceKeepTheShape) {
  Gtk::Entry& entry = field.entry();
  const std::vector<std::pair<const char*, const char*>> steps = {
      {"0", "0"},         {"5", "05"},         {"0", "05.0"},        {"3", "05.03"},
      {"2", "05.03.2"},   {"0", "05.03.20"},   {"0", "05.03.200"},   {"9", "05.03.2009"},
      {"1", "05.03.2009"}};
  for (auto [key, shown] : steps) {
    type(key);
    EXPECT_EQ(entry.get_text(), shown) << key;
    EXPECT_EQ(entry.get_position(), static_cast<int>(Glib::ustring(shown).length())) << key;
  }
  // Backspace right after the first ".": nothing is lost, the caret steps before the ".".
  entry.set_position(3);
  entry.delete_text(2, 3);
  EXPECT_EQ(entry.get_text(), "05.03.2009");
  EXPECT_EQ(entry.get_position(), 2);

  entry.set_text("");
  type("5 March 2009");
  EXPECT_EQ(entry.get_text(), "52.00.9");
}

TEST_F(BirthDateInput, PickerOpensOnTheTypedDateAndWritesTheChosenOne) {
  field.entry().set_text("01.02.2000");
  field.pickDate();
  test::pumpFor(50ms);
  guint year = 0, month = 0, day = 0;
  field.calendar().get_date(year, month, day);
  EXPECT_EQ(year, 2000u);
  EXPECT_EQ(month, 1u);  // February, counted from 0
  EXPECT_EQ(day, 1u);
  field.calendar().select_day(5);
  field.calendar().select_month(2, 2009);
  field.confirmPick().clicked();
  test::pumpFor(50ms);
  EXPECT_EQ(field.entry().get_text(), "05.03.2009");
  EXPECT_EQ(field.picker(), nullptr) << "the picker goes when it closes";

  // A day after today cannot be chosen.
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  field.pickDate();
  field.calendar().select_month(static_cast<guint>(local.tm_mon), static_cast<guint>(local.tm_year + 1901));
  EXPECT_FALSE(field.confirmPick().get_sensitive());
  ASSERT_NE(field.picker(), nullptr);
  field.picker()->popdown();
  EXPECT_TRUE(test::pumpUntil([&] { return field.picker() == nullptr; }, nullptr, 2s)) << "waited for the picker to go";
}

}  // namespace
}  // namespace quatrima
