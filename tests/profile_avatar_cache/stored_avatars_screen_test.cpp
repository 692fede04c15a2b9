// Stored profile pictures on screen, in real windows with a client signed in against the fake
// server: the avatar view shows its letter until the picture arrives and asks the cache again
// when it is shown again without one; the signed-in client points the process's avatar cache
// at its session and withdraws it at the session's end; the home screen shows the own and the
// friends' stored pictures (screenshot).
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtkmm.h>

#include "app/components/user_avatar.h"
#include "app/screens/friends/views/friend_row.h"
#include "app/screens/home/home_screen.h"
#include "app/screens/home/views/home_frame_view.h"
#include "app/services/profile_avatar_cache/profile_avatar_cache.h"
#include "tests/support/screen_fixture.h"

namespace quatrima {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// A PNG of `size` px: a diagonal blend from `from` to `to` (0xRRGGBB), so pictures tell apart
// in a screenshot.
std::vector<std::uint8_t> blendPng(std::uint32_t from, std::uint32_t to, int size = 96) {
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, size, size);
  guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      const double t = static_cast<double>(x + y) / (2 * size - 2);
      for (int channel = 0; channel < 3; ++channel) {
        const int shift = 16 - 8 * channel;
        const double a = (from >> shift) & 0xFF;
        const double b = (to >> shift) & 0xFF;
        pixels[y * stride + x * 3 + channel] = static_cast<guchar>(a + (b - a) * t);
      }
    }
  }
  gchar* buffer = nullptr;
  gsize length = 0;
  gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &length, "png", nullptr, nullptr);
  g_object_unref(pixbuf);
  std::vector<std::uint8_t> bytes(buffer, buffer + length);
  g_free(buffer);
  return bytes;
}

template <class W>
void collect(Gtk::Widget& widget, std::vector<W*>& found) {
  if (auto* hit = dynamic_cast<W*>(&widget)) found.push_back(hit);
  if (auto* container = dynamic_cast<Gtk::Container*>(&widget)) {
    for (Gtk::Widget* child : container->get_children()) collect(*child, found);
  }
}
template <class W>
std::vector<W*> all(Gtk::Widget& widget) {
  std::vector<W*> found;
  collect(widget, found);
  return found;
}

class StoredAvatars : public test::ScreenTest {
 protected:
  // The picture served at its own path on the fake server; the path.
  std::string serve(const std::vector<std::uint8_t>& bytes) {
    const std::string path = "/profile-avatars/" + avatar_cache::sha256Hex(bytes) + ".png";
    server->serveHttp(path, 200, std::string(bytes.begin(), bytes.end()));
    return path;
  }

  // Signs in as "a" ("Ayşe"), whose own picture is stored on the server.
  bool signIn() override {
    ownPicture = serve(blendPng(0xFF5FA2, 0x8B5CFF));
    secrets->write("quatrima_session", "token-a");
    welcomeWith();
    server->answer("resume", [this](test::FakeConnection& connection, const json&) {
      json user = test::FakeServer::userJson("a", "ayse");
      user["displayName"] = "Ayşe";
      user["avatarImage"] = ownPicture;
      connection.send(test::FakeServer::authSuccessFrame("token-a", user));
    });
    startClient();
    client->connect();
    return pumpUntil([this] { return client->state().user().has_value(); });
  }

  std::size_t requestsFor(const std::string& path) const {
    std::size_t count = 0;
    for (const auto& request : server->httpRequests()) count += request.path == path ? 1 : 0;
    return count;
  }

  std::string ownPicture;
};

TEST_F(StoredAvatars, TheAvatarShowsItsLetterUntilThePictureArrivesAndAsksAgainWithoutOne) {
  const std::string path = "/profile-avatars/" + std::string(64, 'c') + ".png";
  std::vector<qtk::Completer<ui::ImageBytesRef>> asked;
  ui::UserAvatar avatar({"deniz", "#55e7ff", path, 48}, [&](const std::string& requested) {
    EXPECT_EQ(requested, path);
    asked.emplace_back();
    return asked.back().future();
  });
  Gtk::Window window;
  window.add(avatar);
  window.show_all();
  test::pumpFor(50ms);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(avatar.image(), nullptr);  // nothing but the letter is drawn while it loads
  EXPECT_EQ(avatar.fallbackLetter(), "D");

  asked[0].complete(nullptr);  // the cache could not have it
  test::pumpFor(30ms);
  EXPECT_EQ(avatar.image(), nullptr);
  avatar.update({"deniz", "#55e7ff", path, 48});  // shown again: asks again
  ASSERT_EQ(asked.size(), 2u);
  avatar.update({"deniz", "#55e7ff", path, 48});  // still loading: no new request
  EXPECT_EQ(asked.size(), 2u);

  asked[1].complete(std::make_shared<ui::ImageBytes>(blendPng(0x31EF9B, 0x55E7FF)));
  ASSERT_TRUE(test::pumpUntil([&] { return avatar.showsImage(); })) << "the picture showing";
  avatar.update({"deniz", "#55e7ff", path, 48});
  EXPECT_EQ(asked.size(), 2u);
  EXPECT_TRUE(avatar.showsImage());
}

TEST_F(StoredAvatars, TheHomeScreenShowsTheOwnAndTheFriendsStoredPictures) {
  // The client pointed the process's cache at its session with the signed-in account.
  ProfileAvatarCache& cache = ProfileAvatarCache::instance();
  const auto base = avatar_cache::avatarServerBase(server->url());
  ASSERT_TRUE(base.has_value());
  EXPECT_EQ(cache.scopeKey(), avatar_cache::avatarScopeKey(*base, std::string("a")));

  const std::vector<std::pair<std::uint32_t, std::uint32_t>> colours = {
      {0x31EF9B, 0x1B6E8C}, {0xFFB020, 0xFF5FA2}, {0x55E7FF, 0x5A3FB0}};
  json friends = json::array();
  std::map<std::string, std::string> pictureOf;
  for (std::size_t i = 0; i < colours.size(); ++i) {
    const std::string id = "u" + std::to_string(i);
    pictureOf[id] = serve(blendPng(colours[i].first, colours[i].second));
    friends.push_back({{"userId", id}, {"name", std::vector<std::string>{"Deniz", "Ekin", "Mert"}[i]},
                       {"username", "arkadas" + std::to_string(i)}, {"status", "accepted"}, {"online", true},
                       {"avatarColor", "#55e7ff"}, {"avatarImage", pictureOf[id]}});
  }
  // One friend's picture is not on the server: the letter stays.
  pictureOf["u3"] = "/profile-avatars/" + std::string(64, 'd') + ".png";
  server->serveHttp(pictureOf["u3"], 404, "");
  friends.push_back({{"userId", "u3"}, {"name", "Zeynep"}, {"username", "zeynep"}, {"status", "accepted"},
                     {"online", false}, {"avatarColor", "#ff5fa2"}, {"avatarImage", pictureOf["u3"]}});

  showScreen([](const ScreenContext& context) { return makeHomeScreen(context); });
  QuatrimaClientTestAccess::receive(*client, {{"type", "friendList"}, {"friends", friends}});
  auto& frame = dynamic_cast<home::HomeFrameView&>(screen->widget());
  frame.setTab(1);

  auto rowAvatar = [&](const std::string& id) -> ui::UserAvatar* {
    for (auto* row : all<friends_ui::FriendRow>(frame)) {
      if (row->shown() != nullptr && row->shown()->entry.userId == id && row->get_mapped()) {
        const auto avatars = all<ui::UserAvatar>(row->avatarArea());
        return avatars.empty() ? nullptr : avatars.front();
      }
    }
    return nullptr;
  };
  ASSERT_TRUE(pumpUntil([&] {
    for (const char* id : {"u0", "u1", "u2"}) {
      ui::UserAvatar* avatar = rowAvatar(id);
      if (avatar == nullptr || !avatar->showsImage()) return false;
    }
    return true;
  })) << "the friends' pictures showing in their rows";
  ASSERT_TRUE(pumpUntil([&] { return requestsFor(pictureOf["u3"]) >= 1; })) << "the missing picture asked for";
  ASSERT_NE(rowAvatar("u3"), nullptr);
  EXPECT_FALSE(rowAvatar("u3")->showsImage());
  EXPECT_EQ(rowAvatar("u3")->fallbackLetter(), "Z");

  // The own picture: the home frame's avatar, downloaded once with the session token.
  ASSERT_TRUE(pumpUntil([&] {
    std::size_t showing = 0;
    for (auto* avatar : all<ui::UserAvatar>(frame)) showing += avatar->showsImage() ? 1 : 0;
    return showing >= 4;
  })) << "the own picture showing beside the friends'";
  EXPECT_EQ(requestsFor(ownPicture), 1u);
  for (const auto& request : server->httpRequests()) EXPECT_TRUE(request.sessionHeader) << request.path;
  test::pumpFor(200ms);
  screenshot("home-stored-avatars");

  // The session's end withdraws the token: stored pictures are not loaded any more.
  QuatrimaClientTestAccess::receive(*client, {{"type", "loggedOut"}});
  test::pumpFor(50ms);
  auto afterEnd = cache.load(pictureOf["u0"]);
  ASSERT_TRUE(afterEnd.isReady());
  EXPECT_EQ(afterEnd.get(), nullptr);
  EXPECT_EQ(cache.memoryEntries(), 0u);
}

}  // namespace
}  // namespace quatrima
