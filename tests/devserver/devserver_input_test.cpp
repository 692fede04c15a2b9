// What a real server does with bad input: an "error" frame a user understands, never a crash,
// and never another user's data.
#include <libsoup/soup.h>

#include <algorithm>
#include <chrono>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/support/dev_server_fixture.h"
#include "tests/support/loop_pump.h"

namespace quatrima {
namespace {

using nlohmann::json;

// A bare WebSocket client that writes whatever it is told and keeps every text frame it got.
class RawSocket {
 public:
  // Pumps the loop until the handshake has ended, so a constructed socket can be used at once. A
  // failed handshake also ends the wait and shows up as open() being false.
  explicit RawSocket(const std::string& url, const char* origin = nullptr) {
    session_ = soup_session_new();
    SoupMessage* message = soup_message_new("GET", url.c_str());
    if (origin != nullptr) soup_message_headers_replace(soup_message_get_request_headers(message), "Origin", origin);
    // The callback receives this as a raw pointer, so the object must stay at the same address.
    // The unary plus turns the captureless lambda into the plain function pointer that the C
    // interface expects.
    soup_session_websocket_connect_async(
        session_, message, nullptr, nullptr, G_PRIORITY_DEFAULT, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer self) {
          auto& socket = *static_cast<RawSocket*>(self);
          socket.connection_ = soup_session_websocket_connect_finish(SOUP_SESSION(source), result, nullptr);
          // Set before the null check so that a refused handshake releases the constructor too.
          socket.finished_ = true;
          if (socket.connection_ == nullptr) return;
          // libsoup's default limit is 128 KiB, far below the avatar of about 3 MiB that the
          // server sends back in profileUpdated. Without the raise that frame would never arrive.
          soup_websocket_connection_set_max_incoming_payload_size(socket.connection_, 16 * 1024 * 1024);
          // Connected inside the handshake callback, before the loop runs again, so the server's
          // first frame, the welcome, isn't missed.
          g_signal_connect(socket.connection_, "message",
                           G_CALLBACK(+[](SoupWebsocketConnection*, gint, GBytes* bytes, gpointer data) {
                             gsize size = 0;
                             const auto* text = static_cast<const char*>(g_bytes_get_data(bytes, &size));
                             auto& owner = *static_cast<RawSocket*>(data);
                             // The raw text is kept beside the parsed form because nlohmann::json
                             // sorts object keys, and one test checks the order in which they were
                             // sent.
                             owner.rawFrames.emplace_back(text, size);
                             owner.frames.push_back(json::parse(owner.rawFrames.back()));
                           }),
                           &socket);
        },
        this);
    g_object_unref(message);
    EXPECT_TRUE(test::pumpUntil([this] { return finished_; })) << "waiting for the WebSocket handshake";
  }
  ~RawSocket() {
    if (connection_ != nullptr) {
      // The handler holds a raw pointer to this object, so it is removed before the reference is
      // dropped; another holder of the connection could otherwise deliver a frame to a destroyed
      // socket.
      g_signal_handlers_disconnect_by_data(connection_, this);
      g_object_unref(connection_);
    }
    g_object_unref(session_);
  }

  bool open() const {
    // The pointer stays null after a failed handshake and is tested before libsoup is asked.
    return connection_ != nullptr && soup_websocket_connection_get_state(connection_) == SOUP_WEBSOCKET_STATE_OPEN;
  }
  void sendText(const std::string& text) { soup_websocket_connection_send_text(connection_, text.c_str()); }
  void send(const json& frame) { sendText(frame.dump()); }

  // The next frame of `type` after the ones already taken; null when none came in time.
  json next(const std::string& type) {
    // Stays null if the wait times out. Indexing a non-const null yields null again, so a test
    // that compares a field fails on its expectation instead of crashing.
    json found;
    test::pumpUntil([&] {
      // The position survives between calls, and frames of other types are passed over for good.
      // With welcome and authSuccess waiting, next("authSuccess") takes the second, and a later
      // next("welcome") won't find the first. Tests must therefore ask in order of arrival.
      for (; taken_ < frames.size(); ++taken_) {
        if (frames[taken_].value("type", "") == type) {
          found = frames[taken_++];
          return true;
        }
      }
      return false;
    });
    return found;
  }

  std::vector<json> frames;
  std::vector<std::string> rawFrames;

 private:
  SoupSession* session_ = nullptr;
  SoupWebsocketConnection* connection_ = nullptr;
  bool finished_ = false;
  std::size_t taken_ = 0;
};

// Gives null when the login is refused, since authSuccess then never comes. It also skips a
// welcome not yet taken, so a test that needs the welcome must read it first.
json login(RawSocket& socket, test::TestDevServer& server, const std::string& username) {
  socket.send({{"type", "login"}, {"username", username}, {"password", server.password(username)}});
  return socket.next("authSuccess");
}

TEST(DevServerInput, MalformedAndUnauthorisedFramesGetErrorsAndTheServerGoesOn) {
  test::TestDevServer server;
  RawSocket socket(server.url());
  ASSERT_TRUE(socket.open());
  EXPECT_EQ(socket.next("welcome")["capabilities"]["reliableMessages"], true);

  struct Case {
    std::string text;
    const char* code;
  };
  // The bracket case is well-formed JSON, 300 arrays deep, and must be refused like the short
  // array. Fields of the wrong type, such as a list as username, have to end as an ordinary
  // refused login.
  const Case cases[] = {
      {"kein json", "invalid_message"},
      {"[1,2,3]", "invalid_message"},
      {std::string(300, '[') + std::string(300, ']'), "invalid_message"},
      {R"({"type":"listRooms"})", "not_authenticated"},
      {R"({"type":"sendFriendMessage","userId":"x","content":"y"})", "not_authenticated"},
      {R"({"type":"login","username":"deniz","password":"yanlış-şifre"})", "invalid_credentials"},
      {R"({"type":"login","username":["deniz"],"password":{"a":1}})", "invalid_credentials"},
      {R"({"type":"resume","token":"uydurma"})", "session_expired"},
      {R"({"type":"register","username":"x","email":"x@y.z","password":"kisa"})", "invalid_arguments"},
  };
  for (const Case& bad : cases) {
    socket.sendText(bad.text);
    // All cases share one connection and each takes one error, so the answers stay in step with
    // the table only if every bad frame is answered and none closes the socket.
    const json error = socket.next("error");
    EXPECT_EQ(error.value("code", ""), bad.code) << bad.text.substr(0, 60);
    EXPECT_FALSE(error.value("message", "").empty());
  }
  socket.sendText(R"({"type":"login","username":"deniz","password":"yanlış"})");
  EXPECT_EQ(socket.next("error")["message"], "Kullanıcı adı veya şifre yanlış.");

  // Still serving, and a frame of several megabytes (an avatar) is read whole.
  ASSERT_FALSE(login(socket, server, "deniz").is_null());
  socket.send({{"type", "heartbeat"}});
  EXPECT_FALSE(socket.next("heartbeatAck").is_null());
  const std::string avatar = "data:image/png;base64," + std::string(3 * 1024 * 1024, 'A');
  socket.send({{"type", "updateProfile"}, {"displayName", "Deniz"}, {"statusText", ""}, {"avatarColor", "#55e7ff"},
               {"nameColor", "#ffffff"}, {"presenceStatus", "online"}, {"showLastSeen", true}, {"avatarImage", avatar}});
  // Comparing sizes shows that the text came through whole both ways: 3 * 1024 * 1024 characters
  // plus the 22 of the prefix, 3145750 in all.
  EXPECT_EQ(socket.next("profileUpdated")["user"]["avatarImage"].get<std::string>().size(), avatar.size());
}

TEST(DevServerInput, AUserReadsOnlyTheirOwnConversationsAndRooms) {
  test::TestDevServer server;
  RawSocket mert(server.url());
  ASSERT_FALSE(login(mert, server, "mert").is_null());

  // deniz and ekin talked; mert asking for "their" conversation gets only his own with deniz.
  mert.send({{"type", "getFriendMessages"}, {"userId", server.user("ekin").id}});
  EXPECT_TRUE(mert.next("friendMessageList")["messages"].empty());
  // Not friends with ekin: nothing can be sent.
  mert.send({{"type", "sendFriendMessage"}, {"userId", server.user("ekin").id}, {"content", "selam"}, {"clientMessageId", "m1"}});
  const json refused = mert.next("error");
  EXPECT_EQ(refused["code"], "not_friends");
  // The id is echoed in the error, which lets a client tell which of its pending messages was
  // refused.
  EXPECT_EQ(refused["clientMessageId"], "m1");

  // A room of deniz's that mert never joined stays closed to him, its channels too.
  RawSocket deniz(server.url());
  ASSERT_FALSE(login(deniz, server, "deniz").is_null());
  deniz.send({{"type", "createRoom"}, {"name", "Gizli"}, {"password", "oda-sifresi"}});
  const json joined = deniz.next("roomJoined");
  const std::string roomId = joined["roomId"];
  const std::string channelId = joined["channels"][0]["id"];
  // mert is signed in throughout, so these refusals come from missing membership, not from a
  // missing login. The ids are real ones taken from deniz's roomJoined; knowing them must not be
  // enough.
  for (const json& frame : {json{{"type", "openRoom"}, {"roomId", roomId}},
                            json{{"type", "getMessages"}, {"channelId", channelId}},
                            json{{"type", "sendMessage"}, {"roomId", roomId}, {"channelId", channelId}, {"content", "x"}},
                            json{{"type", "getChannelKeys"}, {"channelId", channelId}},
                            json{{"type", "joinRoom"}, {"roomId", roomId}, {"password", "yanlis"}}}) {
    mert.send(frame);
    const std::string code = mert.next("error").value("code", "");
    // The code depends on whether the room, the channel or the password was turned down; any of
    // the three is accepted for any frame.
    EXPECT_TRUE(code == "room_access_denied" || code == "channel_access_denied" || code == "invalid_room_password")
        << frame.dump() << " -> " << code;
  }
  // The same socket gets in with the right password, so the refusals above must not shut mert out.
  mert.send({{"type", "joinRoom"}, {"roomId", roomId}, {"password", "oda-sifresi"}});
  EXPECT_EQ(mert.next("roomJoined")["roomId"], roomId);
}

TEST(DevServerInput, ServiceAnswersAReportAnIceRefreshNotificationRulesInTheirOrderAndTheAvatarLimit) {
  test::TestDevServer server;
  RawSocket deniz(server.url());
  // Taken before the login, which would skip it; its capabilities supply the avatar limit further
  // down.
  const json welcome = deniz.next("welcome");
  ASSERT_FALSE(login(deniz, server, "deniz").is_null());

  deniz.send({{"type", "reportUser"}, {"userId", server.user("mert").id}, {"category", "spam"}, {"reason", "satır\nsahte satır"}});
  EXPECT_FALSE(deniz.next("reportSubmitted").is_null());
  // The reason holds a line break followed by "sahte". If it were printed as it stands, the second
  // half would begin a line, which is what the prefix test looks for.
  EXPECT_TRUE(std::none_of(server.console().begin(), server.console().end(),
                           [](const std::string& line) { return line.rfind("sahte", 0) == 0; }))
      << "a reason cannot start a console line of its own";

  // Taken before the request and in milliseconds since the epoch, the unit in which expiresAt is
  // compared.
  const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch());
  deniz.send({{"type", "refreshIceServers"}});
  const json ice = deniz.next("iceServers");
  EXPECT_TRUE(ice["iceServers"].is_array());
  EXPECT_GT(ice["expiresAt"].get<std::int64_t>(), now.count());

  // The rules come back in the order they were written: the first ones count.
  deniz.sendText(R"({"type":"setNotificationPreferences","settings":{"zeta":{"calls":false},"alpha":{"messages":true}}})");
  // Takes the reply to the change, so that the next call returns the answer to the query and not
  // this one.
  deniz.next("notificationPreferences");
  deniz.send({{"type", "getNotificationPreferences"}});
  deniz.next("notificationPreferences");
  // The order has to be read from the raw text: the parsed object would put alpha before zeta
  // whatever the server sent.
  const std::string& last = deniz.rawFrames.back();
  EXPECT_LT(last.find("zeta"), last.find("alpha")) << last;

  const std::int64_t limit = welcome["capabilities"]["profileGifMaxBytes"];
  // Base64 writes 3 bytes as 4 characters, so this is just over the limit. With a limit of 100,
  // 100 / 3 * 4 + 8 gives 140 characters, which stand for 105 bytes.
  const std::string tooLarge = "data:image/gif;base64," + std::string(static_cast<std::size_t>(limit / 3 * 4 + 8), 'R');
  deniz.send({{"type", "updateProfile"}, {"displayName", "Deniz"}, {"statusText", ""}, {"avatarColor", "#55e7ff"},
              {"nameColor", "#ffffff"}, {"presenceStatus", "online"}, {"showLastSeen", true}, {"avatarImage", tooLarge}});
  EXPECT_EQ(deniz.next("error")["code"], "avatar_too_large");
}

TEST(DevServerInput, AScreenShareIsAnnouncedInTheVoiceChannelAndDeliveredToItsViewers) {
  test::TestDevServer server;
  RawSocket deniz(server.url());
  RawSocket ekin(server.url());
  // A share is addressed by client id, which names a connection, and not by the user id used for
  // friends and messages.
  const std::string denizClient = deniz.next("welcome")["clientId"];
  const std::string ekinClient = ekin.next("welcome")["clientId"];
  ASSERT_FALSE(login(deniz, server, "deniz").is_null());
  ASSERT_FALSE(login(ekin, server, "ekin").is_null());
  std::string voice;
  for (RawSocket* socket : {&deniz, &ekin}) {
    socket->send({{"type", "openRoom"}, {"roomId", test::TestDevServer::kRoomId}});
    voice = socket->next("roomJoined")["channels"][1]["id"];
  }
  // Sharing needs a voice seat.
  deniz.send({{"type", "setScreenSharingState"}, {"active", true}});
  // The same frame is sent again once both have joined the voice channel, so the seat is the only
  // thing that changes between refusal and success.
  EXPECT_EQ(deniz.next("error")["code"], "screen_share_forbidden");
  for (RawSocket* socket : {&deniz, &ekin}) {
    socket->send({{"type", "joinChannel"}, {"channelId", voice}});
    socket->next("channelJoined");
  }

  deniz.send({{"type", "setScreenSharingState"}, {"active", true}});
  EXPECT_EQ(ekin.next("screenShareStarted")["user"]["id"], denizClient);
  ekin.send({{"type", "setScreenShareViewing"}, {"broadcasterClientId", denizClient}, {"viewing", true}, {"viewToken", "t1"}});
  json viewers;
  // Reads on past viewer lists that don't yet name ekin. A null means that next() has already
  // timed out, so the loop stops there and the check below fails.
  ASSERT_TRUE(test::pumpUntil([&] {
    viewers = deniz.next("screenShareViewers");
    return viewers.is_null() || viewers["deliveryPeerIds"] == json::array({ekinClient});
  }));
  EXPECT_EQ(viewers["viewers"][0]["id"], ekinClient);

  // An end with an older token is ignored; leaving the channel ends the viewing.
  ekin.send({{"type", "setScreenShareViewing"}, {"broadcasterClientId", denizClient}, {"viewing", false}, {"viewToken", "t0"}});
  ekin.send({{"type", "leaveChannel"}});
  ASSERT_TRUE(test::pumpUntil([&] {
    viewers = deniz.next("screenShareViewers");
    return viewers.is_null() || viewers["deliveryPeerIds"].empty();
  }));
  // The loop above also ends on a null, so this tells an emptied list from one that never came.
  EXPECT_FALSE(viewers.is_null());
}

TEST(DevServerInput, APageInABrowserCannotOpenTheSocket) {
  test::TestDevServer server;
  RawSocket page(server.url(), "http://evil.example");
  // Holds both when the handshake is refused, leaving no connection, and when the socket is opened
  // and then closed.
  EXPECT_TRUE(test::pumpUntil([&] { return !page.open(); })) << "waiting for the server to close a browser's socket";
  // Not even a welcome may have been sent before the socket closed.
  EXPECT_TRUE(page.frames.empty());
}

}  // namespace
}  // namespace quatrima
