// A one-line password input whose text hides behind "•" until the eye button shows it.
#pragma once

#include <functional>
#include <string>

#include <gtkmm/entry.h>

namespace quatrima::ui {

struct PasswordFieldOptions {
  std::string placeholder;  // the caller's label
  bool enabled = true;
  bool autofocus = false;
  std::function<void()> onSubmitted;
  std::function<void(const std::string&)> onChanged;
};

class QuatrimaPasswordField : public Gtk::Entry {
 public:
  explicit QuatrimaPasswordField(PasswordFieldOptions options);

  bool textVisible() const { return visible_; }
  // What the eye button does.
  void toggleVisible();

 private:
  void updateEye();

  PasswordFieldOptions options_;
  bool visible_ = false;
};

}  // namespace quatrima::ui
