// A direct message that refers to a stored chat file shows the card instead of its text, and
// the pooled tile shows text again when it is bound to another message.
#include <gtkmm.h>
#include <gtest/gtest.h>

#include "app/screens/friends/views/message_tile.h"
#include "tests/support/themed_display.h"

namespace quatrima {
namespace {

TEST(MessageFileCard, AStoredFileMessageShowsItsCardAndOtherMessagesTheirText) {
  if (!test::themedDisplayReady()) GTEST_SKIP() << "no X display";
  int cards = 0;
  friends_ui::LinkOpening links;
  links.fileCard = [&](const StoredChatFile& file) -> Gtk::Widget* {
    ++cards;
    return Gtk::make_managed<Gtk::Label>("kart " + file.name);
  };
  friends_ui::MessageTile tile(links);
  FriendMessage message;
  message.id = "m1";
  message.name = "Ayşe";
  message.content = std::string(kStoredChatFilePrefix) +
                    R"({"id":"0123abcd-0123-4567-89ab-0123456789ab","name":"rapor.pdf","mime":"application/pdf","size":10,"expiresAt":"2026-12-19T10:00:00Z"})";
  tile.show(message, false);
  EXPECT_EQ(cards, 1);
  EXPECT_FALSE(tile.text().get_visible());
  const auto children = tile.bubble().get_children();
  ASSERT_EQ(children.size(), 2u);
  EXPECT_EQ(dynamic_cast<const Gtk::Label*>(children.back())->get_text(), "kart rapor.pdf");

  message.id = "m2";
  message.content = "merhaba";
  tile.show(message, false);
  EXPECT_TRUE(tile.text().get_visible());
  EXPECT_EQ(tile.bubble().get_children().size(), 1u);

  // A malformed file text is only text.
  message.content = std::string(kStoredChatFilePrefix) + "{}";
  tile.show(message, true);
  EXPECT_EQ(cards, 1);
  EXPECT_TRUE(tile.text().get_visible());
}

}  // namespace
}  // namespace quatrima
