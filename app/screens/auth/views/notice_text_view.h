// The privacy notice's blocks drawn as selectable labels: headings (22 px for "#", 17 px for
// "##" and "###"), paragraphs and bulleted lists in 14.5 px body text with bold runs in white.
#pragma once

#include <gtkmm/box.h>

#include <string_view>

namespace quatrima {

class NoticeTextView : public Gtk::Box {
 public:
  explicit NoticeTextView(std::string_view text);
};

}  // namespace quatrima
